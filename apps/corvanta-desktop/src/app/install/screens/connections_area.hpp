#pragma once

// The connections section and the workspace's add-connection route.

#include <QPointer>
#include <memory>

#include "connections/screen/connections_screen.hpp"

namespace corvanta::desktop {

class AccountManager;
class AppDataModel;
class CalendarRows;
class ChannelRows;
class ConnectionRows;
class DataManager;
class OAuthFlowRegistry;
class ProviderConnectionService;
class WindowsArea;

// What every connections screen is given (the workspace's, the Connections section's and the
// onboarding's): the data manager's lists, the application model's shared selection and
// signed-in address, and the initiation whose authorisation page's state is registered for
// its callback (appConnectionsScreenServices makes it).
class ConnectionsAppServices final : public ConnectionsSelection, public ConnectionFlows {
  public:
    // `alive` ends the initiations' continuations.
    ConnectionsAppServices(DataManager& data, std::shared_ptr<ConnectionRows> connections,
                           std::shared_ptr<ChannelRows> channels,
                           std::shared_ptr<CalendarRows> calendar, AccountManager& account,
                           std::shared_ptr<ProviderConnectionService> connectionService,
                           OAuthFlowRegistry& flows, AppDataModel& model, QObject& alive);

    // What a screen is handed; this object outlives the screens made with it.
    [[nodiscard]] ConnectionsScreenServices services() { return {catalogue_, *this, *this}; }

    std::optional<QUuid> selectedConnectionId() override;
    void clearSelectedConnection() override;
    std::optional<QString> accountEmail() override;
    QFuture<std::expected<QUrl, QString>> initiateConnection(
        const QString& sourceSlug, const std::optional<QString>& loginHint) override;
    ChannelManagerController* makeChannelManager(const Connection& connection,
                                                 std::function<void()> done,
                                                 QObject* parent) override;

  private:
    ConnectionsCatalogueOver catalogue_;
    DataManager& data_;
    std::shared_ptr<ConnectionRows> connections_;
    std::shared_ptr<ChannelRows> channels_;
    std::shared_ptr<CalendarRows> calendar_;
    AccountManager& account_;
    std::shared_ptr<ProviderConnectionService> connectionService_;
    OAuthFlowRegistry& flows_;
    AppDataModel& model_;
    QObject* alive_;
};

class ConnectionsArea {
  public:
    // `services` is what every connections screen is given (appConnectionsScreenServices).
    ConnectionsArea(WindowsArea& windowsArea, AppDataModel& model,
                    std::unique_ptr<ConnectionsAppServices> services);
    ~ConnectionsArea();
    ConnectionsArea(const ConnectionsArea&) = delete;
    ConnectionsArea& operator=(const ConnectionsArea&) = delete;

  private:
    std::unique_ptr<ConnectionsAppServices> services_;
    // The screens of the connections section (the user's connections, the catalogue and, for a
    // connection opened from the list or selected elsewhere, its channel manager in place) and
    // of the workspace's add-connection route: a screen of its own each time either is entered.
    ConnectionsScreenMaker connectionsScreens_;
};

}  // namespace corvanta::desktop
