#pragma once

// Everything the sync status views show about synchronisation and connectivity, gathered on the
// GUI thread from the services that own it: the queue's counts, the device-sync stream's state
// and running activities, background jobs, the newest channel error, the connections, a model
// download, the network's reachability and whether the account needs attention. It owns no
// data; only `lastSyncCompletedAt` and `channelSyncsAwaitingRetry` (derived) and
// `isNetworkAvailable` (measured) are its own.
// Each view that shows it makes its own instance.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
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

// The account's side of the status (the data manager in the application).
class SyncStatusStore {
  public:
    // The connections, none excluded.
    virtual QList<Connection> connections() = 0;
    // The counts at start (pending user actions, provider sync sources, failed user actions),
    // none when it keeps none; asked on the GUI thread, answered when read.
    virtual QFuture<std::optional<SyncStatusCounts>> loadCounts() = 0;
    // The channels whose last sync failed and has not succeeded since.
    virtual QList<AppHealthIssue> channelFailures() = 0;
    // The newest last sync of the channels (their last sync or last success, whichever is
    // later); both are those of a pass that succeeded, so a failed pass leaves them as they were.
    virtual std::optional<Instant> newestChannelSync() = 0;
    // Calls `changed` on the GUI thread after every change of the published connections and
    // channels, for as long as `context` lives.
    virtual void observeStore(QObject* context, std::function<void()> changed) = 0;

  protected:
    ~SyncStatusStore() = default;
};

// The published sources: the sync status and activities, downloads, the account's state,
// background jobs and channel errors, and the sync service's reconnect.
class SyncStatusFeed {
  public:
    virtual SyncServiceStatus syncStatus() = 0;
    // Running sync activities in any order.
    virtual QList<SyncActivity> syncActivities() = 0;
    // The progress of the first model download in progress, if any.
    virtual std::optional<double> downloadProgress() = 0;
    virtual bool needsReauthentication() = 0;
    virtual std::optional<QString> deviceRegistrationBlockMessage() = 0;
    virtual QList<BackgroundActivity> backgroundActivities() = 0;
    virtual std::optional<SyncErrorEvent> latestChannelError() = 0;
    // Calls `changed` on the GUI thread after every change of the sources above, for as long as
    // `context` lives.
    virtual void observeSources(QObject* context, std::function<void()> changed) = 0;
    // Asks the sync service to reconnect its device-sync stream.
    virtual void nudgeReconnect(const QString& reason) = 0;

  protected:
    ~SyncStatusFeed() = default;
};

// Whether the network is reachable now, and a subscription to its changes (GUI thread, for as
// long as `context` lives).
class SyncStatusNetwork {
  public:
    virtual bool reachable() = 0;
    virtual void observeNetwork(QObject* context, std::function<void(bool)> changed) = 0;

  protected:
    ~SyncStatusNetwork() = default;
};

// Where the model reads from; each must outlive the model. A part left null reads as the
// initial values. Everything is called on the GUI thread.
struct SyncStatusSources {
    // "data.connections.updated" and "ActionQueueChanged"; the shared centre when null.
    ChangeCenter* changes = nullptr;
    SyncStatusStore* store = nullptr;
    SyncStatusFeed* feed = nullptr;
    // The system's network information when null.
    SyncStatusNetwork* network = nullptr;
    std::function<void(const QString&)> log;
    // The current date; the system clock when empty.
    std::function<Instant()> now;
};

class DataManager;
class OutboxRows;

// The data manager's part: its connections (none excluded), the three counts of the outbox's
// rows, read on the database queue from the open account (0 without one) at `clock`'s time (the
// system clock when empty), and the failures recorded on its published channels, observed with
// them.
class SyncStatusStoreOver final : public SyncStatusStore {
  public:
    SyncStatusStoreOver(DataManager& data, OutboxRows& outbox, std::function<Instant()> clock = {})
        : data_(data), outbox_(outbox), clock_(std::move(clock)) {}
    QList<Connection> connections() override;
    QFuture<std::optional<SyncStatusCounts>> loadCounts() override;
    QList<AppHealthIssue> channelFailures() override;
    std::optional<Instant> newestChannelSync() override;
    void observeStore(QObject* context, std::function<void()> changed) override;

  private:
    DataManager& data_;
    OutboxRows& outbox_;
    const std::function<Instant()> clock_;
};

// The reachability of the system's network information: reachable unless the backend reports
// no route to the internet; no backend (or an unknown state) counts as online.
[[nodiscard]] bool systemNetworkReachable();
// Follows the system's reachability; nothing when there is no backend.
void observeSystemNetwork(QObject* context, std::function<void(bool)> changed);
// The two above as a network.
SyncStatusNetwork& systemSyncStatusNetwork();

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
    // The provider sources of the last pass when it ended without any channel's sync
    // succeeding since it began: their sync waits for its retry. 0 again once a channel's sync
    // succeeds or a failure is recorded on a channel.
    [[nodiscard]] qint64 channelSyncsAwaitingRetry() const { return channelSyncsAwaitingRetry_; }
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
    // sync has failed (a failed attempt is no sync) or the provider sources synced in that
    // busy spell ended with no channel synced since the spell began (their attempt failed and
    // waits for its retry, `channelSyncsAwaitingRetry`).
    void detectSyncCompletion();
    [[nodiscard]] bool busy() const;
    [[nodiscard]] Instant now() const;

    SyncStatusSources sources_;
    std::vector<ChangeCenter::Token> tokens_;
    qint64 pendingActionCount_ = 0;
    qint64 providerSyncSourceCount_ = 0;
    qint64 failedUserActionCount_ = 0;
    // Which counts a notification has set since the model started (pending, provider sync
    // sources, failed): the read at start, answered later, is older than those and leaves them.
    std::array<bool, 3> countsHeard_{};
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
    std::optional<Instant> newestChannelSync_;
    // Provider sources synced in the current busy spell: the most counted at once, and when
    // the first was counted.
    qint64 spellProviderSources_ = 0;
    std::optional<Instant> spellBeganAt_;
    qint64 channelSyncsAwaitingRetry_ = 0;
    // When the spell whose sources wait for their retry began: a channel sync since ends it.
    std::optional<Instant> retryingSince_;
};

}  // namespace corvanta::desktop
