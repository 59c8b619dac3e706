#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "data/sync_change_coalescer.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/catalogue.hpp"
#include "models/instant.hpp"
#include "sync/background_activity.hpp"
#include "sync/sync_engines.hpp"
#include "sync/sync_status.hpp"

namespace corvanta_core {
class StorageHandle;
class TokenRefresher;
class BackgroundActionHandler;
class ProviderSyncEngine;
class InternalSyncEngine;
}  // namespace corvanta_core

namespace corvanta::desktop {

class CoreSyncObserver;
class SyncQueueControl;
class WakeSource;

// What the sync service uses of the rest of the application, one entry each; an empty entry
// is skipped (or, where noted, has a default).
// The signed-in session the engines run for (the account manager in the application).
class SyncSession {
  public:
    // "device", "account" or "anonymous".
    virtual QString authLevel() = 0;
    // A user token that is still valid (renewed when it runs out), or none.
    virtual QCoro::Task<std::optional<QString>> validToken() = 0;
    // The published user and device tokens, and a subscription to their changes (the handler
    // runs on the service's thread).
    virtual std::optional<QString> userToken() = 0;
    virtual std::optional<QString> deviceToken() = 0;
    virtual QMetaObject::Connection observeSession(QObject* context,
                                                   std::function<void()> changed) = 0;
    // The device token of the stored credentials, read under the credentials lock.
    virtual std::optional<QString> storedDeviceToken() = 0;
    // The refresher the provider engine asks for fresh tokens; none: it asks none.
    virtual std::shared_ptr<corvanta_core::TokenRefresher> tokenRefresher() = 0;
    // Answers every token refresh the provider engine waits on, so its threads end at once when
    // it stops (every teardown: sign-out, a reset, a wipe).
    virtual void releaseTokenWaiters() = 0;

  protected:
    ~SyncSession() = default;
};

// The open account's storage, its keys and the relay's address.
class SyncAccountStore {
  public:
    virtual std::shared_ptr<corvanta_core::StorageHandle> storage() = 0;
    // The 32-byte keys of the purposes "sync" and "oauth", or the error's text.
    virtual std::expected<std::vector<std::uint8_t>, QString> syncKey() = 0;
    virtual std::expected<std::vector<std::uint8_t>, QString> oauthKey() = 0;
    // Wipes the account's keys from memory; the sign-out's last step.
    virtual void clearEncryptionKeys() = 0;
    // The relay's "host:port".
    virtual QString grpcUrl() = 0;
    // Repairs the pending sweeps' threads before the queue refresh.
    virtual QFuture<void> repairPendingSweepThreads() = 0;
    // True on a thread whose writes to activities the application announces itself (the data
    // manager's database queue): the core's activity notices raised there are passed over. Any
    // thread.
    [[nodiscard]] virtual bool isOwnActivityWriter() const = 0;

  protected:
    ~SyncAccountStore() = default;
};

// The account's connections (the data manager in the application).
class SyncConnections {
  public:
    // The lifecycle reconciliation: fetches the connections from the cloud; the error's text.
    virtual QFuture<std::expected<void, QString>> reconcileConnections() = 0;
    virtual QList<Connection> connections() = 0;
    virtual QFuture<void> registerWebhooks(const Connection& connection) = 0;
    // A channel's sync found the disk full (the service's thread).
    virtual void noteChannelStorageFull(const QUuid& channelId) = 0;

  protected:
    ~SyncConnections() = default;
};

// The services started with the engines, and what sign-out stops.
class SyncFollowers {
  public:
    virtual void startCommitmentScan() = 0;
    virtual void startAutomation() = 0;
    virtual void startTravelTime() = 0;
    virtual void cancelCalendarDeletionSettlements() = 0;
    // New mail may have come (a sync change of messages or of a channel).
    virtual void messagesChanged() = 0;
    virtual void armMessageNotifier() = 0;
    virtual void resetMessageNotifier() = 0;

  protected:
    ~SyncFollowers() = default;
};

struct SyncServiceDependencies {
    // Posts of the batched sync changes; the shared centre when null.
    ChangeCenter* changes = nullptr;
    // Timers on the service's thread (the change window, polling, renewal); the event loop's
    // when null.
    Scheduler* scheduler = nullptr;
    // Seconds on a clock that only moves forward (the lifecycle deadline); a monotonic clock
    // when empty.
    std::function<double()> uptime;
    // The current date; the system clock when empty.
    std::function<Instant()> now;
    // One log line; the "app" category when empty. Called from any thread.
    std::function<void(const QString&)> log;
    // Where the core's callbacks are handed to the service's thread; the application when null.
    QObject* threadContext = nullptr;
    // The sync entry's list; the shared one when null.
    BackgroundActivityCenter* activities = nullptr;

    // ---- what the service reaches; none when null
    SyncSession* session = nullptr;
    SyncAccountStore* store = nullptr;
    SyncConnections* connections = nullptr;
    SyncFollowers* followers = nullptr;
    // The user setting "core.sync.coalescingDisabled", read at every engine build; the
    // application's settings when empty.
    std::function<bool()> coalescingDisabled;

    // ---- engines and what they call back
    // How the engines are made; required.
    std::shared_ptr<SyncEngines> engines;
    // The account's activity writes the core reports, followed while the engines run (the
    // subscription is made on a worker, which holds the feed); none when null.
    std::shared_ptr<ActivityWriteFeed> activityWrites;
    std::shared_ptr<corvanta_core::BackgroundActionHandler> backgroundHandler;
    std::shared_ptr<SyncQueueControl> queue;

    // System wake-ups; none when null.
    std::shared_ptr<WakeSource> wake;
};

// The one owner of the signed-in account's sync machinery: the device-sync and provider-sync
// engines, the auto-scheduler, provider polling and webhook renewal, the batching of the
// changes sync reports and of the core's notices of activity writes no engine reports (the
// auto-scheduler's), and their teardown. Lives on the GUI thread; `handleLogout` may be called
// from any thread.
class SyncService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvanta::desktop::SyncServiceStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasCompletedInitialCatchup READ hasCompletedInitialCatchup NOTIFY
                   initialCatchupChanged)

  public:
    using Status = SyncServiceStatus;

    static constexpr std::chrono::seconds kProviderTickInterval{30};
    static constexpr double kProviderLifecyclePollInterval = 300.0;
    static constexpr std::chrono::seconds kWebhookRenewalInterval{3600};
    static constexpr std::uint64_t kSchedulerIntervalSeconds = 60;

    explicit SyncService(SyncServiceDependencies dependencies, QObject* parent = nullptr);
    ~SyncService() override;

    [[nodiscard]] const Status& status() const { return status_; }
    [[nodiscard]] bool hasCompletedInitialCatchup() const { return hasCompletedInitialCatchup_; }
    [[nodiscard]] QObject* threadContext() const { return threadContext_; }

    // The ready phase's step: the session observers, `start()`, the wake and status observers.
    QCoro::Task<> startup();
    // Builds and starts the engines at the auth level "device"; nothing when they are built.
    QCoro::Task<> start();
    // A nudge from outside (a retry, a push): while the device engine runs only the log notes
    // it; otherwise `start()` runs, not waited for.
    void startIfIdle();
    // The sign-out teardown, in order; from any thread (it runs on the service's thread).
    void handleLogout();
    // Stops every engine and lets go of them; the future finishes once nothing holds an engine
    // (the action queue has given its engine back and the engines' threads have ended).
    QFuture<void> stopSyncEngines();
    // The engines' release after the last teardown (finished when there was none).
    [[nodiscard]] QFuture<void> enginesReleased() const { return released_; }

    // ---- the batching of sync changes (service's thread)
    void enqueueDataChanges(const QList<ChangeScope>& changes);
    // Changes whose ids were read already (on the core's thread).
    void enqueueDataChanges(const QList<ReadChangeScope>& changes);

    // ---- reports of the engines, on the service's thread
    void applyCoreStatus(const Status& status);
    void handleCatchupComplete();
    void handleChannelStorageFull(const QUuid& channelId);

    // ---- the provider side
    QCoro::Task<> completeInitialCatchup();
    void startProviderPolling();
    QCoro::Task<> stopProviderPolling();
    void startWebhookRenewal();
    void logReadinessDiagnostics();

    // ---- staying connected
    QCoro::Task<> nudgeInternalSyncReconnect(QString reason);
    QCoro::Task<> restartInternalStream();

    // ---- what the screens and the tests observe
    [[nodiscard]] bool hasDeviceEngine() const { return deviceEngine_ != nullptr; }
    [[nodiscard]] bool hasProviderEngine() const { return providerEngine_ != nullptr; }
    // The provider engine's core handle while it is built (attachment downloads, the
    // attachment list fetched again); none while sync is stopped.
    [[nodiscard]] std::shared_ptr<corvanta_core::ProviderSyncEngine> providerEngineHandle() const;
    // The running device-sync engine's core handle: set when device sync starts, cleared when it
    // stops; none otherwise. Safe from any thread.
    using EngineSource = std::function<std::shared_ptr<corvanta_core::InternalSyncEngine>()>;
    [[nodiscard]] std::shared_ptr<corvanta_core::InternalSyncEngine> syncEngine() const;
    // The same reading for callers off the service's thread that may outlive the service (the
    // data manager's database queue): none once the service has gone.
    [[nodiscard]] EngineSource syncEngineSource() const;
    [[nodiscard]] bool hasScheduler() const { return scheduler_ != nullptr; }
    // Whether the core's activity notices reach the batch (from shortly after the engines
    // start until they stop).
    [[nodiscard]] bool isFollowingActivities() const { return activityNotices_ != nullptr; }
    [[nodiscard]] bool isProviderPolling() const { return pollLoop_ != nullptr; }
    [[nodiscard]] bool isRenewingWebhooks() const { return renewalLoop_ != nullptr; }
    // The polling loop's next lifecycle reconciliation (uptime seconds), while it runs.
    [[nodiscard]] std::optional<double> lifecycleDeadline() const;
    [[nodiscard]] const QHash<QUuid, SyncActivity>& activeSyncActivities() const {
        return activeSyncActivities_;
    }
    [[nodiscard]] std::optional<QUuid> syncBackgroundActivityId() const {
        return syncBackgroundActivityId_;
    }

  signals:
    void statusChanged();
    void initialCatchupChanged();

  private:
    // A running loop (polling, renewal): cancelling ends its sleep at once.
    struct Loop {
        bool cancelled = false;
        Scheduler::Handle timer = 0;
        std::coroutine_handle<> sleeper;
        double deadline = 0.0;
    };
    class LoopSleep;
    // What a teardown takes from the service, let go of off the GUI thread.
    struct Retired;

    void log(const QString& line) const;
    double uptime() const;
    Instant now() const;
    bool coalescingDisabled() const;
    // The store's own-writer test for the core's activity notices; every writer counts as
    // another without a store, or once the service is gone (a notice can still be delivered
    // on a core thread then).
    [[nodiscard]] std::function<bool()> ownActivityWrites() const;
    void setStatus(const Status& status);
    void updateSyncBackgroundActivity();
    void installWakeObserver();
    void installStatusObserver();
    void handleSessionChanged();
    void startSyncEngines();
    void startStream(std::shared_ptr<DeviceSyncEngine> engine,
                     std::shared_ptr<CoreSyncObserver> observer);
    QCoro::Task<> streamStart(std::shared_ptr<DeviceSyncEngine> engine,
                              std::shared_ptr<CoreSyncObserver> observer, std::uint64_t generation);
    QCoro::Task<> updateStreamToken(std::uint64_t generation);
    // The session's valid user token; none without a session.
    QCoro::Task<std::optional<QString>> validToken();
    // The open account's storage; none without a store.
    [[nodiscard]] std::shared_ptr<corvanta_core::StorageHandle> accountStorage() const;
    void startActivityScheduler(const std::shared_ptr<corvanta_core::StorageHandle>& storage);
    // Subscribes the batch to the core's activity notices, off this thread (the subscription
    // reads the table); a teardown meanwhile drops the subscription when it arrives.
    void followActivityChanges(const std::shared_ptr<corvanta_core::StorageHandle>& storage);
    // Flushes, stops and takes every engine and loop (the teardown's engine steps).
    std::shared_ptr<Retired> takeEngines();
    QFuture<void> retire(std::shared_ptr<Retired> retired, QFuture<void> queueDetached);
    QFuture<void> lendProviderEngine(const std::shared_ptr<ProviderEngine>& engine);
    QCoro::Task<> refreshQueue();
    void cancelLoop(std::shared_ptr<Loop>& loop);
    QCoro::Task<> pollProvider(std::shared_ptr<Loop> loop);
    QCoro::Task<> renewWebhooks(std::shared_ptr<Loop> loop);
    QCoro::Task<std::expected<void, QString>> reconcile();
    LoopSleep sleep(const std::shared_ptr<Loop>& loop, std::chrono::milliseconds delay);

    SyncServiceDependencies deps_;
    // The store the activity notices' own-writer test asks, emptied when the service goes.
    struct OwnWriterProbe;
    std::shared_ptr<OwnWriterProbe> ownWriterProbe_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* timers_ = nullptr;
    ChangeCenter* changes_ = nullptr;
    BackgroundActivityCenter* activities_ = nullptr;
    QObject* threadContext_ = nullptr;
    std::unique_ptr<SyncChangeCoalescer> coalescer_;

    Status status_;
    QHash<QUuid, SyncActivity> activeSyncActivities_;
    bool hasCompletedInitialCatchup_ = false;
    std::shared_ptr<DeviceSyncEngine> deviceEngine_;
    // The core handle of `deviceEngine_`, for readers on other threads.
    using EngineSlot = std::atomic<std::shared_ptr<corvanta_core::InternalSyncEngine>>;
    std::shared_ptr<EngineSlot> runningEngine_ = std::make_shared<EngineSlot>();
    std::shared_ptr<CoreSyncObserver> syncObserver_;
    std::shared_ptr<ProviderEngine> providerEngine_;
    std::unique_ptr<SchedulerRun> scheduler_;
    std::shared_ptr<corvanta_core::Subscription> activityNotices_;
    // Moves at every teardown, so work started for engines that are gone finds out.
    std::uint64_t engineGeneration_ = 0;
    std::shared_ptr<Loop> pollLoop_;
    std::shared_ptr<Loop> renewalLoop_;
    bool reconnectNudgeInFlight_ = false;
    QList<ChangeCenter::Token> authTokens_;
    bool observersRegistered_ = false;
    bool wakeInstalled_ = false;
    bool statusObserverInstalled_ = false;
    std::optional<bool> lastSettled_;
    QMetaObject::Connection sessionObserver_;
    std::optional<QString> seenUserToken_;
    std::optional<QString> seenDeviceToken_;
    std::optional<QUuid> syncBackgroundActivityId_;
    QFuture<void> released_;
    // The readiness counts being read; waited for when the service goes.
    QFuture<void> readiness_;
};

}  // namespace corvanta::desktop
