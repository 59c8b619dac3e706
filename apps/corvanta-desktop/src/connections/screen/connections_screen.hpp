#pragma once

// The connections screen: the user's connections, the integration catalogue with its capability
// filter and suggestions, and the channel manager of one connection, as three modes replacing
// each other in place. Four live queries feed it (connections, offered sources, capabilities,
// channels); the shared selection (the app model's selected connection) opens a connection and
// is cleared when the user leaves it or it disappears.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "connections/channels/channel_manager.hpp"
#include "connections/screen/connection_rows.hpp"
#include "connections/screen/keyed_rows_model.hpp"
#include "live/live_query.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"

class QQmlEngine;

namespace corvanta::desktop {

class DataManager;

// Registers "Corvanta.Connections" (once per process) and the shared controls.
void installConnectionsScreens(QQmlEngine& engine);

enum class ConnectionManagerMode { manageConnection, list, addConnection };

// The lists the screen shows, loaded on the screen's thread.
class ConnectionsCatalogue {
  public:
    virtual ~ConnectionsCatalogue() = default;
    [[nodiscard]] virtual QList<Connection> listedConnections() = 0;
    [[nodiscard]] virtual QList<Source> offeredSources() = 0;
    [[nodiscard]] virtual QList<Capability> offeredCapabilities() = 0;
    [[nodiscard]] virtual QList<Channel> allChannels() = 0;
};

// The catalogue over the data manager's published lists, empty once it has gone: connections
// and sources without the product's own account ("corvanta"), sources needing authentication
// and not hidden, capabilities without "authentication", every channel.
class ConnectionsCatalogueOver final : public ConnectionsCatalogue {
  public:
    explicit ConnectionsCatalogueOver(DataManager& manager);

    QList<Connection> listedConnections() override;
    QList<Source> offeredSources() override;
    QList<Capability> offeredCapabilities() override;
    QList<Channel> allChannels() override;

  private:
    QPointer<DataManager> manager_;
};

// The shared selection, which the screen only reads and clears, and the signed-in account's
// address.
class ConnectionsSelection {
  public:
    virtual ~ConnectionsSelection() = default;
    [[nodiscard]] virtual std::optional<QUuid> selectedConnectionId() = 0;
    virtual void clearSelectedConnection() = 0;
    // None without an account.
    [[nodiscard]] virtual std::optional<QString> accountEmail() = 0;
};

// Where a connection is started and managed.
class ConnectionFlows {
  public:
    virtual ~ConnectionFlows() = default;
    // Starts an authorisation: the provider's page, or the failure's description.
    [[nodiscard]] virtual QFuture<std::expected<QUrl, QString>> initiateConnection(
        const QString& sourceSlug, const std::optional<QString>& loginHint) = 0;
    // The channel manager of a connection, parented to `parent`; `done` returns the screen to
    // its list. Null: the manage mode shows no manager.
    [[nodiscard]] virtual ChannelManagerController* makeChannelManager(const Connection& connection,
                                                                       std::function<void()> done,
                                                                       QObject* parent) = 0;
};

struct ConnectionsScreenServices {
    ConnectionsCatalogue& catalogue;
    ConnectionsSelection& selection;
    ConnectionFlows& flows;
    // Opens the page in the browser; the one URL opener (https only) when empty.
    std::function<bool(const QUrl&)> openUrl;
    // The core's provider guess when empty.
    SuggestProviders suggestProviders;
    LiveQueryBase::Options liveOptions;
};

class ConnectionsScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ConnectionsScreenModel)
    QML_UNCREATABLE("the connections screen maker makes it")
    Q_PROPERTY(QString mode READ modeName NOTIFY modeChanged)
    Q_PROPERTY(QString managedConnectionId READ managedConnectionId NOTIFY modeChanged)
    Q_PROPERTY(corvanta::desktop::ChannelManagerController* channelManager READ channelManager
                   NOTIFY modeChanged)
    Q_PROPERTY(corvanta::desktop::KeyedRowsModel* connections READ connectionRows CONSTANT)
    Q_PROPERTY(corvanta::desktop::KeyedRowsModel* catalogue READ catalogueRows CONSTANT)
    Q_PROPERTY(corvanta::desktop::KeyedRowsModel* suggestions READ suggestionRows CONSTANT)
    Q_PROPERTY(corvanta::desktop::KeyedRowsModel* capabilityFilters READ filterRows CONSTANT)
    Q_PROPERTY(bool hasConnections READ hasConnections NOTIFY listsChanged)
    Q_PROPERTY(bool hasSources READ hasSources NOTIFY listsChanged)
    Q_PROPERTY(bool hasCapabilities READ hasCapabilities NOTIFY listsChanged)
    Q_PROPERTY(QString selectedCapabilitySlug READ selectedCapabilitySlugValue NOTIFY filterChanged)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY connectingChanged)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY connectingChanged)
    Q_PROPERTY(bool offersBack READ offersBack CONSTANT)
    Q_PROPERTY(bool offersSkip READ offersSkip CONSTANT)

  public:
    static constexpr auto kOwnAccountSlug = "corvanta";

    // `onDismiss` (the catalogue's skip footer) and `onConnectionAdded` may be empty.
    ConnectionsScreen(ConnectionManagerMode initialMode, ConnectionsScreenServices services,
                      std::function<void()> onDismiss = {},
                      std::function<void()> onConnectionAdded = {}, QObject* parent = nullptr);
    ~ConnectionsScreen() override;

    [[nodiscard]] ConnectionManagerMode mode() const { return mode_; }
    [[nodiscard]] QString modeName() const;
    [[nodiscard]] const std::optional<Connection>& managedConnection() const { return managed_; }
    [[nodiscard]] QString managedConnectionId() const;
    [[nodiscard]] ChannelManagerController* channelManager() const { return channelManager_; }
    [[nodiscard]] KeyedRowsModel& connections() { return *connectionRows_; }
    [[nodiscard]] KeyedRowsModel& catalogue() { return *catalogueRows_; }
    [[nodiscard]] KeyedRowsModel& suggestions() { return *suggestionRows_; }
    [[nodiscard]] KeyedRowsModel& capabilityFilters() { return *filterRows_; }
    [[nodiscard]] KeyedRowsModel* connectionRows() const { return connectionRows_; }
    [[nodiscard]] KeyedRowsModel* catalogueRows() const { return catalogueRows_; }
    [[nodiscard]] KeyedRowsModel* suggestionRows() const { return suggestionRows_; }
    [[nodiscard]] KeyedRowsModel* filterRows() const { return filterRows_; }
    [[nodiscard]] const QList<Connection>& listedConnections() const;
    [[nodiscard]] bool hasConnections() const { return !listedConnections().isEmpty(); }
    [[nodiscard]] bool hasSources() const;
    [[nodiscard]] bool hasCapabilities() const;
    [[nodiscard]] const std::optional<QString>& selectedCapabilitySlug() const {
        return selectedCapabilitySlug_;
    }
    [[nodiscard]] QString selectedCapabilitySlugValue() const {
        return selectedCapabilitySlug_.value_or(QString());
    }
    [[nodiscard]] bool isConnecting() const { return isConnecting_; }
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return errorMessage_; }
    [[nodiscard]] QString errorText() const { return errorMessage_.value_or(QString()); }
    [[nodiscard]] bool offersBack() const { return initialMode_ == ConnectionManagerMode::list; }
    [[nodiscard]] bool offersSkip() const { return static_cast<bool>(onDismiss_); }
    [[nodiscard]] LiveQueryBase& liveConnections() const;

    // The list's and the empty state's Add Connection.
    Q_INVOKABLE void showCatalog();
    // The catalogue's back chevron.
    Q_INVOKABLE void showList();
    // A row was clicked: its channel manager, the shared selection left alone.
    Q_INVOKABLE void openConnection(const QString& connectionId);
    // The channel manager finished (dismissed or completed): the list, the selection cleared.
    Q_INVOKABLE void returnToList();
    // The screen came into view: the selected connection, when it is listed.
    Q_INVOKABLE void restoreSelection();
    // The shared selection changed to `id`.
    void selectedConnectionChanged(const std::optional<QUuid>& id);
    // The signed-in account changed: the suggestions follow its address.
    void accountChanged() { rebuildCatalogue(); }
    // A capability chip; "" is "All".
    Q_INVOKABLE void selectCapability(const QString& slug);
    // A provider row of the catalogue or the suggestions.
    Q_INVOKABLE void connect(const QString& sourceSlug);
    // The skip footer.
    Q_INVOKABLE void skip();

  signals:
    void modeChanged();
    void listsChanged();
    void filterChanged();
    void connectingChanged();

  private:
    void setMode(ConnectionManagerMode mode, std::optional<Connection> managed);
    void connectionsChanged();
    void rebuildConnectionRows();
    void rebuildCatalogue();
    [[nodiscard]] std::optional<Connection> listed(const QUuid& id) const;

    ConnectionManagerMode initialMode_;
    ConnectionsScreenServices services_;
    std::function<void()> onDismiss_;
    std::function<void()> onConnectionAdded_;
    ConnectionManagerMode mode_;
    std::optional<Connection> managed_;
    QPointer<ChannelManagerController> channelManager_;
    std::optional<QString> selectedCapabilitySlug_;
    bool isConnecting_ = false;
    std::optional<QString> errorMessage_;
    std::unique_ptr<LiveQuery<QList<Connection>>> liveConnections_;
    std::unique_ptr<LiveQuery<QList<Source>>> liveSources_;
    std::unique_ptr<LiveQuery<QList<Capability>>> liveCapabilities_;
    std::unique_ptr<LiveQuery<QList<Channel>>> liveChannels_;
    QList<Connection> seenConnections_;
    bool connectionsLoadedOnce_ = false;
    KeyedRowsModel* connectionRows_;
    KeyedRowsModel* catalogueRows_;
    KeyedRowsModel* suggestionRows_;
    KeyedRowsModel* filterRows_;
};

// Makes connections screens for the places that open one afresh, each with its own live
// queries: the connections section, the workspace's add-connection route and the onboarding's
// provider step.
class ConnectionsScreenMaker : public QObject {
    Q_OBJECT

  public:
    // `follow` wires a new screen to what it watches (the shared selection, the account).
    ConnectionsScreenMaker(std::function<ConnectionsScreenServices()> services,
                           std::function<void(ConnectionsScreen&)> follow = {},
                           QObject* parent = nullptr);

    // A screen owned by `owner` (the item showing it), so it goes with that item.
    ConnectionsScreen* make(ConnectionManagerMode mode, std::function<void()> onDismiss,
                            std::function<void()> onConnectionAdded, QObject* owner);
    // The workspace's add-connection route: the user's connections, no skip, no continuation;
    // the route's earlier screen goes.
    Q_INVOKABLE QObject* makeList();
    // The route was left.
    Q_INVOKABLE void releaseList();
    // The connections section, entered: the user's connections, no skip, no continuation. The
    // screen goes once `owner` (the item showing it) has gone.
    Q_INVOKABLE QObject* makeSection(QObject* owner);

  private:
    std::function<ConnectionsScreenServices()> services_;
    std::function<void(ConnectionsScreen&)> follow_;
    QPointer<ConnectionsScreen> list_;
};

}  // namespace corvanta::desktop
