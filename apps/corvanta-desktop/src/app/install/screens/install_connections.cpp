// The connections section, the workspace's add-connection route and the channel manager: what
// every connections screen is given.

#include "app/composition.hpp"
#include "app/install/screens/connections_area.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/sync_area.hpp"

#include <QUrlQuery>

#include "account/account_manager.hpp"
#include "appmodel/app_data_model.hpp"
#include "connections/channel_manager.hpp"
#include "connections/connection_service.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "shell/app_log.hpp"
#include "shell/oauth_callbacks.hpp"

namespace corvanta::desktop {

namespace {

// The page's "state" comes back with its callback: only a registered one is taken.
void beginConnectionFlow(OAuthFlowRegistry& flows, const QUrl& page) {
    // Percent escapes are decoded, so a page with state=ab%2Fcd registers "ab/cd". The callback's
    // state has to be compared in the same decoded form.
    const QString state =
        QUrlQuery(page).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // A missing parameter and one with no value both read as an empty string, so this one check
    // covers both, and nothing is registered for either.
    if (state.isEmpty()) {
        appLog("[Connections] The authorization page carries no state; its callback is refused");
        return;
    }
    flows.begin(OAuthFlowRegistry::Flow::connection, state);
}

}  // namespace

// The callbacks run long after this function returns. Capturing model, data, account and flows by
// reference binds to the objects themselves, not to these local names, so those objects must
// outlive the screens; connectionService is captured by copy instead.
ConnectionsScreenServices appConnectionsScreenServices(AppContext& ctx) {
    auto& data = ctx.dataArea->data;
    auto& account = ctx.accountArea->account;
    auto& connectionService = ctx.syncArea->connectionService;
    auto& model = *ctx.model;
    auto& flows = ctx.routerArea->oauthFlows;
    QObject* alive = ctx.alive;

    ConnectionsScreenServices services;
    useDataManagerLists(services, data);
    services.selectedConnectionId = [&model] { return model.selectedConnectionId(); };
    services.clearSelectedConnection = [&model] { model.setSelectedConnectionId({}); };
    // Reads the account at each call, so a screen asking again after a sign-in gets the new
    // address, and gets nothing when no one is signed in.
    services.accountEmail = [&model]() -> std::optional<QString> {
        const std::optional<Account>& signedIn = model.account();
        return signedIn ? std::optional(signedIn->email) : std::nullopt;
    };
    services.initiateConnection = [connectionService, &flows, alive](
                                      const QString& sourceSlug,
                                      const std::optional<QString>& loginHint) {
        // Registered on this thread before the screen's own continuation opens the page.
        return thenOn(alive, connectionService->initiateConnection(sourceSlug, loginHint),
                      [&flows](std::expected<QUrl, QString> page) {
                          // A failed initiation registers no flow; its error is returned unchanged
                          // for the screen to handle.
                          if (page) {
                              beginConnectionFlow(flows, *page);
                          }
                          return page;
                      });
    };
    // Each call makes a new controller and hands it the caller's parent. The one done callback is
    // passed for both of the controller's callback parameters, so the caller cannot tell which of
    // them fired.
    services.makeChannelManager = [&data, &account, connectionService, &flows](
                                      const Connection& connection, std::function<void()> done,
                                      QObject* parent) -> QObject* {
        ChannelManagerServices manager;
        manager.dataManager = &data;
        // Fetched when a manager is made, not when the services are assembled, so each manager
        // starts with what the account gives at that moment.
        manager.api = account.api();
        // A reconnect's callback is accepted like one of a connection started from the catalogue.
        manager.authorizationStarted = [connectionService, &flows](const QUuid& connectionId,
                                                                   const QUrl& page) {
            // The service learns which connection is being authorised before the page's state is
            // registered; the registry itself receives only the state, not the connection's id.
            connectionService->authorizationStarted(connectionId);
            beginConnectionFlow(flows, page);
        };
        manager.log = [](const QString& line) { appLogText(line); };
        return new ChannelManagerController(connection, std::move(manager), done, done, parent);
    };
    return services;
}

AreaScope installConnectionsArea(AppContext& ctx) {
    ConnectionsArea area(*ctx.windowsArea, *ctx.model, appConnectionsScreenServices(ctx));
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
