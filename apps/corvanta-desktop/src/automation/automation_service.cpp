/*
 * Drives automation passes over the open account's storage and publishes the resulting rule, run
 * and pause state. Triggers (the start-up delay, debounced message changes, follow-ups, the safety
 * timer and direct calls) lead to runPassTask, which plans, dispatches the planned runs one after
 * another and ends in finishPass. Storage work goes through onStorage onto the queue, and the
 * coroutine resumes with nested optionals that say whether the block ran. Because an account can
 * change during any await, code captures generation_ or cycle_ beforehand and compares it
 * afterwards. adoptStorage must run before either the generation or the session token is read.
 */
#include "automation/automation_service.hpp"

#include <qcoro/qcorofuture.h>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <algorithm>
#include <utility>

#include "automation/automation_rule_document.hpp"
#include "corvanta/automation_ledger.hpp"
#include "corvanta/automation_passes.hpp"
#include "corvanta/automation_rules.hpp"
#include "data/change_names.hpp"
#include "data/deliver_when_done.hpp"
#include "live/queued_observer.hpp"
#include "models/uuid_text.hpp"
#include "notifications/snooze.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

QString freshToken() {
    return uuidLower(QUuid::createUuid());
}

QString errorText(const core::CoreStorageError& error) {
    return QString::fromStdString(error.display());
}

// The rule lists a refresh reads, in one block.
struct LoadedState {
    std::vector<core::AutomationRule> rules;
    std::vector<core::AutomationRun> runs;
    std::vector<core::AutomationRuleStatus> statuses;
    bool paused = false;
};

// Reads everything into one block on the storage queue, so a refresh publishes either all four
// results or none. The first failing read ends the load with its error.
core::StorageResult<LoadedState> loadState(const core::StorageHandle& s) {
    LoadedState out;
    auto rules = s.list_automation_rules();
    if (!rules) {
        return std::unexpected(rules.error());
    }
    auto runs = s.list_automation_runs(50);
    if (!runs) {
        return std::unexpected(runs.error());
    }
    auto statuses = core::automation_rule_statuses(s);
    if (!statuses) {
        return std::unexpected(statuses.error());
    }
    auto paused = s.get_automation_state("global_paused");
    if (!paused) {
        return std::unexpected(paused.error());
    }
    out.rules = std::move(*rules);
    out.runs = std::move(*runs);
    out.statuses = std::move(*statuses);
    // A key that was never written counts as not paused; only the exact text "true" pauses.
    out.paused = paused->has_value() && **paused == "true";
    return out;
}

}  // namespace

std::shared_ptr<AutomationService> AutomationService::create(AutomationServiceOptions options) {
    return std::shared_ptr<AutomationService>(new AutomationService(std::move(options)));
}

AutomationService::AutomationService(AutomationServiceOptions options)
    : options_(std::move(options)),
      queue_(std::make_unique<AutomationStorageQueue>(
          QStringLiteral("app.corvanta.automation.storage"))),
      backoff_(options_.followUpDelay) {}

// Follow-up and start-up callbacks have no stored handle to cancel here. They hold a QPointer
// instead and do nothing once the service is gone.
AutomationService::~AutomationService() {
    if (messageChanges_ && options_.changes != nullptr) {
        options_.changes->remove(*messageChanges_);
    }
    if (options_.scheduler != nullptr) {
        for (const auto& handle : {debouncedPass_, safetyTimer_}) {
            if (handle) {
                options_.scheduler->cancel(*handle);
            }
        }
    }
    // Destroys the queue while the remaining members are still alive, rather than leaving it to
    // member destruction, which would take the lists declared after it first.
    queue_.reset();
}

AutomationService::Storage AutomationService::currentStorage() const {
    return options_.targets ? options_.targets->currentStorage() : nullptr;
}

void AutomationService::log(const QString& line) const {
    if (options_.log) {
        options_.log(line);
    }
}

// Owner comparison also works on expired pointers. A control block stays allocated while a weak
// reference to it exists, so a new handle that lands at a freed handle's address is still told
// apart.
bool AutomationService::sameStorage(const std::weak_ptr<core::StorageHandle>& a,
                                    const std::weak_ptr<core::StorageHandle>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

bool AutomationService::isCurrent(const std::weak_ptr<core::StorageHandle>& s) const {
    const Storage current = currentStorage();
    return current != nullptr && sameStorage(current, s);
}

void AutomationService::publish() {
    emit stateChanged();
}

void AutomationService::clearPublishedLists() {
    rules_.clear();
    runs_.clear();
    needsUpdate_.clear();
    invalidSnooze_.clear();
    paused_ = false;
}

// ---- binding ------------------------------------------------------------------------------

void AutomationService::writeSessionFence(const QString& token,
                                          std::weak_ptr<core::StorageHandle> to) {
    const QPointer<AutomationService> self(this);
    auto future =
        onStorage(std::move(to), [token = token.toStdString()](const core::StorageHandle& s) {
            return s.set_automation_state("active_session_token", token);
        });
    thenOn(this, future, [self](const std::optional<std::optional<core::StorageResult<>>>& done) {
        // Three layers are peeled off: the outer optional is empty if the block was dropped, the
        // inner one if the handle was gone, and the last holds the storage result. Only a real
        // storage error is logged.
        if (self && done && *done && !**done) {
            self->log(QStringLiteral("[AutomationService] session fence update failed: ") +
                      errorText((**done).error()));
        }
    });
}

// Binds to a handle, and does nothing if it is null or already bound, so callers may call it
// before each operation. Binding to another handle moves the generation, which makes results still
// on their way for the old account get dropped.
void AutomationService::adoptStorage(const Storage& storage) {
    if (storage == nullptr || (bound_ && sameStorage(activeCore_, storage))) {
        return;
    }
    if (bound_) {
        // The old account gets a token nobody keeps, so the stored value no longer equals the one
        // that runs planned under the old binding carry.
        writeSessionFence(freshToken(), activeCore_);
    }
    const QString token = freshToken();
    writeSessionFence(token, storage);
    activeCore_ = storage;
    bound_ = true;
    sessionToken_ = token;
    ++generation_;
    clearPublishedLists();
    // Emitted only after handle, token, generation and lists all agree, since directly connected
    // listeners run inside this call and may read them.
    publish();
}

void AutomationService::reset() {
    // The cycle moves only here, while the generation also moves when another account is adopted.
    // Timers compare the cycle, so they survive an account change but not a reset.
    ++cycle_;
    if (options_.scheduler != nullptr) {
        for (auto* handle : {&debouncedPass_, &safetyTimer_}) {
            if (*handle) {
                options_.scheduler->cancel(**handle);
            }
            handle->reset();
        }
    }
    if (messageChanges_ && options_.changes != nullptr) {
        options_.changes->remove(*messageChanges_);
    }
    messageChanges_.reset();
    started_ = false;
    // What waits on the queue never runs: nothing of this account is left to hold a reset or a
    // wipe. The fence write below still goes out while the handle lives.
    queue_->cancelPending();
    if (bound_) {
        writeSessionFence(freshToken(), activeCore_);
    }
    activeCore_.reset();
    bound_ = false;
    sessionToken_.clear();
    ++generation_;
    clearPublishedLists();
    // A pass still suspended will find the cycle changed in finishPass and leave the latch alone,
    // so the latch has to be released here or no later pass could start.
    running_ = false;
    latch_ = {};
    backoff_ = options_.followUpDelay;
    publish();
}

// ---- refresh ------------------------------------------------------------------------------

QCoro::Task<> AutomationService::refreshState(Storage expected) {
    std::weak_ptr<core::StorageHandle> weak;
    {
        // No strong reference outlives this block: the awaits below hold the handle weakly.
        const Storage s = currentStorage();
        // Empties the parameter as well, because it lives in the coroutine frame and would
        // otherwise keep the account's handle open across the await.
        const Storage wanted = std::exchange(expected, nullptr);
        if (s == nullptr || (wanted != nullptr && s != wanted)) {
            co_return;
        }
        adoptStorage(s);
        weak = s;
    }
    // Must follow adoptStorage, which may have just moved the generation; an earlier value would
    // make this refresh discard its own result.
    const std::uint64_t g = generation_;
    const QPointer<AutomationService> self(this);
    auto future = onStorage(weak, [](const core::StorageHandle& h) { return loadState(h); });
    const auto loaded = co_await future;
    if (!self || !loaded || !*loaded) {
        co_return;
    }
    const auto& state = **loaded;
    if (!state) {
        log(QStringLiteral("[AutomationService] refresh failed: ") + errorText(state.error()));
        co_return;
    }
    // The generation catches a rebinding or reset of the service; isCurrent also catches an
    // account that changed in the targets before the service has adopted it.
    if (generation_ != g || !isCurrent(weak)) {
        co_return;
    }
    rules_ = state->rules;
    runs_ = state->runs;
    needsUpdate_.clear();
    for (const auto& status : state->statuses) {
        if (status.needs_app_update) {
            needsUpdate_.insert(QString::fromStdString(status.rule_id));
        }
    }
    invalidSnooze_.clear();
    for (const auto& rule : rules_) {
        // Applies the same preset test as dispatch, so the rules marked here are those whose runs
        // dispatch skips for lack of a preset.
        if (rule.action == "snooze" &&
            !AutomationSnoozeParams(QString::fromStdString(rule.action_params)).preset()) {
            invalidSnooze_.insert(QString::fromStdString(rule.id));
        }
    }
    paused_ = state->paused;
    publish();
}

// ---- triggers -----------------------------------------------------------------------------

void AutomationService::start() {
    const Storage s = currentStorage();
    if (s == nullptr) {
        return;
    }
    // Comes before the started check, so a second call can still bind to a newly opened account
    // without setting up the triggers twice.
    adoptStorage(s);
    if (started_) {
        return;
    }
    started_ = true;
    const std::uint64_t g = generation_;
    if (options_.changes != nullptr) {
        messageChanges_ =
            observeQueued(*options_.changes, changes::messagesUpdated, this,
                          [this](const ChangeNotification&) { scheduleDebouncedPass(); });
    }
    // The coroutine goes on after its task object is discarded; the generation and self checks
    // inside it end it when it is no longer wanted.
    QCoro::Task<> task = startupTask(s, g);
    (void)task;
    armSafetyTimer();
}

// Repairs snooze wake-ups, refreshes the lists, then waits out the start-up delay before the first
// forced pass, which is followed by a refresh and ledger pruning. Each await is followed by a
// check that the service still exists.
QCoro::Task<> AutomationService::startupTask(std::weak_ptr<core::StorageHandle> storage,
                                             std::uint64_t generation) {
    const QPointer<AutomationService> self(this);
    co_await repairSnoozeWakes(storage, generation);
    if (!self || generation_ != generation) {
        co_return;
    }
    co_await refreshState();
    if (!self || generation_ != generation || options_.scheduler == nullptr) {
        co_return;
    }
    const std::uint64_t cycle = cycle_;
    options_.scheduler->after(options_.startupDelay, [self, generation, cycle] {
        if (!self || self->generation_ != generation || self->cycle_ != cycle) {
            return;
        }
        // The service is passed as a parameter, not captured: parameters are copied into the
        // coroutine frame, while captures belong to the lambda object, which is gone once this
        // statement ends.
        QCoro::Task<> task = [](QPointer<AutomationService> svc) -> QCoro::Task<> {
            co_await svc->runPassTask(true);
            if (!svc) {
                co_return;
            }
            co_await svc->refreshState();
            if (!svc) {
                co_return;
            }
            co_await svc->pruneLedger();
        }(self);
        (void)task;
    });
}

void AutomationService::armSafetyTimer() {
    if (options_.scheduler == nullptr) {
        return;
    }
    const QPointer<AutomationService> self(this);
    const std::uint64_t cycle = cycle_;
    safetyTimer_ = options_.scheduler->after(options_.safetyInterval, [self, cycle] {
        if (!self || self->cycle_ != cycle) {
            return;
        }
        // Re-arming before the pass keeps the interval independent of how long the pass takes, and
        // leaves safetyTimer_ holding the handle that reset must cancel.
        self->armSafetyTimer();
        QCoro::Task<> task = self->runSafetyPass();
        (void)task;
    });
}

// Each call restarts the wait, so a burst of changes gives one pass after the last of them. With
// the default 2000 ms, changes at 0 s and 1.5 s lead to a single pass at 3.5 s.
void AutomationService::scheduleDebouncedPass() {
    if (options_.scheduler == nullptr) {
        return;
    }
    if (debouncedPass_) {
        options_.scheduler->cancel(*debouncedPass_);
    }
    const QPointer<AutomationService> self(this);
    debouncedPass_ = options_.scheduler->after(options_.debounce, [self] {
        if (!self) {
            return;
        }
        // The timer has fired, so its handle is forgotten; the next change then has nothing to
        // cancel.
        self->debouncedPass_.reset();
        QCoro::Task<int> task = self->runPassTask(false);
        (void)task;
    });
}

void AutomationService::scheduleFollowUp(std::chrono::milliseconds delay) {
    if (options_.scheduler == nullptr) {
        return;
    }
    const QPointer<AutomationService> self(this);
    const std::uint64_t cycle = cycle_;
    // The handle is not kept, so reset cannot cancel this timer; the cycle comparison in the
    // callback takes the place of cancelling.
    options_.scheduler->after(delay, [self, cycle] {
        if (!self || self->cycle_ != cycle) {
            return;
        }
        QCoro::Task<int> task = self->runPassTask(true);
        (void)task;
    });
}

QCoro::Task<> AutomationService::runSafetyPass() {
    const QPointer<AutomationService> self(this);
    // Returns at once with 0 if another pass holds the latch, so the pruning below may be queued
    // while that pass is still going.
    co_await runPassTask(true);
    if (!self) {
        co_return;
    }
    // The temporary strong handle is released at the end of this statement. An expired weak
    // pointer here covers both no open account and a handle already gone.
    const std::weak_ptr<core::StorageHandle> weak = currentStorage();
    if (weak.expired()) {
        co_return;
    }
    const double at = now().secondsSince1970;
    auto future =
        onStorage(weak, [at](const core::StorageHandle& h) { return h.prune_triage_events(at); });
    co_await future;
}

QCoro::Task<> AutomationService::pruneLedger() {
    const std::weak_ptr<core::StorageHandle> weak = currentStorage();
    if (weak.expired()) {
        co_return;
    }
    const double at = now().secondsSince1970;
    auto future = onStorage(
        weak, [at](const core::StorageHandle& h) { return core::prune_automation_ledger(h, at); });
    co_await future;
}

// ---- the pass -----------------------------------------------------------------------------

QCoro::Task<int> AutomationService::runPassTask(bool force, Storage expected) {
    std::weak_ptr<core::StorageHandle> weak;
    {
        const Storage s = currentStorage();
        const Storage wanted = std::exchange(expected, nullptr);
        if (s == nullptr || (wanted != nullptr && s != wanted)) {
            co_return 0;
        }
        // Any number of triggers during a pass collapse into one rerun, forced if at least one of
        // them was. Triggers with force false, true, false leave a single forced rerun. The
        // `expected` handle is not remembered, so the rerun works on whichever account is open
        // then.
        if (latch_.isRunning) {
            latch_.hasPendingTrigger = true;
            latch_.pendingForce = latch_.pendingForce || force;
            co_return 0;
        }
        // Taken before passStarted and adoptStorage, both of which can run outside code
        // synchronously; a pass requested from there is then recorded instead of starting inside
        // this one.
        latch_.isRunning = true;
        if (options_.passStarted) {
            options_.passStarted(force);
        }
        adoptStorage(s);
        weak = s;
    }
    // Generation and token are read together after binding, so each dispatch below carries the
    // token of the account the plan was made for.
    const std::uint64_t g = generation_;
    const QString k = sessionToken_;
    running_ = true;
    publish();
    // One instant serves the plan and all of its dispatches, however long the pass takes.
    const double n = now().secondsSince1970;
    const QPointer<AutomationService> self(this);
    // Every way out of the pass goes through here once.
    const std::uint64_t cycle = cycle_;
    // From here on the latch is held, so each exit with a living service must go through this; a
    // plain return would leave later triggers waiting for a pass that never ends.
    const auto finish = [self, cycle](int handled) {
        if (self) {
            self->finishPass(cycle);
        }
        return handled;
    };

    auto planned = onStorage(weak, [n, force](const core::StorageHandle& h) {
        return core::automation_plan(h, n, force);
    });
    const auto plan = co_await planned;
    if (!self) {
        co_return 0;
    }
    // An account change, a dropped block and a vanished handle all end the pass quietly; only a
    // storage error is logged.
    if (generation_ != g || !plan || !*plan) {
        co_return finish(0);
    }
    if (!**plan) {
        log(QStringLiteral("[AutomationService] planning failed: ") + errorText((**plan).error()));
        co_return finish(0);
    }
    // Refers into `plan`, which stays in the coroutine frame, so the runs remain valid across the
    // awaits in the loop.
    const core::AutomationPlan& result = ***plan;
    // Nothing left to do: the observed mark is acknowledged and no follow-up is scheduled, which
    // ends the chain of passes. A plan with runs skips the acknowledgement and schedules another
    // pass instead.
    if (result.runs.empty()) {
        const double observed = result.observed_created_at;
        auto acknowledged = onStorage(weak, [observed](const core::StorageHandle& h) {
            return core::acknowledge_automation_pass(h, observed);
        });
        const auto ack = co_await acknowledged;
        if (!self) {
            co_return 0;
        }
        if (ack && *ack && !**ack) {
            log(QStringLiteral("[AutomationService] pass acknowledgement failed: ") +
                errorText((**ack).error()));
        }
        if (generation_ == g) {
            backoff_ = options_.followUpDelay;
        }
        co_return finish(0);
    }
    int handled = 0;
    for (const core::PlannedRun& run : result.runs) {
        // Runs go one at a time. A failed one counts 0 and does not stop those after it.
        const int count = co_await dispatch(run, weak, k, g, n);
        if (!self) {
            co_return 0;
        }
        handled += count;
    }
    // The account changed during the dispatches, so no refresh or follow-up is made for it, but
    // the latch is still released.
    if (generation_ != g) {
        co_return finish(handled);
    }
    if (handled >= 1) {
        log(QStringLiteral("[AutomationService] handled %1 message(s)").arg(handled));
        co_await refreshState();
        if (!self) {
            co_return 0;
        }
    }
    // Checked again because the refresh above is another await during which the account may have
    // changed.
    if (generation_ == g) {
        // A pass that handled something goes on a second later; one that handled nothing (a
        // broken rule, a failing dispatch) waits longer each time.
        if (handled >= 1) {
            backoff_ = options_.followUpDelay;
            scheduleFollowUp(backoff_);
        } else {
            scheduleFollowUp(backoff_);
            // Doubled after scheduling, so the current step is used first. With the defaults,
            // fruitless passes wait 1 s, 2 s, 4 s and so on to 512 s, then 900 s, since 1024 s
            // exceeds the maximum.
            backoff_ = std::min(backoff_ * 2, options_.maximumBackoff);
        }
    }
    co_return finish(handled);
}

void AutomationService::finishPass(std::uint64_t cycle) {
    // A reset since the pass began has already let go of the latch; a pass of the new cycle
    // may hold it now.
    if (cycle != cycle_) {
        return;
    }
    running_ = false;
    latch_.isRunning = false;
    publish();
    if (latch_.hasPendingTrigger) {
        const bool force = latch_.pendingForce;
        // Both flags are cleared before the rerun is posted, so triggers arriving during the rerun
        // are recorded afresh.
        latch_.hasPendingTrigger = false;
        latch_.pendingForce = false;
        const QPointer<AutomationService> self(this);
        // Queued so that the rerun starts from the event loop, after the finishing coroutine has
        // returned, and not nested inside it.
        QMetaObject::invokeMethod(
            this,
            [self, force] {
                if (self) {
                    QCoro::Task<int> task = self->runPassTask(force);
                    (void)task;
                }
            },
            Qt::QueuedConnection);
    }
}

// Carries out one planned run and gives the messages it handled, or 0 for a skipped, failed or
// outdated one. Arguments are taken by value because the coroutine outlives the statement that
// called it.
QCoro::Task<int> AutomationService::dispatch(core::PlannedRun run,
                                             std::weak_ptr<core::StorageHandle> storage,
                                             QString token, std::uint64_t generation, double now) {
    // Stops the remaining runs of a plan once an earlier dispatch's await has let the account
    // change.
    if (generation_ != generation) {
        co_return 0;
    }
    std::optional<Instant> until;
    if (run.action == "snooze") {
        const auto preset =
            AutomationSnoozeParams(QString::fromStdString(run.action_params)).preset();
        if (preset) {
            const Calendar calendar = options_.calendar ? options_.calendar() : Calendar::current();
            until = snoozeWakeDate(*preset, options_.now(), calendar);
        }
        // Without a wake time the run is skipped before it reaches storage, so nothing is written
        // for it.
        if (!until) {
            log(QStringLiteral("[AutomationService] invalid snooze parameters; skipped"));
            co_return 0;
        }
    }
    const QPointer<AutomationService> self(this);
    std::optional<double> snoozedUntil;
    if (until) {
        snoozedUntil = until->secondsSince1970;
    }
    auto dispatched =
        onStorage(storage, [run = std::move(run), snoozedUntil, now,
                            token = token.toStdString()](const core::StorageHandle& h) {
            return h.dispatch_automation_run(run, snoozedUntil, now, token);
        });
    const auto receipt = co_await dispatched;
    if (!self || !receipt || !*receipt) {
        co_return 0;
    }
    if (!**receipt) {
        log(QStringLiteral("[AutomationService] durable dispatch failed and rolled back: ") +
            errorText((**receipt).error()));
        co_return 0;
    }
    // The write may already have gone through in the old account's storage; it is just not counted
    // or followed up in the new one.
    if (generation_ != generation) {
        co_return 0;
    }
    const core::AutomationDispatchReceipt& r = ***receipt;
    switch (classifyReceipt(r)) {
        case ReceiptKind::nothingChanged:
            co_return 0;
        case ReceiptKind::withoutLedgerRun:
            log(QStringLiteral(
                "[AutomationService] durable dispatch returned effects without a ledger run"));
            co_return 0;
        case ReceiptKind::handled:
            break;
    }
    const int handled = static_cast<int>(r.successful_ids.size());
    // Wakes the action queue only if the dispatch produced provider actions, and waits for it
    // before any snooze repair.
    if (!r.provider_action_ids.empty() && options_.targets) {
        auto woken = options_.targets->wakeActionQueue(options_.now());
        co_await woken;
        if (!self || generation_ != generation) {
            co_return 0;
        }
    }
    if (until) {
        // The wake times are already stored by the dispatch; this lets the repair bring the
        // wake-ups in line with them.
        co_await repairSnoozeWakes(storage, generation);
        if (!self || generation_ != generation) {
            co_return 0;
        }
    }
    co_return handled;
}

// Successful ids are tested first, so a receipt without any counts as unchanged even if it names a
// run. Three ids with a run id count as handled, giving 3; the same ids without one are logged and
// give 0.
AutomationService::ReceiptKind AutomationService::classifyReceipt(
    const core::AutomationDispatchReceipt& receipt) {
    if (receipt.successful_ids.empty()) {
        return ReceiptKind::nothingChanged;
    }
    return receipt.run_id ? ReceiptKind::handled : ReceiptKind::withoutLedgerRun;
}

// ---- the sender rules' view ---------------------------------------------------------------

QFuture<void> AutomationService::onAutomationQueue(std::function<void()> work) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // The continuation ignores whether the block ran, so the returned future finishing does not
    // prove that `work` was carried out.
    queue_->run([work = std::move(work)] { work(); })
        .then([promise](const std::optional<std::monostate>&) { promise->finish(); });
    return future;
}

QFuture<void> AutomationService::refresh(const Storage& expected) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QCoro::Task<> task = [](QPointer<AutomationService> svc, Storage wanted,
                            std::shared_ptr<QPromise<void>> done) -> QCoro::Task<> {
        if (svc) {
            co_await svc->refreshState(std::move(wanted));
        }
        // Reached on each path, including a refresh that returned early, so the caller's future
        // finishes whether or not the lists changed.
        done->finish();
    }(this, expected, promise);
    (void)task;
    return future;
}

// Starts the pass without waiting for it; callers learn of progress through stateChanged.
void AutomationService::runPass(bool force, const Storage& expected) {
    QCoro::Task<int> task = runPassTask(force, expected);
    (void)task;
}

}  // namespace corvanta::desktop

#include "moc_automation_service.cpp"
