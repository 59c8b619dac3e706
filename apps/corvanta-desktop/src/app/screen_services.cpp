// What several screens' areas are given alike: every connections screen (the workspace's, the
// Connections section's and the onboarding's) and both pairing screens.

#include <QUrlQuery>

#include "account/account_manager.hpp"
#include "account/sync_key_manager.hpp"
#include "app/composition.hpp"
#include "app/install/screens/connections_area.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "appmodel/app_data_model.hpp"
#include "connections/channels/channel_manager.hpp"
#include "connections/connection_service.hpp"
#include "data/calendar_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "keys/encryption_service.hpp"
#include "keys/master_key_store.hpp"
#include "log/app_log.hpp"
#include "pairing/pairing_screens.hpp"
#include "shell/oauth_callbacks.hpp"

namespace corvanta::desktop {

namespace {

// The page's "state" comes back with its callback: only a registered one is taken.
void beginConnectionFlow(OAuthFlowRegistry& flows, const QUrl& page) {
    // An absent state and an empty one both come out as an empty string, so the single test below
    // covers both. FullyDecoded undoes the percent escapes before registration: "state=a%2Fb" is
    // registered as "a/b".
    const QString state =
        QUrlQuery(page).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (state.isEmpty()) {
        // Only the registration is left out. The caller gets no sign of it, and initiateConnection
        // still hands the page on.
        appLog("[Connections] The authorization page carries no state; its callback is refused");
        return;
    }
    flows.begin(OAuthFlowRegistry::Flow::connection, state);
}

// The encryption service in memory and the account's master-key store, which every copy of
// the pairing screens' services shares.
class MasterKeyHomesOver final : public MasterKeyHomes {
  public:
    explicit MasterKeyHomesOver(std::shared_ptr<KeyDerivationService> masterKeys)
        : masterKeys_(std::move(masterKeys)) {}

    // Sets the key in the process-wide encryption service alone; nothing is written to the
    // account's store here. A caller that wants the key in both homes calls storeMasterKey as
    // well.
    void installMasterKey(const SecretBytes& key) override {
        EncryptionService::shared().setMasterKey(key);
    }
    KeyStoreResult<void> storeMasterKey(const SecretBytes& key) override {
        return masterKeys_->storeMasterKey(key);
    }
    // The result has two layers: a failed read is one answer, and a successful read holding no key
    // (an empty optional) is another.
    KeyStoreResult<std::optional<SecretBytes>> loadMasterKey() override {
        return masterKeys_->loadMasterKey();
    }

  private:
    const std::shared_ptr<KeyDerivationService> masterKeys_;
};

}  // namespace

// The rows and the connection service are co-owned through their shared pointers. The object
// passed as alive becomes the context that initiateConnection gives to thenOn.
ConnectionsAppServices::ConnectionsAppServices(
    DataManager& data, std::shared_ptr<ConnectionRows> connections,
    std::shared_ptr<ChannelRows> channels, std::shared_ptr<CalendarRows> calendar,
    AccountManager& account, std::shared_ptr<ProviderConnectionService> connectionService,
    OAuthFlowRegistry& flows, AppDataModel& model, QObject& alive)
    : catalogue_(data),
      data_(data),
      connections_(std::move(connections)),
      channels_(std::move(channels)),
      calendar_(std::move(calendar)),
      account_(account),
      connectionService_(std::move(connectionService)),
      flows_(flows),
      model_(model),
      alive_(&alive) {}

std::optional<QUuid> ConnectionsAppServices::selectedConnectionId() {
    return model_.selectedConnectionId();
}

void ConnectionsAppServices::clearSelectedConnection() {
    model_.setSelectedConnectionId({});
}

// The address is copied out, so the result stays good when the model's account changes later. With
// nobody signed in it is nullopt, not an empty string.
std::optional<QString> ConnectionsAppServices::accountEmail() {
    const std::optional<Account>& signedIn = model_.account();
    return signedIn ? std::optional(signedIn->email) : std::nullopt;
}

QFuture<std::expected<QUrl, QString>> ConnectionsAppServices::initiateConnection(
    const QString& sourceSlug, const std::optional<QString>& loginHint) {
    // Registered on this thread before the screen's own continuation opens the page.
    return thenOn(alive_, connectionService_->initiateConnection(sourceSlug, loginHint),
                  [&flows = flows_](std::expected<QUrl, QString> page) {
                      // An error passes through unchanged and registers nothing. The lambda holds
                      // the registry by reference and not this object, so the registry has to
                      // outlive the pending call.
                      if (page) {
                          beginConnectionFlow(flows, *page);
                      }
                      return page;
                  });
}

// The controller is created with plain new and handed to parent, which deletes it under Qt's
// ownership rule; with a null parent the caller must delete it.
ChannelManagerController* ConnectionsAppServices::makeChannelManager(const Connection& connection,
                                                                     std::function<void()> done,
                                                                     QObject* parent) {
    ChannelManagerServices manager;
    manager.dataManager = &data_;
    manager.connections = connections_;
    manager.channels = channels_;
    manager.calendar = calendar_;
    manager.api = account_.api();
    // A reconnect's callback is accepted like one of a connection started from the catalogue.
    manager.authorizationStarted = [connectionService = connectionService_, &flows = flows_](
                                       const QUuid& connectionId, const QUrl& page) {
        // The lambda shares ownership of the connection service, so a reconnect can still report
        // to it after this object has gone. The registry is only referenced and must outlive the
        // controller.
        connectionService->authorizationStarted(connectionId);
        beginConnectionFlow(flows, page);
    };
    manager.log = [](const QString& line) { appLogText(line); };
    // The same callback fills both completion slots, so the screen is told alike whichever of them
    // the controller runs.
    return new ChannelManagerController(connection, std::move(manager), done, done, parent);
}

std::unique_ptr<ConnectionsAppServices> appConnectionsScreenServices(
    DataArea& dataArea, AccountArea& accountArea, SyncArea& syncArea, RouterArea& routerArea,
    AppDataModel& model, QObject& aliveContext) {
    // The data manager, account manager, flow registry and model go in by reference, so their
    // areas must outlive the services returned.
    return std::make_unique<ConnectionsAppServices>(dataArea.data, dataArea.connectionRows,
                                                    dataArea.channelRows, dataArea.calendarRows,
                                                    accountArea.account, syncArea.connectionService,
                                                    routerArea.oauthFlows, model, aliveContext);
}

PairingScreenServices appPairingScreenServices(AccountArea& accountArea) {
    PairingScreenServices services;
    // Plain pointer, not ownership: the account area must outlive every copy of these services.
    services.account = &accountArea.account;
    services.keys = &SyncKeyManager::shared();
    services.keyHomes = std::make_shared<MasterKeyHomesOver>(accountArea.masterKeys);
    services.log = [](const QString& line) { appLogText(line); };
    return services;
}

}  // namespace corvanta::desktop
