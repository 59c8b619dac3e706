/*
 * Builds the device and provider engines for a signed-in account, feeds them tokens, and takes
 * them down again at logout, reset or destruction. Control runs from startup() or a login notice
 * through start() to startSyncEngines(), which sets up the engines, the activity subscription and
 * the scheduler, then opens the stream once a token arrives. Work that waits off the service's
 * thread remembers engineGeneration_ and gives up if a teardown has raised it meanwhile. Teardown
 * has two halves: takeEngines() stops things and empties the members on the service's thread, then
 * retire() does the slow waiting and releasing on a pool thread. The future in released_ links one
 * teardown to the next.
 */
#include "sync/sync_service.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPromise>
#include <QSettings>
#include <QThread>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

#include <qcoro/qcorofuture.h>

#include "corvanta/storage_handle.hpp"
#include "data/change_names.hpp"
#include "live/queued_observer.hpp"
#include "sync/core_sync_observer.hpp"
#include "sync/sync_queue_control.hpp"
#include "sync/wake_source.hpp"

namespace corvanta::desktop {

Q_LOGGING_CATEGORY(lcSyncServiceApp, "app")

// What a teardown took from the service. Dropped off the GUI thread once the provider engine's
// threads have ended: the scheduler's handle waits for its thread when it goes.
struct SyncService::Retired {
    std::shared_ptr<DeviceSyncEngine> device;
    // Held until the engines are released, because both were given it to report to.
    std::shared_ptr<CoreSyncObserver> observer;
    std::shared_ptr<ProviderEngine> provider;
    std::unique_ptr<SchedulerRun> scheduler;
    std::shared_ptr<corvanta_core::Subscription> activityNotices;
};

// Shared between the service and the functions ownActivityWrites() hands out, so a function that
// outlives the service finds a null store here instead of following a dangling pointer. The mutex
// guards the pointer and stays locked during the call into the store.
struct SyncService::OwnWriterProbe {
    std::mutex mutex;
    SyncAccountStore* store = nullptr;
};

// Fills in defaults for the dependencies left null and wires the coalescer. No engine is built
// here; that waits for startup() or start().
SyncService::SyncService(SyncServiceDependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      ownWriterProbe_(std::make_shared<OwnWriterProbe>()) {
    ownWriterProbe_->store = deps_.store;
    if (deps_.scheduler != nullptr) {
        timers_ = deps_.scheduler;
    } else {
        // Owned here and declared before coalescer_, so it is destroyed after the coalescer that
        // holds a reference to it.
        ownScheduler_ = std::make_unique<EventLoopScheduler>();
        timers_ = ownScheduler_.get();
    }
    changes_ = deps_.changes != nullptr ? deps_.changes : &ChangeCenter::shared();
    activities_ =
        deps_.activities != nullptr ? deps_.activities : &BackgroundActivityCenter::shared();
    // Without a context of its own the service needs the application object to exist already,
    // since instance() is null before that.
    threadContext_ =
        deps_.threadContext != nullptr ? deps_.threadContext : QCoreApplication::instance();
    // Takes references to what changes_ and timers_ point at, so both must be set by now.
    coalescer_ = std::make_unique<SyncChangeCoalescer>(*changes_, *timers_);
    coalescer_->setFlushed([this](const QStringList& types) {
        // A channel's change may be the end of its first sync, after which its mail is new.
        if ((types.contains(QStringLiteral("message")) ||
             types.contains(QStringLiteral("channel"))) &&
            deps_.followers != nullptr) {
            // Called once per flush however many types match: a batch of "message" and "channel"
            // gives one call. The queue refresh below runs for every flush, whatever its types.
            deps_.followers->messagesChanged();
        }
        (void)refreshQueue();
    });
    // Starts released_ as a finished future, so enginesReleased() and the first retire() have
    // something to wait on that ends at once.
    QPromise<void> none;
    none.start();
    none.finish();
    released_ = none.future();
}

// Cuts the callbacks into the service first, then retires whatever engines are left. It does not
// wait for their release.
SyncService::~SyncService() {
    {
        // A subscription made on a pool thread can still deliver after this.
        const std::lock_guard lock(ownWriterProbe_->mutex);
        ownWriterProbe_->store = nullptr;
    }
    readiness_.waitForFinished();
    for (ChangeCenter::Token token : authTokens_) {
        changes_->remove(token);
    }
    QObject::disconnect(sessionObserver_);
    cancelLoop(pollLoop_);
    cancelLoop(renewalLoop_);
    if (deps_.wake) {
        // The wake source is shared and may outlive the service, so no handler may be left in it.
        deps_.wake->setHandler({});
    }
    // With the coalescer gone, takeEngines() skips its last flush, so the flush callback does not
    // run on a half-destroyed service.
    coalescer_.reset();
    if (deviceEngine_ || providerEngine_ || scheduler_) {
        ++engineGeneration_;
        std::shared_ptr<Retired> retired = takeEngines();
        retired->scheduler = std::move(scheduler_);
        // The worker started by retire() captures nothing of the service itself, so it can finish
        // after this destructor has returned.
        retire(std::move(retired), {});
    }
}

void SyncService::log(const QString& line) const {
    if (deps_.log) {
        deps_.log(line);
    } else {
        qCInfo(lcSyncServiceApp).noquote() << line;
    }
}

double SyncService::uptime() const {
    if (deps_.uptime) {
        return deps_.uptime();
    }
    // Set on the first call and shared by every service in the process. The readings count from
    // that call, so only differences between them mean anything: 2,500,000,000 ns reads as 2.5.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

Instant SyncService::now() const {
    if (deps_.now) {
        return deps_.now();
    }
    // Milliseconds become seconds with the fraction kept, so 1500 ms gives 1.5. This clock can be
    // set back or forward, so measure delays with uptime() instead.
    return Instant{double(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

QCoro::Task<std::optional<QString>> SyncService::validToken() {
    if (deps_.session == nullptr) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> asking = deps_.session->validToken();
    co_return co_await asking;
}

std::shared_ptr<corvanta_core::StorageHandle> SyncService::accountStorage() const {
    return deps_.store != nullptr ? deps_.store->storage() : nullptr;
}

// Read afresh at each call, so a changed setting takes effect at the next engine build. The
// builders pass on the negated value: with nothing stored this is false and coalescing is on.
bool SyncService::coalescingDisabled() const {
    if (deps_.coalescingDisabled) {
        return deps_.coalescingDisabled();
    }
    return QSettings().value(QStringLiteral("core.sync.coalescingDisabled"), false).toBool();
}

std::function<bool()> SyncService::ownActivityWrites() const {
    if (deps_.store == nullptr) {
        return {};
    }
    // Captures the probe, not the service. Holding the lock across the store call makes the
    // destructor wait for a test under way, so the store is not asked after the service has gone.
    return [probe = ownWriterProbe_] {
        const std::lock_guard lock(probe->mutex);
        return probe->store != nullptr && probe->store->isOwnActivityWriter();
    };
}

QCoro::Task<> SyncService::startup() {
    if (!observersRegistered_) {
        // Set before anything is awaited, so a repeated startup() adds no second pair of observers
        // and a login does not start sync twice.
        observersRegistered_ = true;
        // Observers run under the centre's lock: hand the work to the event loop.
        authTokens_ << observeQueued(*changes_, changes::loggedIn, this,
                                     [this](const ChangeNotification&) { (void)start(); });
        authTokens_ << observeQueued(*changes_, changes::loggedOut, this,
                                     [this](const ChangeNotification&) { handleLogout(); });
    }
    QCoro::Task<> starting = start();
    co_await starting;
    if (!sessionObserver_ && deps_.session != nullptr) {
        // Noted just before subscribing, so the first callback reacts only to tokens that changed
        // from these values.
        seenUserToken_ = deps_.session->userToken();
        seenDeviceToken_ = deps_.session->deviceToken();
        sessionObserver_ = deps_.session->observeSession(this, [this] { handleSessionChanged(); });
    }
    installWakeObserver();
    installStatusObserver();
}

// Compares both tokens with the last ones seen, so a notice that changed neither does nothing. A
// new user token matters only to a built engine, a new device token only when there is none. From
// none to "a" without an engine starts sync; from "a" to "b" with one is just recorded.
void SyncService::handleSessionChanged() {
    const std::optional<QString> user =
        deps_.session != nullptr ? deps_.session->userToken() : std::nullopt;
    const std::optional<QString> device =
        deps_.session != nullptr ? deps_.session->deviceToken() : std::nullopt;
    if (user != seenUserToken_) {
        seenUserToken_ = user;
        if (deviceEngine_) {
            log(QStringLiteral("[SyncService] Token changed, updating sync stream auth"));
            (void)updateStreamToken(engineGeneration_);
        }
    }
    if (device != seenDeviceToken_) {
        seenDeviceToken_ = device;
        if (device && !deviceEngine_) {
            log(QStringLiteral("[SyncService] Device token now available \u2014 starting sync"));
            (void)start();
        }
    }
}

QCoro::Task<> SyncService::updateStreamToken(std::uint64_t generation) {
    // The service can be destroyed during the wait, so this is tested first, before any member is
    // read.
    const QPointer<SyncService> self(this);
    QCoro::Task<std::optional<QString>> asking = validToken();
    const std::optional<QString> token = co_await asking;
    // The token goes to the engine the change was seen for, never to a later one's.
    if (!self || !token || generation != engineGeneration_ || !deviceEngine_) {
        co_return;
    }
    deviceEngine_->setAuthToken(QStringLiteral("Bearer ") + *token);
}

// Gate in front of startSyncEngines(); a missing session counts as "anonymous". A QCoro task runs
// at once up to its first wait and there is none here, so callers that drop the task still have
// the build attempted before the call returns.
QCoro::Task<> SyncService::start() {
    const QString level =
        deps_.session != nullptr ? deps_.session->authLevel() : QStringLiteral("anonymous");
    if (level != QStringLiteral("device")) {
        log(QStringLiteral("[SyncService] start() skipped \u2014 auth level is '") + level +
            QStringLiteral("', need 'device' (will retry when the device token lands)"));
        co_return;
    }
    startSyncEngines();
}

void SyncService::startIfIdle() {
    // The engine counts from the moment it is built, even while streamStart() still waits for a
    // token, so a nudge in that window builds no second one.
    if (deviceEngine_) {
        log(QStringLiteral("[SyncService] Sync already active, push notification noted"));
        return;
    }
    (void)start();
}

// Storage, the sync key and the device engine are required: if one fails, the method logs it and
// returns with no member changed, so a later start() can try again. A missing oauth key costs only
// the provider engine.
void SyncService::startSyncEngines() {
    if (deviceEngine_) {
        return;
    }
    std::shared_ptr<corvanta_core::StorageHandle> storage = accountStorage();
    if (!storage) {
        log(QStringLiteral("[SyncService] No StorageHandle available; cannot start sync engine"));
        return;
    }
    auto syncKey = deps_.store != nullptr ? deps_.store->syncKey()
                                          : std::expected<std::vector<std::uint8_t>, QString>(
                                                std::unexpected(QStringLiteral("no key service")));
    if (!syncKey) {
        log(QStringLiteral("[SyncService] Cannot start sync \u2014 sync key unavailable: ") +
            syncKey.error());
        return;
    }
    const QString grpc = deps_.store != nullptr ? deps_.store->grpcUrl() : QString();
    const QString endpoint = (grpc.endsWith(QStringLiteral(":443")) ? QStringLiteral("https://")
                                                                    : QStringLiteral("http://")) +
                             grpc;
    log(QStringLiteral("[SyncService] internal sync endpoint \u2192 ") + endpoint);
    std::optional<std::string> deviceToken;
    if (deps_.session != nullptr) {
        // Taken from the stored credentials, not the published token. Without one the engine is
        // still built, with an empty option.
        if (const std::optional<QString> stored = deps_.session->storedDeviceToken()) {
            deviceToken = stored->toStdString();
        }
    }
    auto made =
        deps_.engines->makeDeviceEngine(storage, std::move(*syncKey), endpoint.toStdString(),
                                        std::move(deviceToken), !coalescingDisabled());
    if (!made) {
        log(QStringLiteral("[SyncService] Failed to construct sync engine: ") + made.error());
        return;
    }
    deviceEngine_ = std::move(*made);
    // Publishes the core handle through an atomic slot, so syncEngine() can be read from other
    // threads while deviceEngine_ stays with the service's thread.
    runningEngine_->store(deviceEngine_->handle());
    // Must exist before the steps below: the provider engine, the activity reporter and the stream
    // are all given this one observer.
    syncObserver_ = std::make_shared<CoreSyncObserver>(
        this, deps_.queue, deps_.log ? deps_.log : [](const QString& line) {
            qCInfo(lcSyncServiceApp).noquote() << line;
        });

    auto oauthKey = deps_.store != nullptr ? deps_.store->oauthKey()
                                           : std::expected<std::vector<std::uint8_t>, QString>(
                                                 std::unexpected(QStringLiteral("no key service")));
    if (!oauthKey) {
        log(QStringLiteral(
            "[SyncService] oauth key unavailable; provider sync engine not started"));
    } else {
        providerEngine_ = deps_.engines->makeProviderEngine(
            storage, std::move(*oauthKey),
            deps_.session != nullptr ? deps_.session->tokenRefresher() : nullptr, syncObserver_,
            deps_.backgroundHandler, !coalescingDisabled());
    }

    // Returns without subscribing while syncObserver_ is empty, so it has to follow the observer's
    // creation.
    followActivityChanges(storage);
    startActivityScheduler(storage);
    // Gives up this method's share of the storage; the subscription worker started above carries
    // its own copy.
    storage.reset();

    // Runs at every engine build, so also after a teardown and a new login; the followers must
    // accept being started again.
    if (SyncFollowers* const followers = deps_.followers) {
        followers->startCommitmentScan();
        followers->startAutomation();
        followers->startTravelTime();
    }
    startStream(deviceEngine_, syncObserver_);
}

void SyncService::startActivityScheduler(
    const std::shared_ptr<corvanta_core::StorageHandle>& storage) {
    // One loop at a time: a scheduler that is still held is kept, not replaced.
    if (scheduler_ || !deps_.engines) {
        return;
    }
    corvanta_core::SchedulerConfig config;
    config.minimum_slot_minutes = 15;
    config.working_hours_start = 9;
    config.working_hours_end = 17;
    config.buffer_minutes = 5;
    config.max_assignments = 100;
    config.horizon_days = 14;
    const QDateTime present = QDateTime::currentDateTime();
    // Seconds east of UTC at this moment, such as 7200 for UTC+2 or -18000 for UTC-5. The
    // scheduler is given this single reading when it starts.
    const std::int32_t offset = present.offsetFromUtc();
    scheduler_ = deps_.engines->startScheduler(storage, config, offset, kSchedulerIntervalSeconds);
    // The 60s is written out by hand, so change it together with kSchedulerIntervalSeconds.
    log(QStringLiteral("[SyncService] activity scheduler started (60s cadence)"));
}

void SyncService::followActivityChanges(
    const std::shared_ptr<corvanta_core::StorageHandle>& storage) {
    if (activityNotices_ || !deps_.activityWrites || !syncObserver_) {
        return;
    }
    using Made = std::expected<std::shared_ptr<corvanta_core::Subscription>, QString>;
    // Made here, on the service's thread, and then moved to the worker, because it is built from
    // members the worker must not read.
    auto reporter = std::make_shared<ActivityChangeReporter>(syncObserver_, ownActivityWrites());
    const QPointer<SyncService> self(this);
    // If this is 3 and a logout raises the member to 4 while the table is being read, the
    // continuation sees the mismatch and cancels the subscription instead of storing it.
    const std::uint64_t generation = engineGeneration_;
    QtConcurrent::run([feed = deps_.activityWrites, storage,
                       reporter = std::move(reporter)]() mutable -> Made {
        auto made = feed->observeActivities(storage, std::move(reporter));
        if (!made) {
            return std::unexpected(made.error());
        }
        // Wrapped in a shared pointer because the continuation receives the result by const
        // reference and must still be able to keep the subscription.
        return std::make_shared<corvanta_core::Subscription>(std::move(*made));
    }).then(threadContext_, [self, generation](const Made& made) {
        // Engines torn down (or started again) while the subscription was made: it ends here.
        if (!self || generation != self->engineGeneration_ || self->activityNotices_) {
            if (made) {
                (*made)->cancel();
            }
            return;
        }
        if (!made) {
            self->log(QStringLiteral("[SyncService] activity changes not followed: ") +
                      made.error());
            return;
        }
        self->activityNotices_ = *made;
    });
}

void SyncService::startStream(std::shared_ptr<DeviceSyncEngine> engine,
                              std::shared_ptr<CoreSyncObserver> observer) {
    (void)streamStart(std::move(engine), std::move(observer), engineGeneration_);
}

QCoro::Task<> SyncService::streamStart(std::shared_ptr<DeviceSyncEngine> engine,
                                       std::shared_ptr<CoreSyncObserver> observer,
                                       std::uint64_t generation) {
    // The coroutine owns its engine and observer through its parameters, so they live through the
    // wait, but the service itself may not.
    const QPointer<SyncService> self(this);
    QCoro::Task<std::optional<QString>> asking = validToken();
    const std::optional<QString> token = co_await asking;
    // An engine torn down while the token was on its way stays stopped.
    if (!self || generation != engineGeneration_) {
        co_return;
    }
    if (!token) {
        log(QStringLiteral("[SyncService] No auth token; sync engine not started"));
        co_return;
    }
    auto started = engine->start(QStringLiteral("Bearer ") + *token, observer);
    if (!started) {
        log(QStringLiteral("[SyncService] sync engine start failed: ") + started.error());
        co_return;
    }
    log(QStringLiteral("[SyncService] internal sync engine started (catchup in progress)"));
}

// Runs on the service's thread. Callers raise engineGeneration_ beforehand, so pending work sees
// the teardown, and move scheduler_ into the result afterwards, since it is not taken here.
std::shared_ptr<SyncService::Retired> SyncService::takeEngines() {
    auto retired = std::make_shared<Retired>();
    // Changes gathered so far are announced before anything stops.
    if (coalescer_) {
        // Runs the flush callback straight away if changes are waiting, while the engines are
        // still in place.
        coalescer_->flushNow();
    }
    // Snapshots asked for from now on find no engine.
    runningEngine_->store(nullptr);
    if (deviceEngine_) {
        // Joins the engine's threads, so this can block for a while. The observer is taken only
        // afterwards, because those threads report to it.
        deviceEngine_->stop();
    }
    retired->device = std::move(deviceEngine_);
    retired->observer = std::move(syncObserver_);
    if (activityNotices_) {
        activityNotices_->cancel();
    }
    retired->activityNotices = std::move(activityNotices_);
    cancelLoop(pollLoop_);
    cancelLoop(renewalLoop_);
    if (providerEngine_) {
        // A processor waiting on a token refresh gets its answer now, so the engine's threads
        // end without waiting for the refresh's bound.
        if (deps_.session != nullptr) {
            deps_.session->releaseTokenWaiters();
        }
        // Only asks the engine to stop; the wait for its threads is left to retire().
        providerEngine_->stop();
    }
    retired->provider = std::move(providerEngine_);
    return retired;
}

std::shared_ptr<corvanta_core::ProviderSyncEngine> SyncService::providerEngineHandle() const {
    return providerEngine_ ? providerEngine_->handle() : nullptr;
}

std::shared_ptr<corvanta_core::InternalSyncEngine> SyncService::syncEngine() const {
    return runningEngine_->load();
}

SyncService::EngineSource SyncService::syncEngineSource() const {
    // The weak pointer lets the function outlive the service without keeping the slot alive: it
    // gives the handle while an engine runs, and null after a teardown or once the service is
    // gone.
    return [slot = std::weak_ptr<EngineSlot>(runningEngine_)] {
        const auto held = slot.lock();
        return held ? held->load() : nullptr;
    };
}

// Does the slow half of a teardown on a pool thread. Call it on the service's thread, as it reads
// and replaces released_ without a lock.
QFuture<void> SyncService::retire(std::shared_ptr<Retired> retired, QFuture<void> queueDetached) {
    if (retired->scheduler) {
        // Asked to end now, so the loop is already winding down when the worker destroys its
        // handle and waits for its thread.
        retired->scheduler->stop();
    }
    // A teardown that finds the engines gone already (the sign-out's after the logout's) still
    // finishes only once the earlier one has let go of them.
    QFuture<void> done =
        QtConcurrent::run([retired = std::move(retired), queueDetached = std::move(queueDetached),
                           earlier = released_]() mutable {
            earlier.waitForFinished();
            // The queue shares the provider engine until this finishes. A default-constructed
            // future counts as finished, so without a queue the wait ends at once.
            queueDetached.waitForFinished();
            if (retired->provider) {
                retired->provider->waitStopped();
            }
            // Joins the scheduler's thread. The observer is dropped last, after the engines that
            // were given it. Each reset gives up this share only; an object goes when its last
            // holder does.
            retired->scheduler.reset();
            retired->activityNotices.reset();
            retired->provider.reset();
            retired->device.reset();
            retired->observer.reset();
        });
    // The next teardown captures this as its earlier one, so releases finish in the order they
    // were asked for.
    released_ = done;
    return done;
}

QFuture<void> SyncService::stopSyncEngines() {
    // A blocking queued call to one's own thread would deadlock, hence the test. From another
    // thread the call waits for the service's thread, which must not be waiting for the caller;
    // that wait also keeps the reference to the local result valid.
    if (QThread::currentThread() != thread()) {
        QFuture<void> out;
        QMetaObject::invokeMethod(
            this, [this, &out] { out = stopSyncEngines(); }, Qt::BlockingQueuedConnection);
        return out;
    }
    // Raised before anything is taken, so a token or subscription still on its way finds itself
    // out of date.
    ++engineGeneration_;
    std::shared_ptr<Retired> retired = takeEngines();
    QFuture<void> detached =
        deps_.queue ? deps_.queue->setProviderEngine(nullptr) : QFuture<void>();
    retired->scheduler = std::move(scheduler_);
    return retire(std::move(retired), std::move(detached));
}

// Unlike stopSyncEngines(), this also ends the session subscription, resets the followers and
// status, and clears the keys. A call from another thread returns once these steps are done,
// though the engines may still be winding down.
void SyncService::handleLogout() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &SyncService::handleLogout, Qt::BlockingQueuedConnection);
        return;
    }
    ++engineGeneration_;
    // 1. Calendar deletions waiting on a provider end.
    if (deps_.followers != nullptr) {
        deps_.followers->cancelCalendarDeletionSettlements();
    }
    // 2. Token changes no longer reach the engines.
    QObject::disconnect(sessionObserver_);
    // An empty connection is what lets a later startup() subscribe to the session again.
    sessionObserver_ = {};
    // 3.-7. Pending changes posted, then the device engine, the loops and the provider engine
    // stopped and taken.
    std::shared_ptr<Retired> retired = takeEngines();
    // 8. No queued provider action runs.
    QFuture<void> detached =
        deps_.queue ? deps_.queue->setProviderEngine(nullptr) : QFuture<void>();
    // 9. The auto-scheduler.
    retired->scheduler = std::move(scheduler_);
    // The returned future is dropped here, but the work goes on and enginesReleased() still gives
    // access to it.
    retire(std::move(retired), std::move(detached));
    // 10. The new-message notifier forgets what it announced.
    if (deps_.followers != nullptr) {
        deps_.followers->resetMessageNotifier();
    }
    // 11. Idle, and the sync entry goes.
    setStatus(Status::of(Status::Kind::idle));
    if (deps_.store != nullptr) {
        // Does not wait for the engines' release; code that needs them gone first has to wait on
        // enginesReleased().
        deps_.store->clearEncryptionKeys();
    }
}

}  // namespace corvanta::desktop

#include "moc_sync_service.cpp"
