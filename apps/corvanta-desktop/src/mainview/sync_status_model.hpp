#pragma once

// Everything the sync status views show about synchronisation and connectivity, gathered on the
// GUI thread from the services that own it: the queue's counts, the device-sync stream's state
// and running activities, background jobs, the newest channel error, the connections, a model
// download, the network's reachability and whether the account needs attention. It owns no
// data; only `lastSyncCompletedAt` (derived) and `isNetworkAvailable` (measured) are its own.
// Each view that shows it makes its own instance.

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "appmodel/app_health_monitor.hpp"
#include "appmodel/sync_error_center.hpp"
#include "live/change_center.hpp"
#include "models/catalogue.hpp"
#include "models/instant.hpp"
#include "sync/background_activity.hpp"
#include "sync/sync_status.hpp"

namespace corvanta::desktop {

// The queue's three counts as read from the account database.
struct SyncStatusCounts {
    qint64 pending = 0;
    qint64 providerSyncSources = 0;
    qint64 failed = 0;
};

// Where the model reads from, one entry each; an empty entry reads as the initial value.
// Getters are called on the GUI thread, `loadCounts` on a worker thread.
struct SyncStatusSources {
    // "data.connections.updated" and "ActionQueueChanged"; the shared centre when null.
    ChangeCenter* changes = nullptr;
    // The data manager's connections, none excluded.
    std::function<QList<Connection>()> connections;
    // The counts at start (pending user actions, provider sync sources, failed user actions).
    std::function<SyncStatusCounts()> loadCounts;
    std::function<SyncServiceStatus()> syncStatus;
    // Running sync activities in any order.
    std::function<QList<SyncActivity>()> syncActivities;
    // The progress of the first model download in progress, if any.
    std::function<std::optional<double>()> downloadProgress;
    std::function<bool()> needsReauthentication;
    std::function<std::optional<QString>()> deviceRegistrationBlockMessage;
    std::function<QList<BackgroundActivity>()> backgroundActivities;
    std::function<std::optional<SyncErrorEvent>()> latestChannelError;
    // The channels whose last sync failed and has not succeeded since.
    std::function<QList<AppHealthIssue>()> channelFailures;
    // Calls `changed` on the GUI thread after every change of the published sources above (sync
    // status and activities, downloads, account state, background jobs, channel errors and
    // failures), for as
    // long as `context` lives.
    std::function<void(QObject* context, std::function<void()> changed)> observeSources;
    // Whether the network is reachable now, and a subscription to its changes (GUI thread, for
    // as long as `context` lives). Without both, the system's network information.
    std::function<bool()> networkReachable;
    std::function<void(QObject* context, std::function<void(bool)> changed)> observeNetwork;
    // Asks the sync service to reconnect its device-sync stream.
    std::function<void(const QString& reason)> nudgeReconnect;
    std::function<void(const QString&)> log;
    // The current date; the system clock when empty.
    std::function<Instant()> now;
};

class DataManager;

// `sources` with the data manager's part filled in: its connections (none excluded), the
// three counts, read on its database queue from the open account (0 without one), and the
// failures recorded on its published channels, observed with them. The data manager outlives
// every model made from the result.
[[nodiscard]] SyncStatusSources withDataManagerSources(SyncStatusSources sources,
                                                       DataManager& data);

// The reachability of the system's network information: reachable unless the backend reports
// no route to the internet; no backend (or an unknown state) counts as online.
[[nodiscard]] bool systemNetworkReachable();
// Follows the system's reachability; nothing when there is no backend.
void observeSystemNetwork(QObject* context, std::function<void(bool)> changed);

class SyncStatusModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pendingActionCount READ pendingActionCountValue NOTIFY changed)
    Q_PROPERTY(int providerSyncSourceCount READ providerSyncSourceCountValue NOTIFY changed)
    Q_PROPERTY(int failedUserActionCount READ failedUserActionCountValue NOTIFY changed)
    Q_PROPERTY(bool isNetworkAvailable READ isNetworkAvailable NOTIFY changed)
    Q_PROPERTY(bool needsReauthentication READ needsReauthentication NOTIFY changed)
    Q_PROPERTY(QString deviceRegistrationBlockMessage READ deviceRegistrationBlockMessageText NOTIFY
                   changed)

  public:
    static constexpr const char* kNetworkReturnReason = "network-return";

    explicit SyncStatusModel(SyncStatusSources sources, QObject* parent = nullptr);
    ~SyncStatusModel() override;

    [[nodiscard]] qint64 pendingActionCount() const { return pendingActionCount_; }
    [[nodiscard]] qint64 providerSyncSourceCount() const { return providerSyncSourceCount_; }
    [[nodiscard]] qint64 failedUserActionCount() const { return failedUserActionCount_; }
    [[nodiscard]] const std::optional<double>& activeDownloadProgress() const {
        return activeDownloadProgress_;
    }
    [[nodiscard]] bool isNetworkAvailable() const { return isNetworkAvailable_; }
    [[nodiscard]] const SyncServiceStatus& syncStatus() const { return syncStatus_; }
    // Oldest first.
    [[nodiscard]] const QList<SyncActivity>& activeSyncActivities() const {
        return activeSyncActivities_;
    }
    [[nodiscard]] const std::optional<Instant>& lastSyncCompletedAt() const {
        return lastSyncCompletedAt_;
    }
    [[nodiscard]] const std::optional<SyncErrorEvent>& latestChannelError() const {
        return latestChannelError_;
    }
    // Channels whose sync failed and has not succeeded since.
    [[nodiscard]] const QList<AppHealthIssue>& channelFailures() const { return channelFailures_; }
    [[nodiscard]] const QList<Connection>& connections() const { return connections_; }
    [[nodiscard]] const QList<BackgroundActivity>& backgroundActivities() const {
        return backgroundActivities_;
    }
    [[nodiscard]] bool needsReauthentication() const { return needsReauthentication_; }
    [[nodiscard]] const std::optional<QString>& deviceRegistrationBlockMessage() const {
        return deviceRegistrationBlockMessage_;
    }
    // The first connection whose status is exactly "needs_reconnection" or "error".
    [[nodiscard]] std::optional<Connection> connectionsNeedingReconnection() const;

    // Starts one load of the connections (applied on a later turn of the event loop).
    void reloadConnections();
    // An "ActionQueueChanged" user info: each count present as an integer is taken.
    void applyActionQueueChange(const QVariantMap& userInfo);
    // A reachability verdict: a change from unreachable to reachable nudges a reconnect.
    void applyReachability(bool reachable);

    [[nodiscard]] int pendingActionCountValue() const {
        return static_cast<int>(pendingActionCount_);
    }
    [[nodiscard]] int providerSyncSourceCountValue() const {
        return static_cast<int>(providerSyncSourceCount_);
    }
    [[nodiscard]] int failedUserActionCountValue() const {
        return static_cast<int>(failedUserActionCount_);
    }
    [[nodiscard]] QString deviceRegistrationBlockMessageText() const {
        return deviceRegistrationBlockMessage_.value_or(QString());
    }

  signals:
    void changed();

  private:
    void loadInitialCounts();
    void refreshSources();
    // Busy turned idle since the last look: stamps `lastSyncCompletedAt`, unless a channel's
    // sync has failed (a failed attempt is no sync).
    void detectSyncCompletion();
    [[nodiscard]] bool busy() const;
    [[nodiscard]] Instant now() const;

    SyncStatusSources sources_;
    std::vector<ChangeCenter::Token> tokens_;

    qint64 pendingActionCount_ = 0;
    qint64 providerSyncSourceCount_ = 0;
    qint64 failedUserActionCount_ = 0;
    std::optional<double> activeDownloadProgress_;
    bool isNetworkAvailable_ = true;
    SyncServiceStatus syncStatus_;
    QList<SyncActivity> activeSyncActivities_;
    std::optional<Instant> lastSyncCompletedAt_;
    std::optional<SyncErrorEvent> latestChannelError_;
    QList<AppHealthIssue> channelFailures_;
    QList<Connection> connections_;
    QList<BackgroundActivity> backgroundActivities_;
    bool needsReauthentication_ = false;
    std::optional<QString> deviceRegistrationBlockMessage_;
    bool wasBusy_ = false;
};

}  // namespace corvanta::desktop
