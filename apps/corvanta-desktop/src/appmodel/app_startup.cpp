// The start-up flow of the application model: the timed pipeline and its step runner, the
// retry routine of the start-up cloud calls, the onboarding and encryption gates, the ready
// phase with its background tasks and the sign-in and sign-out handlers.

#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QEvent>
#include <QPromise>
#include <QSettings>
#include <cmath>

#include "appmodel/app_data_model.hpp"
#include "data/change_names.hpp"
#include "live/queued_observer.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// The one level at which the gates open and the account is fetched. The level "account" is a stage
// short of it and leads back to sign-in.
const QString kStartupAuthDevice = QStringLiteral("device");

// A start-up service as the step runners take it; none (a skipped step) without services.
template <class R, class... A>
std::function<R(A...)> stepOf(StartupServices* services, R (StartupServices::*method)(A...)) {
    // An empty function tests false, and the step runners take that as nothing to run. A filled
    // one keeps the bare pointer, so the services must outlive it.
    if (services == nullptr) {
        return {};
    }
    return [services, method](A... args) { return (services->*method)(std::move(args)...); };
}

// These overloads give each error type one spelling, so the step runners and withRetry() can log
// it without knowing the type.
QString startupErrorText(const QString& e) {
    return e;
}
QString startupErrorText(const cloud::APIError& e) {
    return e.description();
}
QString startupErrorText(const EncryptionBootstrapError& e) {
    return e.description();
}

// Cloud errors that a retry cannot mend.
bool startupErrorIsPermanent(const cloud::APIError& e) {
    using K = cloud::APIErrorKind;
    // A kind that is not listed counts as passing and is tried again, so a new permanent kind has
    // to be added here. With notFound on the first of three attempts, withRetry() stops after that
    // one.
    switch (e.kind) {
        case K::clientError:
        case K::decodingError:
        case K::invalidURL:
        case K::unauthorized:
        case K::notFound:
            return true;
        default:
            return false;
    }
}

// Stands in for a missing operation, so that the plain step runner always has a task to await.
QCoro::Task<> startupSkip() {
    co_return;
}

}  // namespace

// One running retry routine: its waits end early once it is cancelled.
struct AppDataModel::RetryRun {
    // Stays set once raised. A routine that is inside its operation and not waiting learns of the
    // cancellation from this flag at its next wait.
    bool cancelled = false;
    // Holds a value only while a timer is pending, so a timer that has fired is not cancelled
    // afterwards.
    std::optional<Scheduler::Handle> wait;
    // Whichever comes first, the timer or the cancellation, takes the promise out, so it is
    // finished only once.
    std::shared_ptr<QPromise<bool>> promise;
};

// Only differences between two readings mean anything. The clock is steady, so a change of the
// system time cannot distort a step's duration.
std::chrono::nanoseconds AppDataModel::monotonicNow() const {
    if (env_.monotonicClock) {
        return env_.monotonicClock();
    }
    return std::chrono::steady_clock::now().time_since_epoch();
}

qint64 AppDataModel::elapsedMs(std::chrono::nanoseconds since) const {
    // Whole milliseconds, truncated.
    return std::chrono::duration_cast<std::chrono::milliseconds>(monotonicNow() - since).count();
}

QString AppDataModel::authLevel() const {
    // Without services the level matches neither "device" nor "account", so the gates stay closed
    // and the pipeline takes the sign-in branch.
    return env_.startup != nullptr ? env_.startup->authLevel() : QStringLiteral("anonymous");
}

// The answer can change during an await, for instance by a sign-out, so the gate routines ask at
// their start and again after waiting.
bool AppDataModel::gatesMayRun() const {
    return !isLoggingOut_ && authLevel() == kStartupAuthDevice;
}

void AppDataModel::setAccount(std::optional<Account> account) {
    account_ = std::move(account);
    emit accountChanged();
}

// ---- observers

void AppDataModel::registerNotificationObservers() {
    ChangeCenter& center =
        env_.changeCenter != nullptr ? *env_.changeCenter : ChangeCenter::shared();
    // Each handler runs on the model's thread.
    const auto hop = [this, &center](const QString& name, std::function<void()> handler) {
        notificationObservers_.push_back(observeQueued(
            center, name, this,
            [handler = std::move(handler)](const ChangeNotification&) { handler(); }));
    };
    // The list is emptied first, so calling this again replaces the handlers and does not add a
    // second set.
    notificationObservers_.clear();
    hop(changes::loggedIn, [this] {
        // A QCoro task starts at once and runs on after its handle is gone, so dropping the handle
        // neither stops it nor waits for it.
        QCoro::Task<> task = handleLoggedIn();
        (void)task;
    });
    hop(changes::loggedOut, [this] { handleLoggedOut(); });
    hop(changes::connectionsUpdated, [this] {
        // A change of connections can move the wizard on, but outside onboarding it must not bring
        // the wizard up again.
        if (startupState_.kind() == StartupState::Kind::onboarding) {
            QCoro::Task<> task = runOnboardingWizard();
            (void)task;
        }
    });
    hop(changes::channelsUpdated, [this] { channelsChangedDuringOnboarding(); });
    hop(changes::aiReadinessRecovered, [this] {
        if (env_.startup != nullptr) {
            env_.startup->enqueuePendingEnrichment();
        }
    });
}

void AppDataModel::channelsChangedDuringOnboarding() {
    const StartupState& state = startupState_;
    // Narrower than the handler for connections: channels only matter at the welcome and
    // add-connection steps, and at other steps a change leaves the wizard where it is.
    if (state.kind() == StartupState::Kind::onboarding &&
        (state.onboardingStep() == OnboardingStep::addConnection ||
         state.onboardingStep() == OnboardingStep::welcome)) {
        QCoro::Task<> task = runOnboardingWizard();
        (void)task;
    }
}

// ---- step runner

std::function<void()> AppDataModel::startWatchdog(const QString& label) {
    // Logs that a step is still running, again and again until the returned function is called.
    // This record is shared by the timer callbacks and that function, both of which outlive this
    // call.
    struct Watch {
        bool stopped = false;
        std::optional<Scheduler::Handle> handle;
        // The time the next line reports: 3, then 6, then 9. It is counted and not measured, so it
        // matches real time only while kStepWatchdogInterval is the same three seconds.
        int seconds = 3;
    };
    auto watch = std::make_shared<Watch>();
    Scheduler* scheduler = env_.scheduler;
    // Callers get a function that does nothing, so they can stop the watchdog without asking
    // whether one was started.
    if (scheduler == nullptr) {
        return [] {};
    }
    auto logLine = env_.log;
    // The function arms itself again through a weak pointer to itself; a strong one would be a
    // cycle that is never freed. The returned stop function holds the strong reference that keeps
    // the chain going.
    auto arm = std::make_shared<std::function<void()>>();
    const std::weak_ptr<const bool> live = pipelineLive_;
    *arm = [watch, scheduler, label, logLine, live, weakArm = std::weak_ptr(arm)] {
        watch->handle =
            scheduler->after(kStepWatchdogInterval, [watch, label, logLine, live, weakArm] {
                // A callback can still come after the step ended or while the application quits;
                // it must then neither log nor arm another timer.
                if (watch->stopped || live.expired()) {
                    return;
                }
                if (logLine) {
                    logLine(QStringLiteral("[Startup] ⏳ %1 — still running (%2s)")
                                .arg(label)
                                .arg(watch->seconds));
                }
                watch->seconds += 3;
                if (auto again = weakArm.lock(); again && !watch->stopped) {
                    (*again)();
                }
            });
    };
    (*arm)();
    return [watch, scheduler, arm] {
        // The flag goes up before the timer is cancelled, so a callback that runs regardless does
        // nothing and does not start the chain again.
        watch->stopped = true;
        if (watch->handle) {
            scheduler->cancel(*watch->handle);
        }
    };
}

void AppDataModel::finishStep(const QString& label, std::chrono::nanoseconds started,
                              const std::optional<QString>& error) {
    // With an error the line is a failure and the slow mark is left out. Otherwise a step is
    // marked slow only above kSlowStepMs; one that takes exactly that long is not.
    const qint64 ms = elapsedMs(started);
    if (error) {
        log(QStringLiteral("[Startup] ✗ %1 (%2ms): %3").arg(label).arg(ms).arg(*error));
        return;
    }
    log(QStringLiteral("[Startup] ✓ %1 (%2ms)").arg(label).arg(ms) +
        (ms > kSlowStepMs ? QStringLiteral(" ⚠️ slow") : QString()));
}

// For operations that report no result: whatever they do inside, the step is logged as done, and
// so is a missing operation.
QCoro::Task<> AppDataModel::runStartupStep(QString label,
                                           std::function<QCoro::Task<>()> operation) {
    const auto started = monotonicNow();
    log(QStringLiteral("[Startup] ▶ ") + label);
    const std::function<void()> stopWatchdog = startWatchdog(label);
    // Taken before the await because the model may be gone after it. Once this has expired no
    // member may be touched, which is why the check comes ahead of the logging.
    const std::weak_ptr<const bool> live = pipelineLive_;
    QCoro::Task<> running = operation ? operation() : startupSkip();
    co_await std::move(running);
    if (live.expired()) {
        co_return;
    }
    stopWatchdog();
    finishStep(label, started, std::nullopt);
}

QCoro::Task<std::expected<void, QString>> AppDataModel::runStartupStep(
    QString label, std::function<QCoro::Task<std::expected<void, QString>>()> operation) {
    const auto started = monotonicNow();
    log(QStringLiteral("[Startup] ▶ ") + label);
    const std::function<void()> stopWatchdog = startWatchdog(label);
    // Holds when there is no operation, so here a missing service is a failure, where the plain
    // overload treats it as a skipped step.
    std::expected<void, QString> result = std::unexpected(QStringLiteral("not available"));
    const std::weak_ptr<const bool> live = pipelineLive_;
    if (operation) {
        QCoro::Task<std::expected<void, QString>> running = operation();
        result = co_await std::move(running);
    }
    if (live.expired()) {
        // The model is going away, so nothing is logged; the error only gives the caller a value,
        // and the caller makes its own check for quitting.
        co_return std::expected<void, QString>(std::unexpected(QStringLiteral("quitting")));
    }
    stopWatchdog();
    finishStep(label, started,
               result ? std::nullopt : std::optional<QString>(startupErrorText(result.error())));
    co_return std::expected<void, QString>(result);
}

QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> AppDataModel::runStartupStep(
    QString label,
    std::function<QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>()> operation) {
    const auto started = monotonicNow();
    log(QStringLiteral("[Startup] ▶ ") + label);
    const std::function<void()> stopWatchdog = startWatchdog(label);
    // Starts as an error, so that a missing bootstrap shows up as a failure and can never pass for
    // an unlocked account.
    EncryptionBootstrapResult<EncryptionBootstrapOutcome> result =
        std::unexpected(EncryptionBootstrapError::of(EncryptionBootstrapErrorKind::keychainFailure,
                                                     "the encryption bootstrap is not available"));
    const std::weak_ptr<const bool> live = pipelineLive_;
    if (operation) {
        QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> running = operation();
        result = co_await std::move(running);
    }
    if (live.expired()) {
        co_return EncryptionBootstrapResult<EncryptionBootstrapOutcome>(std::move(result));
    }
    stopWatchdog();
    finishStep(label, started,
               result ? std::nullopt : std::optional<QString>(startupErrorText(result.error())));
    // The outcome is moved out and not copied, since it can carry the master key.
    co_return EncryptionBootstrapResult<EncryptionBootstrapOutcome>(std::move(result));
}

// ---- retry

QCoro::Task<bool> AppDataModel::retryWait(std::shared_ptr<RetryRun> run,
                                          std::chrono::milliseconds delay) {
    // True means the whole delay passed, false that the wait was cancelled. Without a scheduler
    // nothing could end the wait, so it fails at once and does not hang.
    if (run->cancelled || env_.scheduler == nullptr) {
        co_return false;
    }
    run->promise = std::make_shared<QPromise<bool>>();
    run->promise->start();
    QFuture<bool> done = run->promise->future();
    // The timer refers to the run weakly, so a pending timer does not keep a finished routine's
    // record alive.
    std::weak_ptr<RetryRun> weak = run;
    run->wait = env_.scheduler->after(delay, [weak] {
        if (auto r = weak.lock(); r && r->promise) {
            // Taking the promise out first means that a cancellation arriving later finds none and
            // cannot finish it a second time.
            auto p = std::exchange(r->promise, nullptr);
            r->wait.reset();
            p->addResult(true);
            p->finish();
        }
    });
    const bool completed = co_await done;
    // The routine wakes through a posted event, so a cancellation can slip in between the timer
    // and this line. The flag is therefore read again.
    co_return bool(completed && !run->cancelled);
}

void AppDataModel::cancelStartupRetries() {
    for (const auto& weak : retryRuns_) {
        if (auto run = weak.lock()) {
            // The flag is set before the promise is finished, so a routine that wakes sees the
            // cancellation. A run without a pending wait gets only the flag, and its current
            // operation goes on to its end.
            run->cancelled = true;
            if (run->wait && env_.scheduler != nullptr) {
                env_.scheduler->cancel(*run->wait);
                run->wait.reset();
            }
            if (auto p = std::exchange(run->promise, nullptr)) {
                p->addResult(false);
                p->finish();
            }
        }
    }
    // The list holds weak pointers and the routines own their runs, so clearing it destroys none
    // that is still in use.
    retryRuns_.clear();
}

// The order matters. New routines are refused first, then the liveness token is dropped so that
// woken routines leave at once, and only then are the waits ended. The posted events are delivered
// here, while the model still exists, so the routines do not wake after it is gone.
void AppDataModel::stopStartupRetries() {
    retriesStopped_ = true;
    pipelineLive_.reset();
    cancelStartupRetries();
    // A wait wakes its routine through its future's call-out, a posted event.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::FutureCallOut);
}

// Runs the operation until it succeeds, at most maxAttempts times. The result is empty after a
// permanent error, after the last failed attempt or when the model is quitting, and the caller
// cannot tell these apart.
template <class T, class E>
QCoro::Task<std::optional<T>> AppDataModel::withRetry(
    QString label, int maxAttempts, std::function<QCoro::Task<std::expected<T, E>>()> operation) {
    if (maxAttempts <= 0 || retriesStopped_) {
        co_return std::optional<T>();
    }
    auto run = std::make_shared<RetryRun>();
    // Finished routines leave expired entries behind; dropping them here keeps the list from
    // growing with each call.
    std::erase_if(retryRuns_, [](const std::weak_ptr<RetryRun>& r) { return r.expired(); });
    retryRuns_.push_back(run);
    int failures = 0;
    // Turned off when a wait was cancelled. The next pass then skips the operation and is logged
    // as a failure with the text "cancelled".
    bool runOperation = true;
    while (true) {
        QString error = QStringLiteral("cancelled");
        bool permanent = false;
        if (runOperation) {
            if (!operation) {
                error = QStringLiteral("not available");
            } else {
                const std::weak_ptr<const bool> live = pipelineLive_;
                QCoro::Task<std::expected<T, E>> attempt = operation();
                std::expected<T, E> result = co_await std::move(attempt);
                if (live.expired()) {
                    co_return std::optional<T>();
                }
                if (result) {
                    co_return std::optional<T>(*result);
                }
                error = startupErrorText(result.error());
                // Only cloud errors can be told apart as permanent. With another error type the
                // attempts are always used up.
                if constexpr (std::is_same_v<E, cloud::APIError>) {
                    permanent = startupErrorIsPermanent(result.error());
                }
            }
        }
        ++failures;
        log(QStringLiteral("[AppDataModel] Failed to %1 (attempt %2/%3): %4")
                .arg(label)
                .arg(failures)
                .arg(maxAttempts)
                .arg(error));
        if (permanent) {
            log(QStringLiteral("[AppDataModel] %1 failed with non-transient error; not retrying")
                    .arg(label));
            co_return std::optional<T>();
        }
        // Checked before the wait, so the last failure is reported without a pointless delay.
        if (failures >= maxAttempts) {
            co_return std::optional<T>();
        }
        // The delay doubles with each failure: 2000 ms after the first and 4000 ms after the
        // second. Three attempts therefore wait 6 seconds in all, besides the time of the calls.
        const auto delay = std::chrono::milliseconds(1000LL << failures);
        // Once a run is cancelled this returns false immediately. Cancelled after the first of
        // three attempts, the routine logs attempts 2 and 3 as cancelled without further delay and
        // ends empty.
        QCoro::Task<bool> waiting = retryWait(run, delay);
        const std::weak_ptr<const bool> live = pipelineLive_;
        // A cancelled wait counts as one more failed attempt, without running the operation.
        runOperation = co_await std::move(waiting);
        if (live.expired()) {
            co_return std::optional<T>();
        }
    }
}

// ---- pipeline

QCoro::Task<> AppDataModel::initialize() {
    // Runs the steps strictly one after another and publishes the state before the work it stands
    // for. It can run more than once, since a retry after a lock problem starts it from the top.
    ++pipelineRuns_;
    // Checked after each await below: once it has expired the model is quitting, and neither the
    // state nor the next step may be touched.
    const std::weak_ptr<const bool> live = pipelineLive_;
    const auto started = monotonicNow();
    log(QStringLiteral("[Startup] ▶ initialize() pipeline"));
    setStartupState(StartupState::Kind::starting);
    // Without the account's lock nothing of the account's data is opened, removed or made.
    if (showAccountLockProblem()) {
        co_return;
    }
    setStartupState(StartupState::Kind::loadingConfiguration);
    StartupServices* const s = env_.startup;
    QCoro::Task<> step = runStartupStep(QStringLiteral("ConfigurationService.startup"),
                                        stepOf(s, &StartupServices::configurationStartup));
    co_await std::move(step);
    if (live.expired()) {
        co_return;
    }
    // A removal left unfinished by an earlier run is taken up before the data manager starts, so
    // it comes ahead of any work with the data.
    step = runStartupStep(QStringLiteral("ForcedRemoval.resume"),
                          stepOf(s, &StartupServices::resumePendingForcedRemoval));
    co_await std::move(step);
    if (live.expired()) {
        co_return;
    }
    setStartupState(StartupState::Kind::initializingDatabase);
    step = runStartupStep(QStringLiteral("DataManager.startup"),
                          stepOf(s, &StartupServices::dataManagerStartup));
    co_await std::move(step);
    if (live.expired()) {
        co_return;
    }
    // Queued only after the data manager's start-up step has ended.
    if (s != nullptr) {
        s->enqueuePendingEnrichment();
    }
    setStartupState(StartupState::Kind::checkingAuthentication);
    step = runStartupStep(QStringLiteral("AccountManager.startup"),
                          stepOf(s, &StartupServices::accountManagerStartup));
    co_await std::move(step);
    if (live.expired()) {
        co_return;
    }
    step = runStartupStep(QStringLiteral("refreshAccount"), [this] { return refreshAccount(); });
    co_await std::move(step);
    if (live.expired()) {
        co_return;
    }
    // The account manager may restore an account after the data manager has already started, and
    // that account's database is then still closed. This step opens it, so it must follow
    // AccountManager.startup.
    step = runStartupStep(QStringLiteral("DataManager.recoverDatabase"),
                          [this] { return reopenAccountDatabaseIfNeeded(); });
    co_await std::move(step);
    if (live.expired()) {
        co_return;
    }

    // Read once, after the steps that can change it, so the log line and the branch go by the same
    // value.
    const QString level = authLevel();
    log(QStringLiteral("[Startup] auth level: ") + level);
    if (level == kStartupAuthDevice) {
        setStartupState(StartupState::Kind::loadingReferenceData);
        QCoro::Task<std::expected<void, QString>> reference =
            runStartupStep(QStringLiteral("DataManager.loadReferenceData(allowStale:true)"),
                           stepOf(s, &StartupServices::loadReferenceDataAllowStale));
        const std::expected<void, QString> loaded = co_await std::move(reference);
        if (live.expired()) {
            co_return;
        }
        // A failed load is only logged. The start-up goes on to the wizard, so a device without a
        // network is not held here.
        if (!loaded) {
            log(QStringLiteral("[AppDataModel] Reference data refresh failed: ") + loaded.error());
        }
        // From here the wizard and the encryption gate choose the state; the pipeline sets none
        // after them.
        step = runStartupStep(QStringLiteral("runOnboardingWizard"),
                              [this] { return runOnboardingWizard(); });
        co_await std::move(step);
        if (live.expired()) {
            co_return;
        }
    } else {
        // This level takes the same way to sign-in as no account at all; only the log line tells
        // them apart.
        if (level == QLatin1String("account")) {
            log(
                QStringLiteral("[Startup] Device authentication incomplete — returning to "
                               "sign-in instead of starting protected services"));
        }
        setStartupState(StartupState::Kind::loadingAuthSources);
        step = runStartupStep(QStringLiteral("loadAuthenticationSources"),
                              [this] { return loadAuthenticationSources(); });
        co_await std::move(step);
        if (live.expired()) {
            co_return;
        }
        // Set whether or not the sources could be loaded, so a failed fetch still ends at sign-in
        // and not in a loading state.
        setStartupState(StartupState::Kind::unauthenticated);
    }
    log(QStringLiteral("[Startup] ✓ initialize() pipeline (%1ms total)").arg(elapsedMs(started)));
}

QCoro::Task<> AppDataModel::refreshAccount() {
    const QString level = authLevel();
    if (level == kStartupAuthDevice) {
        // The two layers mean different things: an empty outer value is a fetch that failed, an
        // empty inner one a fetch that found no account. Both leave the present account as it is.
        QCoro::Task<std::optional<std::optional<Account>>> fetching =
            withRetry<std::optional<Account>, cloud::APIError>(
                QStringLiteral("refresh account"), 3,
                stepOf(env_.startup, &StartupServices::fetchAccount));
        const std::optional<std::optional<Account>> fetched = co_await std::move(fetching);
        if (fetched && *fetched) {
            setAccount(**fetched);
            log(QStringLiteral("[AppDataModel] Account profile loaded successfully"));
        }
    } else if (level == QLatin1String("account")) {
        log(QStringLiteral("[AppDataModel] Account profile deferred until device authentication"));
    }
}

// ---- ready phase

QCoro::Task<> AppDataModel::onReady() {
    // More than one path leads here, so a second call must not start the background tasks again.
    const auto kind = startupState_.kind();
    if (kind == StartupState::Kind::connectingSyncService || kind == StartupState::Kind::ready) {
        co_return;
    }
    // Set before the resume check: the step brought back below may need the key, and later calls
    // of showOnboardingStep() now show their step directly.
    accountKeyReady_ = true;
    if (onboardingResumesAfterKey_) {
        onboardingResumesAfterKey_ = false;
        // The step is read anew and not remembered from before the gate, as it may have been
        // completed meanwhile. If one is left, the ready tasks wait until the gates are passed
        // again.
        const OnboardingStep step =
            env_.startup != nullptr ? env_.startup->onboardingStep() : OnboardingStep::complete;
        if (step != OnboardingStep::complete) {
            log(QStringLiteral("[AppDataModel] Account key ready; onboarding resumes at ") +
                onboardingStepName(step));
            setStartupState(StartupState::onboarding(step));
            co_return;
        }
    }
    // The state comes before the tasks because a task runs at once up to its first real wait, and
    // would otherwise start under the old state.
    setStartupState(StartupState::Kind::ready);
    log(QStringLiteral("[Startup] 🎉 ready"));
    // Each task keeps the open it started for; after an await that saw it move (a sign-out,
    // another account) the task stops instead of running into the next account.
    auto capture = [this] {
        // Without services there is no storage that could change, so the fence always holds.
        return env_.startup != nullptr ? env_.startup->captureStorageFence()
                                       : std::function<bool()>([] { return true; });
    };
    // The tasks run side by side and nothing waits for them, so a slow synchronisation does not
    // hold up the AI service or the briefing.
    QCoro::Task<> sync = readyTaskSync(capture());
    (void)sync;
    QCoro::Task<> ai = readyTaskAi(capture());
    (void)ai;
    if (env_.startup != nullptr) {
        QCoro::Task<> briefing = env_.startup->briefingStart();
        (void)briefing;
    }
}

QCoro::Task<> AppDataModel::readyTaskSync(std::function<bool()> fence) {
    QCoro::Task<> step = runStartupStep(QStringLiteral("SyncService.startup"),
                                        stepOf(env_.startup, &StartupServices::syncStartup));
    co_await std::move(step);
    // Synchronisation may take long enough for a sign-out; discovery must then not begin for
    // whichever account is open now.
    if (!fence()) {
        co_return;
    }
    step = runStartupStep(QStringLiteral("backfillChannelDiscovery"),
                          [this, fence] { return backfillWithin(fence); });
    co_await std::move(step);
}

QCoro::Task<> AppDataModel::readyTaskAi(std::function<bool()> fence) {
    if (!fence()) {
        co_return;
    }
    QCoro::Task<> step = runStartupStep(QStringLiteral("AIService.startup (background)"),
                                        stepOf(env_.startup, &StartupServices::aiStartup));
    co_await std::move(step);
}

QCoro::Task<> AppDataModel::backfillChannelDiscovery() {
    // The same pass with a fence that always holds, for a caller without a storage fence of its
    // own.
    QCoro::Task<> run = backfillWithin([] { return true; });
    co_await std::move(run);
}

QCoro::Task<> AppDataModel::backfillWithin(std::function<bool()> fence) {
    StartupServices* const s = env_.startup;
    // In seconds, like the stored values it is compared with. It is read once, so all connections
    // handled in this pass get the same time.
    const double now = env_.wallClock ? env_.wallClock().secondsSince1970
                                      : QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const QList<Connection> connections = s != nullptr ? s->connections() : QList<Connection>{};
    // Collected once before the loop, so channels found for one connection do not affect the
    // decision for the next.
    QSet<QUuid> withChannels;
    if (s != nullptr) {
        for (const Channel& c : s->channels()) {
            withChannels.insert(c.connectionId);
        }
    }
    QSettings defaults;
    QSettings& settings = env_.settings != nullptr ? *env_.settings : defaults;
    for (const Connection& connection : connections) {
        // The lower-case id is part of the stored key. Writing it in another form would lose the
        // recorded times and make each connection due again.
        const QString key = QStringLiteral("channelDiscovery.lastRun.") + uuidLower(connection.id);
        // A connection without channels is always searched, whatever time is stored for it; the
        // time limit applies only to those that already have some.
        bool backfill = !withChannels.contains(connection.id);
        if (!backfill) {
            const QVariant stored = settings.value(key);
            // A missing time counts as due. So does one exactly kDiscoveryRefreshSeconds old,
            // because only a smaller age is skipped.
            if (stored.isValid() && now - stored.toDouble() < kDiscoveryRefreshSeconds) {
                continue;
            }
        }
        if (s == nullptr) {
            continue;
        }
        QCoro::Task<std::expected<QList<Channel>, QString>> discovering =
            s->discoverChannels(connection);
        const std::expected<QList<Channel>, QString> found = co_await std::move(discovering);
        if (!fence()) {
            co_return;  // another account's database is open now: record nothing for it
        }
        if (!found) {
            log(QStringLiteral("[AppDataModel] Discovery failed for connection %1: %2")
                    .arg(uuidUpper(connection.id), found.error()));
            // No time is stored after a failure, so the connection is due again at the next pass,
            // and the remaining ones are still tried now.
            continue;
        }
        settings.setValue(key, now);
        log(QStringLiteral("[AppDataModel] Discovered %1 channels for %2 connection %3 (%4)")
                .arg(found->size())
                .arg(connection.source.slug, uuidUpper(connection.id),
                     backfill ? QStringLiteral("backfill") : QStringLiteral("refresh")));
    }
}

// ---- gates

// An account database left closed because its file cannot be used is not a new account: the
// person is told what is wrong with the file instead of being sent through onboarding.
QString databaseProblemMessage(const QString& problem) {
    // SQLite's texts for a lock another connection holds (busy) and for one inside this
    // connection's own shared cache (locked).
    for (const QLatin1String lock :
         {QLatin1String("database is locked"), QLatin1String("database table is locked"),
          QLatin1String("database schema is locked")}) {
        // A lock passes by itself, so the message asks only for another try and leaves out the
        // technical text. The search ignores case and finds the phrase anywhere in the text.
        if (problem.contains(lock, Qt::CaseInsensitive)) {
            return QStringLiteral(
                "Your data on this computer is in use and could not be opened just now. Nothing "
                "was changed; try again.");
        }
    }
    // Other problems are quoted: "disk I/O error" gives "Your data on this computer cannot be
    // opened: disk I/O error." followed by the advice.
    return QStringLiteral(
               "Your data on this computer cannot be opened: %1. Nothing was changed; put the "
               "file right, then try again.")
        .arg(problem);
}

// True means that the problem is now on screen and the caller must stop, or the next state it sets
// would hide the message.
bool AppDataModel::showDatabaseProblem() {
    const std::optional<QString> problem =
        env_.startup != nullptr ? env_.startup->databaseProblem() : std::nullopt;
    if (!problem) {
        return false;
    }
    log(QStringLiteral("[AppDataModel] The account database cannot be used: ") + *problem);
    setStartupState(StartupState::encryptionError(databaseProblemMessage(*problem)));
    return true;
}

bool AppDataModel::showAccountLockProblem() {
    const std::optional<QString> problem =
        env_.startup != nullptr ? env_.startup->accountLockProblem() : std::nullopt;
    // Updated on each call, also back to false, because retryAfterStartupError() reads it to
    // decide how far back to start.
    lockProblemShown_ = problem.has_value();
    if (!problem) {
        return false;
    }
    log(QStringLiteral("[AppDataModel] The account's lock cannot be held: ") + *problem);
    setStartupState(StartupState::encryptionError(*problem));
    return true;
}

QCoro::Task<> AppDataModel::retryAfterStartupError() {
    // With the lock refused, initialize() stopped before its first step, so the whole pipeline has
    // to run and not just the gate that showed the error.
    if (lockProblemShown_) {
        QCoro::Task<> starting = initialize();
        co_await std::move(starting);
        co_return;
    }
    StartupServices* const s = env_.startup;
    const std::optional<QUuid> user = s != nullptr ? s->storedUserId() : std::nullopt;
    // Without a database problem the error came from the encryption gate, and repeating that gate
    // is enough.
    if (s == nullptr || !user || !s->databaseProblem()) {
        QCoro::Task<> evaluating = evaluateEncryption();
        co_await std::move(evaluating);
        co_return;
    }
    // The database is tried again first. If it still cannot be used, the wizard finds the problem
    // and shows it again.
    QCoro::Task<> connecting = s->connectDatabase(*user);
    co_await std::move(connecting);
    QCoro::Task<> onboarding = runOnboardingWizard();
    co_await std::move(onboarding);
}

// A step short of complete: shown at once, but for the steps after the profile on a device
// without the account's key, which first go through the encryption gate (a connection's tokens
// cannot be stored before it); onReady() then brings the step back.
QCoro::Task<> AppDataModel::showOnboardingStep(OnboardingStep step) {
    // The profile step needs no key and is shown straight away. For addConnection without the key,
    // the flag is set, the encryption gate runs, and onReady() then finds the flag and shows
    // addConnection.
    if (step != OnboardingStep::setupProfile && !accountKeyReady_) {
        onboardingResumesAfterKey_ = true;
        QCoro::Task<> evaluating = evaluateEncryption();
        co_await std::move(evaluating);
        co_return;
    }
    setStartupState(StartupState::onboarding(step));
}

// Decides what a signed-in device sees next: a database problem, an onboarding step or the
// encryption gate. The problem comes first, as the step cannot be trusted to an account whose data
// did not open.
QCoro::Task<> AppDataModel::runOnboardingWizard() {
    if (!gatesMayRun()) {
        co_return;
    }
    if (showDatabaseProblem()) {
        co_return;
    }
    OnboardingStep step = OnboardingStep::complete;
    // The refresh may outlast the model (quitting mid-onboarding).
    const QPointer<AppDataModel> self(this);
    if (env_.startup != nullptr) {
        QCoro::Task<OnboardingStep> refreshing = env_.startup->refreshOnboardingStep();
        step = co_await std::move(refreshing);
    }
    // The pointer has to be tested first, because gatesMayRun() reads members of the model.
    if (!self || !gatesMayRun()) {
        co_return;  // signed out meanwhile
    }
    log(QStringLiteral("[AppDataModel] Onboarding step: ") + onboardingStepName(step));
    if (step != OnboardingStep::complete) {
        QCoro::Task<> showing = showOnboardingStep(step);
        co_await std::move(showing);
        co_return;
    }
    // An earlier run may have left the flag set. With onboarding complete it must be down, so that
    // onReady() goes straight on to ready.
    onboardingResumesAfterKey_ = false;
    QCoro::Task<> evaluating = evaluateEncryption();
    co_await std::move(evaluating);
}

// Follows the same path as the wizard, but ignores the value the refresh returns and reads the
// step back from the services afterwards.
QCoro::Task<> AppDataModel::advanceOnboarding() {
    if (!gatesMayRun()) {
        co_return;
    }
    if (showDatabaseProblem()) {
        co_return;
    }
    // The refresh may outlast the model (quitting mid-onboarding).
    const QPointer<AppDataModel> self(this);
    if (env_.startup != nullptr) {
        QCoro::Task<OnboardingStep> refreshing = env_.startup->refreshOnboardingStep();
        (void)co_await std::move(refreshing);
    }
    if (!self || !gatesMayRun()) {
        co_return;
    }
    const OnboardingStep step =
        env_.startup != nullptr ? env_.startup->onboardingStep() : OnboardingStep::complete;
    if (step != OnboardingStep::complete) {
        QCoro::Task<> showing = showOnboardingStep(step);
        co_await std::move(showing);
        co_return;
    }
    onboardingResumesAfterKey_ = false;
    QCoro::Task<> evaluating = evaluateEncryption();
    co_await std::move(evaluating);
}

void AppDataModel::completeOnboarding() {
    // Cleared before the evaluation is queued, so that onReady() does not look for a step to bring
    // back.
    onboardingResumesAfterKey_ = false;
    if (env_.startup != nullptr) {
        env_.startup->setOnboardingStep(OnboardingStep::complete);
    }
    // Queued, so the caller returns before the state changes. The guarded pointer covers a model
    // destroyed before the event is delivered.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<AppDataModel>(this)] {
            if (self) {
                QCoro::Task<> evaluating = self->evaluateEncryption();
                (void)evaluating;
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<> AppDataModel::evaluateEncryption() {
    if (!gatesMayRun()) {
        co_return;
    }
    // Published before the bootstrap runs, so the interface shows the check while it is going on.
    setStartupState(StartupState::Kind::encryptionChecking);
    StartupServices* const s = env_.startup;
    // An activity begun here must also be ended, which is why the branches below fall through to
    // the end and none of them returns early.
    const std::optional<QUuid> activity =
        s != nullptr
            ? std::optional<QUuid>(s->beginActivity(StartupActivityKind::encryptionUnlock,
                                                    QStringLiteral("Checking encryption…")))
            : std::nullopt;
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> evaluating =
        runStartupStep(QStringLiteral("EncryptionBootstrap.evaluate"),
                       stepOf(s, &StartupServices::evaluateEncryption));
    EncryptionBootstrapResult<EncryptionBootstrapOutcome> outcome = co_await std::move(evaluating);
    if (!gatesMayRun()) {
        // Signed out while the bootstrap ran: the outcome (a key included) is dropped.
    } else if (!outcome) {
        // A failure keeps the account at the gate with the reason shown; retryAfterStartupError()
        // can then evaluate again.
        setStartupState(StartupState::encryptionError(outcome.error().description()));
    } else if (outcome->kind == EncryptionBootstrapOutcome::Kind::firstTimeSetup) {
        // The new key moves into the state, from which the setup screen hands it back to
        // confirmEncryptionSetup() along with the recovery code.
        setStartupState(StartupState::encryptionFirstTimeSetup(std::move(outcome->masterKey),
                                                               outcome->recoveryCode));
    } else if (outcome->kind == EncryptionBootstrapOutcome::Kind::unlock) {
        setStartupState(StartupState::encryptionUnlock(outcome->methods));
    } else {
        // The remaining kind needs nothing from the person, so the ready phase begins at once.
        QCoro::Task<> ready = onReady();
        co_await std::move(ready);
    }
    if (activity && s != nullptr) {
        s->endActivity(*activity);
    }
}

// Takes the key by value and moves it on, so no copy is kept here. The outcome is mapped as in
// evaluateEncryption(), so completing the setup may also lead to a new setup or to an unlock.
QCoro::Task<> AppDataModel::confirmEncryptionSetup(SecretBytes masterKey, QString recoveryCode) {
    if (env_.startup == nullptr) {
        co_return;
    }
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> completing =
        env_.startup->completeFirstTimeSetup(std::move(masterKey), std::move(recoveryCode));
    EncryptionBootstrapResult<EncryptionBootstrapOutcome> outcome = co_await std::move(completing);
    if (!outcome) {
        setStartupState(StartupState::encryptionError(outcome.error().description()));
    } else if (outcome->kind == EncryptionBootstrapOutcome::Kind::firstTimeSetup) {
        setStartupState(StartupState::encryptionFirstTimeSetup(std::move(outcome->masterKey),
                                                               outcome->recoveryCode));
    } else if (outcome->kind == EncryptionBootstrapOutcome::Kind::unlock) {
        setStartupState(StartupState::encryptionUnlock(outcome->methods));
    } else {
        QCoro::Task<> ready = onReady();
        co_await std::move(ready);
    }
}

// ---- sign-in and sign-out

QCoro::Task<> AppDataModel::handleLoggedIn() {
    // The order is account, database, reference data, then the wizard. The database is connected
    // before data is loaded into it, and the wizard comes last because it checks for a database
    // problem.
    QCoro::Task<> refreshing = refreshAccount();
    co_await std::move(refreshing);
    StartupServices* const s = env_.startup;
    // Without a stored user the connection is skipped, but the rest of the sign-in still runs.
    if (const std::optional<QUuid> user = s != nullptr ? s->storedUserId() : std::nullopt;
        user && s != nullptr) {
        QCoro::Task<> connecting = s->connectDatabase(*user);
        co_await std::move(connecting);
    }
    const std::optional<QUuid> activity =
        s != nullptr ? std::optional<QUuid>(s->beginActivity(StartupActivityKind::referenceData,
                                                             QStringLiteral("Loading data…")))
                     : std::nullopt;
    if (s != nullptr) {
        QCoro::Task<std::expected<void, QString>> reloading = s->reloadReferenceData();
        const std::expected<void, QString> reloaded = co_await std::move(reloading);
        // Only logged, as at start-up: missing reference data does not keep the person from
        // signing in.
        if (!reloaded) {
            log(QStringLiteral("[AppDataModel] Reference data fetch failed on login: ") +
                reloaded.error());
        }
    }
    if (activity && s != nullptr) {
        s->endActivity(*activity);
    }
    QCoro::Task<> onboarding = runOnboardingWizard();
    co_await std::move(onboarding);
}

void AppDataModel::handleLoggedOut() {
    StartupServices* const s = env_.startup;
    if (s != nullptr) {
        s->resetDailyDigest();
    }
    if (s != nullptr) {
        s->bumpReminderGenerations();
    }
    if (s != nullptr) {
        // Pending notifications of the old account are removed by kind, so its reminders and
        // messages do not appear after the sign-out.
        for (const char* prefix : {"corvanta.reminder.", "corvanta.snooze.", "corvanta.message."}) {
            s->removeNotificationsWithPrefix(QString::fromLatin1(prefix));
        }
    }
    setAccount(std::nullopt);
    // The key belongs to the account that left. With this down, the next one goes through the
    // encryption gate before the steps that need a key.
    accountKeyReady_ = false;
    onboardingResumesAfterKey_ = false;
    // The interface is sent to sign-in before the data in memory is cleared, so views of the old
    // account are told to go before their contents do.
    setStartupState(StartupState::Kind::unauthenticated);
    if (s != nullptr) {
        s->clearInMemoryState();
    }
    if (s != nullptr) {
        s->tearDownForSignOut();
    }
    resetSessionState();
    // Lowered last, so that the gates stay shut during the clean-up if the flag was up.
    isLoggingOut_ = false;
}

QCoro::Task<> AppDataModel::signOut() {
    if (env_.startup != nullptr) {
        // Awaited before the account is dropped here, so the services finish their logout while
        // the model still shows the account.
        QCoro::Task<> loggingOut = env_.startup->logout();
        co_await std::move(loggingOut);
    }
    if (env_.startup != nullptr) {
        // The stored step is set back to complete, so a step left open by this account is not
        // resumed for the next.
        env_.startup->setOnboardingStep(OnboardingStep::complete);
    }
    setAccount(std::nullopt);
    setStartupState(StartupState::Kind::unauthenticated);
    isLoggingOut_ = false;
}

QCoro::Task<> AppDataModel::reopenAccountDatabaseIfNeeded() {
    StartupServices* const s = env_.startup;
    const std::optional<QUuid> user = s != nullptr ? s->storedUserId() : std::nullopt;
    // Does nothing if the database is already open or no user is stored, so the pipeline can run
    // this step every time.
    if (s == nullptr || s->isDatabaseOpen() || !user) {
        co_return;
    }
    log(QStringLiteral(
        "[Startup] Account restored after database startup — opening account database"));
    QCoro::Task<> connecting = s->connectDatabase(*user);
    co_await std::move(connecting);
}

QCoro::Task<> AppDataModel::loadAuthenticationSources() {
    QCoro::Task<std::optional<QList<Source>>> loading = withRetry<QList<Source>, cloud::APIError>(
        QStringLiteral("load authentication sources"), 3,
        stepOf(env_.startup, &StartupServices::fetchAuthenticationSources));
    const std::optional<QList<Source>> sources = co_await std::move(loading);
    // After a failure the list is emptied and not left at its old contents. The signal follows in
    // both cases, so listeners also learn that the attempt has ended.
    authenticationSources_ = sources.value_or(QList<Source>{});
    emit authenticationSourcesChanged();
    if (sources) {
        log(QStringLiteral("[AppDataModel] Loaded %1 authentication sources").arg(sources->size()));
    }
}

}  // namespace corvanta::desktop
