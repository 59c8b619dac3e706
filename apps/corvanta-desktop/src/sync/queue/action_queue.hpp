#pragma once

// The application's gateway to the core's durable queue of outbound and background work: it
// stores actions, wakes the provider engine so that new work is drained at once, keeps one
// wake-up armed for the earliest future scheduled action, publishes the outbox status after
// every change, runs an account's maintenance when its database opens and lets callers wait for
// the durable outcome of one action or for the provider lane to settle.
//
// The queue is a QObject whose operations all run on its thread, one at a time: every call from
// outside hops there and answers through a future. Its waits never block that thread: they
// suspend on 250 ms timers of the injected scheduler, and other calls run meanwhile. Deadlines
// are `QDeadlineTimer`s on the steady clock, so a change of the wall clock moves none.

#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QThread>
#include <QUuid>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "data/action_queue_rows.hpp"
#include "data/provider_action_queue.hpp"
#include "live/scheduler.hpp"
#include "models/instant.hpp"
#include "records/action.hpp"
#include "sync/queue/outbox_announcements.hpp"
#include "sync/sync_queue_control.hpp"

namespace corvanta::desktop {

// The main thread as the queue reaches it from its own.
class ActionQueueMainThread {
  public:
    virtual ~ActionQueueMainThread() = default;
    // Runs a block on the main thread, later; any thread.
    virtual void run(std::function<void()> block) = 0;
    // Posts a change ("ActionQueueChanged", "OutboundSendFailed", ...); on the main thread.
    virtual void post(const QString& name, const QVariantMap& userInfo) = 0;
    // A sync of the channel could not be requested because the disk is full; on the main
    // thread.
    virtual void channelStorageFull(const QUuid& channelId) = 0;
};

// The application's event loop and the shared change centre; a full disk is not reported.
class ApplicationQueueMainThread : public ActionQueueMainThread {
  public:
    void run(std::function<void()> block) override;
    void post(const QString& name, const QVariantMap& userInfo) override;
    void channelStorageFull(const QUuid& channelId) override;
};

class ActionQueue final : public QObject, public SyncQueueControl, public ProviderActionQueue {
    Q_OBJECT

  public:
    struct Options {
        // The queue's timers; run on the queue's thread. `startOnOwnThread` makes its own.
        Scheduler* scheduler = nullptr;
        // The wall clock of the queue's rows; the system's when empty.
        std::function<Instant()> now;
        // The steady clock of the deadlines, in nanoseconds as `QDeadlineTimer` counts them;
        // `QDeadlineTimer::current()` when empty.
        std::function<qint64()> steadyNanoseconds;
        // Wakes the engine's processor; `ProviderSyncEngine::drain` when empty.
        std::function<void(corvanta_core::ProviderSyncEngine&)> drain;
        // The runs, posts and full-disk reports on the main thread; the application's
        // (`ApplicationQueueMainThread`) when null.
        std::shared_ptr<ActionQueueMainThread> mainThread;
        // The announcements' settings file and notices.
        QString settingsFile;
        std::shared_ptr<OutboxNotices> notices;
        // One "[ActionQueue] ..." line; the "corvanta.actionqueue" category when empty.
        std::function<void(const QString&)> log;
    };

    // On the calling thread, with the scheduler of the options; for tests and for a caller that
    // moves it to a thread of its own with that thread's scheduler. Every read and write of the
    // queue's rows goes through `rows`; with none, no database is ever open.
    ActionQueue(std::shared_ptr<ActionQueueRows> rows, Options options);
    ~ActionQueue() override;

    // The queue on a thread of its own ("ActionQueue"), with precise timers of that thread; the
    // thread ends when the last holder lets go.
    static std::shared_ptr<ActionQueue> startOnOwnThread(std::shared_ptr<ActionQueueRows> rows,
                                                         Options options);

    // ---- SyncQueueControl
    QFuture<void> setProviderEngine(
        std::shared_ptr<corvanta_core::ProviderSyncEngine> engine) override;
    QFuture<void> requestSyncChannel(QUuid channelId, std::optional<QUuid> connectionId,
                                     QString capability,
                                     std::optional<QString> changeType) override;
    QFuture<void> publishQueueStatus() override;
    QFuture<void> rescheduleWake(Instant now) override;

    // ---- ProviderActionQueue
    QFuture<bool> enqueue(const Action& action) override;
    QFuture<void> wakeAfterQueuedActions(Instant now) override;
    QFuture<void> waitForProviderQueueIdle(std::chrono::milliseconds timeout) override;
    QFuture<DurableActionOutcome> waitForDurableState(const QUuid& actionId,
                                                      std::chrono::milliseconds timeout) override;

    // Makes sure the background job is pending; true when the durable state changed.
    QFuture<bool> ensureBackgroundAction(const Action& action);
    // Returns once no user action of the provider lane is queued and due or running, after at
    // most max(1, ⌊4 × seconds⌋) checks 250 ms apart, or at once with no database open.
    QFuture<void> waitForProviderDrain(double seconds);
    // Polls the action every 250 ms until it is failed, completed or gone, or `seconds` have
    // passed on the steady clock.
    QFuture<DurableActionOutcome> waitForDurableStates(const QUuid& actionId, double seconds);
    // The account's maintenance when its database has opened: requeues interrupted work,
    // repairs pending sweeps, warns of failures about to age out, removes failures older than
    // 30 days, then publishes, drains and re-arms.
    QFuture<void> cleanUpOldFailedActions();
    // Every failed user action back in the queue / deleted.
    QFuture<void> requeueFailedActions();
    QFuture<void> discardFailedActions();
    // One failed user action deleted (the outbox's discard), or a retry the outbox has started:
    // the threads of pending sweeps are repaired, then the status published and the wake
    // re-armed.
    QFuture<void> discardFailedAction(const QString& id);
    QFuture<void> repairAfterRetry();
    // On disconnect from the account database: stops the timers, withdraws the scope's
    // notifications, forgets its records and goes back to the scope "none".
    QFuture<void> resetAccountScope();

  private:
    struct DurableWait;
    struct DrainWait;

    static Options withDefaults(Options options);
    // Runs `work` on the queue's thread in a later turn; the future finishes with its value.
    template <class R, class F>
    QFuture<R> onQueue(F work);

    // The steps themselves, on the queue's thread.
    void setEngineNow(std::shared_ptr<corvanta_core::ProviderSyncEngine> engine);
    bool enqueueNow(const Action& action);
    bool ensureNow(const Action& action);
    void requestSyncNow(const QUuid& channelId, const std::optional<QUuid>& connectionId,
                        const QString& capability, const std::optional<QString>& changeType);
    void requeueNow();
    void discardNow();
    void repairSweepsThenPublishAndRearm(const std::optional<QString>& discarding);
    void cleanUpNow();
    void publishNow();
    void rescheduleNow(Instant now);
    void publishDrainAndReschedule();
    void drainEngine();
    void startFailureAgeMonitor();
    void resetScopeNow();
    void checkDurable(const std::shared_ptr<DurableWait>& wait);
    void checkDrain(const std::shared_ptr<DrainWait>& wait);

    // Runs the block with the rows when a database is open; false when it did not run.
    bool withOpenRows(const std::function<void(ActionQueueRows::Open&)>& block);
    [[nodiscard]] Instant now() const;
    [[nodiscard]] qint64 steadyNow() const;
    void log(const QString& line) const;
    // A timer of the queue's scheduler whose handle is forgotten once it has run.
    Scheduler::Handle after(std::chrono::milliseconds delay, std::function<void()> fn);
    void cancelTimer(std::optional<Scheduler::Handle>& handle);

    std::shared_ptr<ActionQueueRows> rows_;
    Options options_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    OutboxAnnouncer announcer_;
    std::optional<Scheduler::Handle> scheduledWake_;
    std::optional<Scheduler::Handle> failureAgeMonitor_;
    // Every armed timer, cancelled with the queue.
    QSet<Scheduler::Handle> timers_;
    QString accountScope_ = QStringLiteral("none");
    std::shared_ptr<corvanta_core::ProviderSyncEngine> engine_;
};

}  // namespace corvanta::desktop
