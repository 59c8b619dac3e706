/*
 * Turns calls from any thread into steps that run one after another on the queue's thread. A
 * public call posts its work through `onQueue` or a queued `invokeMethod` and answers with a
 * future; the matching `...Now` step reads or writes rows inside `withOpenRows`, then publishes
 * counts, drains the engine or re-arms the wake as the change demands. The steps share `engine_`,
 * `accountScope_` and two long-lived timer handles without a lock, because they stay on that one
 * thread. A scheduler must be in place before a step arms a timer, and `cleanUpNow` sets the scope
 * that later announcements use.
 */
#include "sync/queue/action_queue.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "corvanta/provider_sync_engine.hpp"
#include "data/change_names.hpp"
#include "live/change_center.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

Q_LOGGING_CATEGORY(lcActionQueue, "corvanta.actionqueue")

const QString kActionQueueTag = QStringLiteral("[ActionQueue] ");
// `waitForProviderDrain` turns seconds into checks with a factor of 4, which holds for 250 ms
// only: change both together, or its waits grow longer or shorter than asked.
constexpr std::chrono::milliseconds kActionQueuePollInterval{250};
// One day in milliseconds. The monitor re-arms itself with this interval, so a failure is looked
// at about once a day even when nothing else happens in the queue.
constexpr std::chrono::milliseconds kFailureAgeInterval{86'400'000};
// The longest single timer of a wake-up: a later wake fires early, drains, publishes and arms
// the rest, so an event-loop timer never gets an interval it cannot hold.
constexpr double kLongestWakeSeconds = 86'400;
constexpr int kFailedActionMaxAgeDays = 30;
// Checks of a provider-drain wait beyond this many are not made (about 73 years of checks).
constexpr double kMostDrainChecks = 1e10;

// Event-loop timers of the thread the scheduler was made on, without the coarse timers'
// tolerance: a wake-up an hour ahead fires on time, not minutes late.
class ActionQueuePreciseScheduler final : public Scheduler {
  public:
    Handle after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        // Handles count up from 1 and are not reused, so a stale handle cannot cancel a newer
        // timer.
        const Handle handle = next_++;
        auto* timer = new QTimer(&context_);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &context_,
                         [this, handle, timer, fn = std::move(fn)] {
                             // The entry goes before `fn` runs. If `fn` cancels its own handle,
                             // `cancel` then finds nothing and does not delete the timer whose
                             // signal is still being delivered; `deleteLater` frees it in a later
                             // turn.
                             timers_.remove(handle);
                             timer->deleteLater();
                             fn();
                         });
        timers_.insert(handle, timer);
        timer->start(delay);
        return handle;
    }
    // An unknown handle, or one that has fired, is ignored: `take` gives null for it. Deleting the
    // timer also drops its connection, so `fn` cannot run afterwards.
    void cancel(Handle handle) override {
        if (QObject* timer = timers_.take(handle)) {
            delete timer;
        }
    }

  private:
    // Parent of the timers and receiver of their signals. Its thread is the one that constructs
    // the scheduler, so the scheduler has to be made on the thread whose event loop should run the
    // callbacks.
    QObject context_;
    QHash<Handle, QObject*> timers_;
    Handle next_ = 1;
};

// A deadline `seconds` after `nowNanoseconds` on the steady clock: already passed for no time
// (or NaN), never for a time beyond what the clock can count.
QDeadlineTimer actionQueueDeadline(qint64 nowNanoseconds, double seconds) {
    // Written as a negated comparison so that NaN, for which `seconds > 0` is false, takes this
    // branch too. The deadline equals the current reading, and `checkDurable` compares with `>=`,
    // so the first check already times out.
    if (!(seconds > 0)) {
        QDeadlineTimer passed;
        passed.setPreciseDeadline(0, nowNanoseconds);
        return passed;
    }
    const double nanoseconds = seconds * 1e9;
    // Keeps the cast and the sum below inside qint64: infinity, or a span that would run past the
    // largest countable nanosecond, becomes Forever instead of overflowing.
    if (!std::isfinite(nanoseconds) ||
        nanoseconds >= static_cast<double>(std::numeric_limits<qint64>::max() - nowNanoseconds)) {
        return QDeadlineTimer(QDeadlineTimer::Forever);
    }
    QDeadlineTimer deadline;
    // With the clock at 2'000'000'000 ns and 1.5 seconds, the deadline is 3'500'000'000 ns.
    deadline.setPreciseDeadline(0, nowNanoseconds + static_cast<qint64>(nanoseconds));
    return deadline;
}

}  // namespace

// State of one wait for an action's outcome, shared by the successive poll timers. If the last of
// them is dropped before `finish`, QPromise's destructor cancels the future, so a waiting caller
// is released without a result.
struct ActionQueue::DurableWait {
    QUuid id;
    QDeadlineTimer deadline;
    QPromise<DurableActionOutcome> promise;
};

struct ActionQueue::DrainWait {
    // Counts down in `checkDrain`; the check that brings it to 0 ends the wait, so a value of 1
    // means a single look.
    qint64 checksLeft = 1;
    QPromise<void> promise;
};

template <class R, class F>
QFuture<R> ActionQueue::onQueue(F work) {
    // Held through a shared pointer because QPromise can be moved but not copied. Should the queue
    // be destroyed before the posted call runs, the promise dies with the call and the future ends
    // cancelled.
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> future = promise->future();
    // Queued even when the caller is already on the queue's thread, so steps never nest inside
    // each other. The price is that code on that thread must not block on the returned future: the
    // work that would finish it could not start.
    QMetaObject::invokeMethod(
        this,
        [promise, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                promise->addResult(work());
            }
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

void ApplicationQueueMainThread::run(std::function<void()> block) {
    // With no application object there is no main loop to post to, and the block is dropped.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
    }
}

void ApplicationQueueMainThread::post(const QString& name, const QVariantMap& userInfo) {
    ChangeCenter::shared().post({name, userInfo, {}});
}

void ApplicationQueueMainThread::channelStorageFull(const QUuid& /*channelId*/) {}

ActionQueue::Options ActionQueue::withDefaults(Options options) {
    // Filled in once here, so the rest of the class calls `mainThread` without a null check.
    if (!options.mainThread) {
        options.mainThread = std::make_shared<ApplicationQueueMainThread>();
    }
    return options;
}

// `announcer_` is built from `options_`, so `options_` has to stay declared before it in the
// class. Its callbacks hold their own reference to the main-thread object rather than the queue,
// and so stay valid in a block that runs after the queue is gone.
ActionQueue::ActionQueue(std::shared_ptr<ActionQueueRows> rows, Options options)
    : rows_(std::move(rows)),
      options_(withDefaults(std::move(options))),
      scheduler_(options_.scheduler),
      announcer_(OutboxAnnouncer::Options{
          options_.settingsFile,
          [main = options_.mainThread](std::function<void()> block) {
              main->run(std::move(block));
          },
          options_.notices,
          [main = options_.mainThread](const QString& name, const QVariantMap& userInfo) {
              main->post(name, userInfo);
          }}) {}

ActionQueue::~ActionQueue() {
    // Armed callbacks capture `this`, so they must be cancelled before the members go.
    // `ownScheduler_` is destroyed after this body, which keeps the pointer valid here.
    if (scheduler_ != nullptr) {
        for (Scheduler::Handle handle : std::as_const(timers_)) {
            scheduler_->cancel(handle);
        }
    }
    timers_.clear();
}

std::shared_ptr<ActionQueue> ActionQueue::startOnOwnThread(std::shared_ptr<ActionQueueRows> rows,
                                                           Options options) {
    auto* thread = new QThread();
    thread->setObjectName(QStringLiteral("ActionQueue"));
    // Cleared because a scheduler passed in would fire on some other thread. Between construction
    // and the blocking call below the queue has none, so no operation may be posted before that
    // call.
    options.scheduler = nullptr;
    auto* queue = new ActionQueue(std::move(rows), std::move(options));
    queue->moveToThread(thread);
    thread->start();
    // Builds the scheduler on the new thread, which gives its timers the right event loop.
    // Blocking until it is done means the caller never receives a queue without a scheduler.
    QMetaObject::invokeMethod(
        queue,
        [queue] {
            queue->ownScheduler_ = std::make_unique<ActionQueuePreciseScheduler>();
            queue->scheduler_ = queue->ownScheduler_.get();
        },
        Qt::BlockingQueuedConnection);
    // The queue is deleted on its own thread: a deferred deletion still runs when the thread's
    // loop has stopped.
    return std::shared_ptr<ActionQueue>(queue, [thread](ActionQueue* q) {
        q->deleteLater();
        thread->quit();
        // A thread cannot wait for its own end. The connection is still made in time, since `quit`
        // takes effect only after this turn returns to the loop.
        if (QThread::currentThread() == thread) {
            // Let go from one of its own calls: the thread ends after this turn.
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            return;
        }
        thread->wait();
        delete thread;
    });
}

// ---- hops onto the queue's thread -------------------------------------------------------------

QFuture<void> ActionQueue::setProviderEngine(
    std::shared_ptr<corvanta_core::ProviderSyncEngine> engine) {
    return onQueue<void>(
        [this, engine = std::move(engine)]() mutable { setEngineNow(std::move(engine)); });
}

QFuture<void> ActionQueue::requestSyncChannel(QUuid channelId, std::optional<QUuid> connectionId,
                                              QString capability,
                                              std::optional<QString> changeType) {
    return onQueue<void>([this, channelId, connectionId, capability, changeType] {
        requestSyncNow(channelId, connectionId, capability, changeType);
    });
}

QFuture<void> ActionQueue::publishQueueStatus() {
    return onQueue<void>([this] { publishNow(); });
}

QFuture<void> ActionQueue::rescheduleWake(Instant now) {
    return onQueue<void>([this, now] { rescheduleNow(now); });
}

QFuture<bool> ActionQueue::enqueue(const Action& action) {
    return onQueue<bool>([this, action] { return enqueueNow(action); });
}

// For actions already stored by someone else: nothing is inserted here. The steps match
// `publishDrainAndReschedule`, except that the wake's delay is measured from the caller's `now`.
QFuture<void> ActionQueue::wakeAfterQueuedActions(Instant now) {
    return onQueue<void>([this, now] {
        publishNow();
        drainEngine();
        rescheduleNow(now);
    });
}

QFuture<void> ActionQueue::waitForProviderQueueIdle(std::chrono::milliseconds timeout) {
    return waitForProviderDrain(static_cast<double>(timeout.count()) / 1000.0);
}

QFuture<DurableActionOutcome> ActionQueue::waitForDurableState(const QUuid& actionId,
                                                               std::chrono::milliseconds timeout) {
    return waitForDurableStates(actionId, static_cast<double>(timeout.count()) / 1000.0);
}

QFuture<bool> ActionQueue::ensureBackgroundAction(const Action& action) {
    return onQueue<bool>([this, action] { return ensureNow(action); });
}

QFuture<void> ActionQueue::cleanUpOldFailedActions() {
    return onQueue<void>([this] { cleanUpNow(); });
}

QFuture<void> ActionQueue::requeueFailedActions() {
    return onQueue<void>([this] { requeueNow(); });
}

QFuture<void> ActionQueue::discardFailedActions() {
    return onQueue<void>([this] { discardNow(); });
}

QFuture<void> ActionQueue::discardFailedAction(const QString& id) {
    return onQueue<void>([this, id] { repairSweepsThenPublishAndRearm(id); });
}

QFuture<void> ActionQueue::repairAfterRetry() {
    return onQueue<void>([this] { repairSweepsThenPublishAndRearm(std::nullopt); });
}

QFuture<void> ActionQueue::resetAccountScope() {
    return onQueue<void>([this] { resetScopeNow(); });
}

QFuture<void> ActionQueue::waitForProviderDrain(double seconds) {
    auto wait = std::make_shared<DrainWait>();
    // 2.6 seconds give 10.4, so 10 checks; 0.2 seconds give 0.8, so one. The cap is applied before
    // the cast, which keeps infinity within qint64.
    const double quadruple = std::floor(seconds * 4);
    // NaN and anything below one check make one check.
    wait->checksLeft =
        quadruple >= 1 ? static_cast<qint64>(std::min(quadruple, kMostDrainChecks)) : 1;
    wait->promise.start();
    QFuture<void> future = wait->promise.future();
    QMetaObject::invokeMethod(
        this, [this, wait] { checkDrain(wait); }, Qt::QueuedConnection);
    return future;
}

QFuture<DurableActionOutcome> ActionQueue::waitForDurableStates(const QUuid& actionId,
                                                                double seconds) {
    auto wait = std::make_shared<DurableWait>();
    wait->id = actionId;
    wait->promise.start();
    QFuture<DurableActionOutcome> future = wait->promise.future();
    QMetaObject::invokeMethod(
        this,
        [this, wait, seconds] {
            // Set when the first check starts, so time spent queued behind other steps does not
            // count against the caller's limit.
            wait->deadline = actionQueueDeadline(steadyNow(), seconds);
            checkDurable(wait);
        },
        Qt::QueuedConnection);
    return future;
}

// ---- the steps, on the queue's thread -----------------------------------------------------------

void ActionQueue::setEngineNow(std::shared_ptr<corvanta_core::ProviderSyncEngine> engine) {
    engine_ = std::move(engine);
    // Without an engine nothing can be drained, so both the wake and the daily monitor stop.
    // Setting an engine again starts them anew.
    if (!engine_) {
        cancelTimer(scheduledWake_);
        cancelTimer(failureAgeMonitor_);
        return;
    }
    drainEngine();
    rescheduleNow(now());
    startFailureAgeMonitor();
}

bool ActionQueue::enqueueNow(const Action& action) {
    // Stays false when no database is open, so the caller gets the same answer for that as for a
    // refused insert, and nothing is published or drained.
    bool stored = false;
    withOpenRows([&](ActionQueueRows::Open& rows) { stored = rows.insertAction(action); });
    if (!stored) {
        log(QStringLiteral("Failed to persist ") + toText(action.actionType));
        return false;
    }
    log(QStringLiteral("Enqueued ") + toText(action.actionType) + QStringLiteral(" for ") +
        action.entityType);
    publishDrainAndReschedule();
    return true;
}

bool ActionQueue::ensureNow(const Action& action) {
    bool changed = false;
    withOpenRows(
        [&](ActionQueueRows::Open& rows) { changed = rows.ensureBackgroundAction(action); });
    // An unchanged row and a closed database both end here, without waking the engine.
    if (!changed) {
        return false;
    }
    log(QStringLiteral("Ensured ") + toText(action.actionType) + QStringLiteral(" for ") +
        action.entityType);
    publishDrainAndReschedule();
    return true;
}

void ActionQueue::requestSyncNow(const QUuid& channelId, const std::optional<QUuid>& connectionId,
                                 const QString& capability,
                                 const std::optional<QString>& changeType) {
    using SyncRequest = ActionQueueRows::Open::SyncRequest;
    SyncRequest requested = SyncRequest::failed;
    withOpenRows([&](ActionQueueRows::Open& rows) {
        requested = rows.requestSyncChannel(channelId, connectionId, capability, changeType);
    });
    if (requested == SyncRequest::storageFull) {
        log(QStringLiteral("Failed to request sync for channel ") + uuidUpper(channelId) +
            QStringLiteral(": the disk is full"));
        // Said on screen, not only here: the sync the person asked for will not run.
        options_.mainThread->run(
            [main = options_.mainThread, channelId] { main->channelStorageFull(channelId); });
        return;
    }
    if (requested != SyncRequest::requested) {
        log(QStringLiteral("Failed to request sync for channel ") + uuidUpper(channelId));
        return;
    }
    log(QStringLiteral("Requested coalesced sync for channel ") + uuidUpper(channelId));
    publishDrainAndReschedule();
}

void ActionQueue::requeueNow() {
    int count = 0;
    withOpenRows([&](ActionQueueRows::Open& rows) { count = rows.retryFailedUserActions(); });
    if (count < 1) {
        return;
    }
    log(QStringLiteral("Re-queued %1 failed actions for retry").arg(count));
    publishDrainAndReschedule();
}

void ActionQueue::discardNow() {
    int count = 0;
    withOpenRows([&](ActionQueueRows::Open& rows) { count = rows.discardFailedUserActions(); });
    if (count < 1) {
        return;
    }
    log(QStringLiteral("Discarded %1 failed actions").arg(count));
    // Deleting failed rows changes the counts but adds no work, so the engine is not drained and
    // the armed wake stays.
    publishNow();
}

void ActionQueue::repairSweepsThenPublishAndRearm(const std::optional<QString>& discarding) {
    // Discard and repair share one opening of the rows, in this order, so the repair already sees
    // the action gone.
    withOpenRows([&](ActionQueueRows::Open& rows) {
        if (discarding) {
            rows.discardFailedUserAction(*discarding);
        }
        rows.repairPendingSweepThreads();
    });
    publishNow();
    rescheduleNow(now());
}

void ActionQueue::cleanUpNow() {
    QList<corvanta_core::ActionQueueEntry> failed;
    QString scope = QStringLiteral("none");
    withOpenRows([&](ActionQueueRows::Open& rows) {
        if (rows.accountUserId()) {
            scope = uuidLower(*rows.accountUserId());
        }
        rows.resetProcessingActions();
        rows.repairPendingSweepThreads();
        failed = rows.failedUserActions();
    });
    // Must precede the announcements here and in `publishNow`, which are made under this scope. It
    // is "none" when no database is open or the rows name no account user.
    accountScope_ = scope;
    // Comes before the removal below: afterwards the oldest failures would be gone and could no
    // longer be announced. The list was read after the reset and repair.
    announcer_.announceExpiringFailures(failed, now(), accountScope_);
    int removed = 0;
    withOpenRows([&](ActionQueueRows::Open& rows) {
        removed = rows.cleanupOldFailedActions(kFailedActionMaxAgeDays);
    });
    if (removed > 0) {
        log(QStringLiteral("Cleaned up %1 old failed actions").arg(removed));
    }
    drainEngine();
    publishNow();
    rescheduleNow(now());
    startFailureAgeMonitor();
}

// With no database open the counts stay 0 and the lists empty, and the change is still posted, so
// listeners fall back to an empty status.
void ActionQueue::publishNow() {
    qint64 pending = 0;
    qint64 syncing = 0;
    QList<corvanta_core::ActionQueueEntry> failed;
    QList<corvanta_core::ActionQueueEntry> completedSends;
    withOpenRows([&](ActionQueueRows::Open& rows) {
        pending = rows.pendingUserActionCount();
        syncing = rows.providerSyncChannelCount();
        failed = rows.failedUserActions();
        completedSends = rows.completedSendReceipts();
    });
    announcer_.announceFailedSends(failed, accountScope_);
    announcer_.announceExpiringFailures(failed, now(), accountScope_);
    announcer_.announceThreadingWarnings(completedSends, accountScope_);
    const QVariantMap info{{changes::pendingCountKey, std::max<qint64>(pending, 0)},
                           {changes::providerSyncCountKey, std::max<qint64>(syncing, 0)},
                           {changes::failedCountKey, qint64(failed.size())}};
    options_.mainThread->run(
        [main = options_.mainThread, info] { main->post(changes::actionQueueChanged, info); });
}

void ActionQueue::rescheduleNow(Instant at) {
    // Cancelling first keeps at most one wake armed, however often steps call this. It also means
    // that an absent engine or an empty schedule leaves none.
    cancelTimer(scheduledWake_);
    if (!engine_) {
        return;
    }
    std::optional<Instant> next;
    withOpenRows([&](ActionQueueRows::Open& rows) { next = rows.nextScheduledActionDate(); });
    if (!next) {
        return;
    }
    // A date already past gives 0, and three days ahead gives 86'400 s, after which the callback
    // re-arms for the rest. Rounding up below keeps the timer from firing before the action is
    // due: 1.2341 s becomes 1235 ms.
    const double delay =
        std::clamp(next->secondsSince1970 - at.secondsSince1970, 0.0, kLongestWakeSeconds);
    const auto milliseconds =
        std::chrono::milliseconds(static_cast<qint64>(std::ceil(delay * 1000)));
    scheduledWake_ = after(milliseconds, [this] {
        scheduledWake_.reset();
        drainEngine();
        publishNow();
        rescheduleNow(now());
    });
}

void ActionQueue::publishDrainAndReschedule() {
    publishNow();
    drainEngine();
    rescheduleNow(now());
}

void ActionQueue::drainEngine() {
    if (!engine_) {
        return;
    }
    if (options_.drain) {
        options_.drain(*engine_);
    } else {
        engine_->drain();
    }
}

void ActionQueue::startFailureAgeMonitor() {
    // Both `setEngineNow` and `cleanUpNow` call this; a monitor already running keeps its own pace
    // instead of being restarted or doubled.
    if (failureAgeMonitor_) {
        return;
    }
    failureAgeMonitor_ = after(kFailureAgeInterval, [this] {
        // Cleared before re-arming, or the guard above would return and the daily chain would stop
        // after one round.
        failureAgeMonitor_.reset();
        QList<corvanta_core::ActionQueueEntry> failed;
        withOpenRows([&](ActionQueueRows::Open& rows) { failed = rows.failedUserActions(); });
        announcer_.announceExpiringFailures(failed, now(), accountScope_);
        startFailureAgeMonitor();
    });
}

void ActionQueue::resetScopeNow() {
    cancelTimer(scheduledWake_);
    cancelTimer(failureAgeMonitor_);
    // Needs the old scope, so it runs before the name is replaced. The engine is kept, and polls
    // of callers still waiting go on.
    announcer_.forgetScope(accountScope_);
    accountScope_ = QStringLiteral("none");
}

// One poll. A caller that cancels its future stops the polling at the next check. The limit is
// tested before the rows are read: a 600 ms wait checks at about 0, 250, 500 and 750 ms, and the
// last answers `timedOut` without a lookup. Time comes from `steadyNow`, the clock the deadline
// was built on, so an injected clock governs both.
void ActionQueue::checkDurable(const std::shared_ptr<DurableWait>& wait) {
    if (wait->promise.isCanceled() ||
        (!wait->deadline.isForever() && steadyNow() >= wait->deadline.deadlineNSecs())) {
        wait->promise.addResult(DurableActionOutcome::timedOut());
        wait->promise.finish();
        return;
    }
    // This value survives when no database is open. It matches none of the outcomes below, so the
    // wait goes on polling until a database opens or time runs out.
    DurableActionQueueLookup lookup = DurableActionQueueLookup::unavailable();
    std::optional<DurableActionOutcome> outcome;
    withOpenRows([&](ActionQueueRows::Open& rows) {
        lookup = rows.lookupAction(wait->id);
        if (lookup.kind() == DurableActionQueueLookup::Kind::present &&
            lookup.state()->status == ActionStatus::failed) {
            outcome = DurableActionOutcome::failed(rows.actionLastError(wait->id));
        }
    });
    // A row that is gone counts as completed, so an id that was never stored gives `completed` as
    // well.
    if (lookup.kind() == DurableActionQueueLookup::Kind::absent ||
        (lookup.kind() == DurableActionQueueLookup::Kind::present &&
         lookup.state()->status == ActionStatus::completed)) {
        outcome = DurableActionOutcome::completed();
    }
    if (outcome) {
        wait->promise.addResult(*outcome);
        wait->promise.finish();
        return;
    }
    after(kActionQueuePollInterval, [this, wait] { checkDurable(wait); });
}

void ActionQueue::checkDrain(const std::shared_ptr<DrainWait>& wait) {
    qint64 pending = 0;
    // The order matters: a closed database or an empty lane ends the wait before a check is used
    // up. With 4 checks and work still pending, the looks come at about 0, 250, 500 and 750 ms and
    // the fourth finishes. The future does not tell whether the lane settled or the checks ran
    // out.
    if (!withOpenRows(
            [&](ActionQueueRows::Open& rows) { pending = rows.pendingUserActionCount(); }) ||
        pending <= 0 || --wait->checksLeft <= 0) {
        wait->promise.finish();
        return;
    }
    after(kActionQueuePollInterval, [this, wait] { checkDrain(wait); });
}

// ---- support ------------------------------------------------------------------------------------

bool ActionQueue::withOpenRows(const std::function<void(ActionQueueRows::Open&)>& block) {
    // Callers capture locals by reference and read them right after this returns, so the block has
    // to run within the call, not later.
    return rows_ != nullptr && rows_->withOpenRows(block);
}

Instant ActionQueue::now() const {
    if (options_.now) {
        return options_.now();
    }
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

qint64 ActionQueue::steadyNow() const {
    return options_.steadyNanoseconds ? options_.steadyNanoseconds()
                                      : QDeadlineTimer::current().deadlineNSecs();
}

void ActionQueue::log(const QString& line) const {
    if (options_.log) {
        options_.log(kActionQueueTag + line);
    } else {
        qCInfo(lcActionQueue).noquote() << kActionQueueTag + line;
    }
}

Scheduler::Handle ActionQueue::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    // The callback needs a handle that exists only once `after` has returned, so both share this
    // cell; 0 is a placeholder until then.
    auto handle = std::make_shared<Scheduler::Handle>(0);
    *handle = scheduler_->after(delay, [this, handle, fn = std::move(fn)] {
        // Forgotten before `fn` runs, since `fn` often arms the next timer; `timers_` thus lists
        // just those still to fire, which is what the destructor cancels.
        timers_.remove(*handle);
        fn();
    });
    timers_.insert(*handle);
    return *handle;
}

// Does nothing for an empty handle. Otherwise it clears the scheduler's timer, the entry in
// `timers_` and the caller's optional together, so that an engaged optional means an armed timer.
void ActionQueue::cancelTimer(std::optional<Scheduler::Handle>& handle) {
    if (!handle) {
        return;
    }
    scheduler_->cancel(*handle);
    timers_.remove(*handle);
    handle.reset();
}

}  // namespace corvanta::desktop

#include "moc_action_queue.cpp"
