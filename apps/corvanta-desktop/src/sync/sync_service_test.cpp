/*
 * Drives a SyncService through recording fakes and checks both what it does and in which order. A
 * test makes a SyncRig, sets its fields to script the session, keys, storage and reconciliation
 * results, and builds the service on them. It then calls the service, or plays the core by calling
 * the observer that the fake device engine kept. The fakes write into one shared step list and the
 * service's log lines go into a second list. Timers follow a manual clock that the test moves,
 * while work posted to the service's thread needs an event pass before its effect can be checked.
 */
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <thread>

#include <qcoro/qcorofuture.h>

#include "corvanta/provider_sync_engine.hpp"
#include "corvanta/scheduling_metadata.hpp"
#include "corvanta/storage_handle.hpp"
#include "data/change_names.hpp"
#include "sync/core_sync_observer.hpp"
#include "sync/sync_queue_control.hpp"
#include "sync/sync_service.hpp"
#include "sync/wake_source.hpp"

using namespace corvanta::desktop;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// What every fake did, in order; written from any thread.
struct SyncRigSteps {
    QMutex mutex;
    QStringList steps;
    // The lock covers the append alone, so the list shows the order in which calls reached it.
    // Fakes may call this while holding a lock of their own, which cannot deadlock because nothing
    // else is locked in here.
    void add(const QString& step) {
        const QMutexLocker lock(&mutex);
        steps << step;
    }
    // Hands out the steps and leaves the list empty under one lock, so a step added by another
    // thread lands either in this result or in the next one. Tests call it before the action under
    // test to drop the setup's steps, and the comparison that follows covers that action alone.
    QStringList take() {
        const QMutexLocker lock(&mutex);
        return std::exchange(steps, {});
    }
};

// Returns a future that is already finished. It stays valid after the local promise is destroyed
// because both share one reference-counted state, and finish() has to come before that: a promise
// destroyed unfinished would cancel the future.
QFuture<void> syncRigReady() {
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

// The same for a future with a result. The result is added before finish(), since a finished
// promise takes no more results.
template <class T>
QFuture<T> syncRigReady(T value) {
    QPromise<T> p;
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return p.future();
}

// Finishes without suspending, so a service that awaits it goes on in the same call. The token is
// taken by value because a coroutine keeps its own copy of a value parameter, while a reference
// could dangle.
QCoro::Task<std::optional<QString>> syncRigToken(std::optional<QString> token) {
    co_return token;
}

// Suspends until the held promise is finished, which lets a test act while a token request is
// pending. The future is a value parameter, so the coroutine's frame keeps it alive for the whole
// wait.
QCoro::Task<std::optional<QString>> syncRigLaterToken(QFuture<std::optional<QString>> token) {
    const std::optional<QString> value = co_await token;
    co_return std::optional<QString>(value);
}

// Stands in for the stream to the relay. It connects to nothing: it records the calls and keeps
// the observer, through which a test reports statuses, changes and webhooks as the core would.
class SyncRigDeviceEngine final : public DeviceSyncEngine {
  public:
    explicit SyncRigDeviceEngine(SyncRigSteps& steps) : steps_(steps) {}
    std::expected<void, QString> start(
        const QString& authorization,
        std::shared_ptr<corvanta_core::SyncObserver> observer) override {
        // Recorded before the failure check, so a refused start shows up in the steps as well. The
        // text holds the authorization exactly as passed, for example "device.start Bearer
        // user-1".
        steps_.add(QStringLiteral("device.start ") + authorization);
        if (failStart) {
            return std::unexpected(QStringLiteral("relay unreachable"));
        }
        // Kept only when the start succeeds. After a refused start observer() therefore still
        // gives null, as it does before the first start.
        observer_ = std::move(observer);
        return {};
    }
    void stop() override {
        steps_.add(QStringLiteral("device.stop"));
        // Drops the fake's reference to the observer. A test that needs to report after the stop
        // has to take its own copy of the pointer beforehand, as webhooks() does.
        observer_.reset();
    }
    void setAuthToken(const QString& authorization) override {
        steps_.add(QStringLiteral("device.token ") + authorization);
    }
    // There is no real core engine behind this fake, so code that asks for the handle has to cope
    // with null.
    std::shared_ptr<corvanta_core::InternalSyncEngine> handle() const override { return nullptr; }
    std::shared_ptr<corvanta_core::SyncObserver> observer() const { return observer_; }
    bool failStart = false;

  private:
    SyncRigSteps& steps_;
    std::shared_ptr<corvanta_core::SyncObserver> observer_;
};

// Counts ticks and drains in place of doing provider work, but wraps a real core engine. The
// wrapped object gives the tests a handle whose lifetime they can follow through the service and
// the queue.
class SyncRigProviderEngine final : public ProviderEngine {
  public:
    SyncRigProviderEngine(SyncRigSteps& steps,
                          std::shared_ptr<corvanta_core::ProviderSyncEngine> handle)
        : steps_(steps), handle_(std::move(handle)) {}
    // Ticks are counted and left out of the step list: polling ticks every 30 s, and recording
    // them would bury the order that the teardown tests compare.
    void tick() override { ++ticks; }
    void drain() override { ++drains; }
    void stop() override { steps_.add(QStringLiteral("provider.stop")); }
    // Waits on the wrapped engine itself, so the teardown goes through the core's own
    // wait_stopped() and not through a stub that returns at once. The null check allows a fake
    // made without an engine.
    void waitStopped() override {
        if (handle_) {
            handle_->wait_stopped();
        }
    }
    std::shared_ptr<corvanta_core::ProviderSyncEngine> handle() const override { return handle_; }
    std::atomic<int> ticks = 0;
    std::atomic<int> drains = 0;

  private:
    SyncRigSteps& steps_;
    std::shared_ptr<corvanta_core::ProviderSyncEngine> handle_;
};

class SyncRigSchedulerRun final : public SchedulerRun {
  public:
    explicit SyncRigSchedulerRun(SyncRigSteps& steps) : steps_(steps) {}
    void stop() override { steps_.add(QStringLiteral("scheduler.stop")); }

  private:
    SyncRigSteps& steps_;
};

// Plays the sync queue. It keeps the engine it is lent, so a test can ask who holds it, and it
// answers its requests with finished futures unless a test sets takeDone.
class SyncRigQueue final : public SyncQueueControl {
  public:
    explicit SyncRigQueue(SyncRigSteps& steps) : steps_(steps) {}
    QFuture<void> setProviderEngine(
        std::shared_ptr<corvanta_core::ProviderSyncEngine> engine) override {
        // A null engine means the service takes the engine back, and anything else lends one. The
        // argument has to be examined here, before it is moved into held_ below.
        steps_.add(engine ? QStringLiteral("queue.lend") : QStringLiteral("queue.take"));
        const QMutexLocker lock(&mutex_);
        held_ = std::move(engine);
        // takeDone applies to takes alone and is used once: the exchange clears it, so the next
        // take answers with a finished future again. The fake has already dropped its handle at
        // this point, so holdsEngine() is false even while the returned future is still pending.
        if (!held_ && takeDone) {
            return *std::exchange(takeDone, std::nullopt);
        }
        return syncRigReady();
    }
    // When set, the next take of the engine answers this future (a queue still finishing the
    // engine's action).
    std::optional<QFuture<void>> takeDone;
    QFuture<void> requestSyncChannel(QUuid channelId, std::optional<QUuid> connectionId,
                                     QString capability,
                                     std::optional<QString> changeType) override {
        // Absent optional values are written as "-", so a request without a connection and change
        // type reads "queue.sync <channel> - mail -". The channel id is printed from the parsed
        // QUuid, in lower case and without braces.
        steps_.add(QStringLiteral("queue.sync %1 %2 %3 %4")
                       .arg(channelId.toString(QUuid::WithoutBraces),
                            connectionId ? QStringLiteral("connection") : QStringLiteral("-"),
                            capability, changeType.value_or(QStringLiteral("-"))));
        return syncRigReady();
    }
    QFuture<void> publishQueueStatus() override {
        // Status refreshes are counted and not recorded as steps, so the exact step lists stay
        // free of them. Tests read the counter before an action and compare the difference.
        ++published;
        return syncRigReady();
    }
    QFuture<void> rescheduleWake(Instant) override {
        ++rescheduled;
        return syncRigReady();
    }
    // Takes the same mutex as setProviderEngine(), because the engine may change hands on another
    // thread than the one that asks.
    bool holdsEngine() {
        const QMutexLocker lock(&mutex_);
        return held_ != nullptr;
    }
    std::atomic<int> published = 0;
    std::atomic<int> rescheduled = 0;

  private:
    SyncRigSteps& steps_;
    QMutex mutex_;
    std::shared_ptr<corvanta_core::ProviderSyncEngine> held_;
};

// Lets a test wake the system by hand. fire() runs the stored handler in the caller's thread, so
// what the handler does before its first suspension can be checked as soon as fire() returns.
class SyncRigWake final : public WakeSource {
  public:
    void setHandler(std::function<void()> woke) override { woke_ = std::move(woke); }
    void fire() const {
        // Calling an empty std::function throws, so firing before a handler is set does nothing.
        if (woke_) {
            woke_();
        }
    }

  private:
    std::function<void()> woke_;
};

// A fixed key of 32 bytes, used for both the sync and the oauth key. Its length is what the
// "device.new" step prints as its last number.
std::vector<std::uint8_t> syncRigKey() {
    return std::vector<std::uint8_t>(32, 7);
}

struct SyncRig;

// The rig's session, keys, connections and followers, answering from its fields.
class SyncRigLinks final : public SyncSession,
                           public SyncAccountStore,
                           public SyncConnections,
                           public SyncFollowers {
  public:
    // Only stores the reference. That matters because the rig creates this member while it is
    // still being constructed, so the constructor must not read the rig's fields.
    explicit SyncRigLinks(SyncRig& rig) : r_(rig) {}

    QString authLevel() override;
    QCoro::Task<std::optional<QString>> validToken() override;
    std::optional<QString> userToken() override;
    std::optional<QString> deviceToken() override;
    QMetaObject::Connection observeSession(QObject* context,
                                           std::function<void()> changed) override;
    std::optional<QString> storedDeviceToken() override;
    std::shared_ptr<corvanta_core::TokenRefresher> tokenRefresher() override { return nullptr; }
    void releaseTokenWaiters() override;

    std::shared_ptr<corvanta_core::StorageHandle> storage() override;
    std::expected<std::vector<std::uint8_t>, QString> syncKey() override;
    std::expected<std::vector<std::uint8_t>, QString> oauthKey() override;
    void clearEncryptionKeys() override;
    QString grpcUrl() override;
    QFuture<void> repairPendingSweepThreads() override { return QtFuture::makeReadyFuture(); }
    [[nodiscard]] bool isOwnActivityWriter() const override;

    QFuture<std::expected<void, QString>> reconcileConnections() override;
    QList<Connection> connections() override;
    QFuture<void> registerWebhooks(const Connection& c) override;
    void noteChannelStorageFull(const QUuid& channelId) override;

    void startCommitmentScan() override;
    void startAutomation() override;
    void startTravelTime() override;
    void cancelCalendarDeletionSettlements() override;
    void messagesChanged() override;
    void armMessageNotifier() override;
    void resetMessageNotifier() override;

  private:
    SyncRig& r_;
};

// The rig's engines, each recorded in its steps: a device engine (failing when told to), a
// provider engine around a real one, a scheduler run.
class SyncRigEngines final : public SyncEngines {
  public:
    explicit SyncRigEngines(SyncRig& rig) : r_(rig) {}

    std::expected<std::shared_ptr<DeviceSyncEngine>, QString> makeDeviceEngine(
        std::shared_ptr<corvanta_core::StorageHandle> storage, std::vector<std::uint8_t> key,
        std::string endpoint, std::optional<std::string> deviceToken, bool coalescing) override;
    std::shared_ptr<ProviderEngine> makeProviderEngine(
        std::shared_ptr<corvanta_core::StorageHandle> storage, std::vector<std::uint8_t> key,
        std::shared_ptr<corvanta_core::TokenRefresher> refresher,
        std::shared_ptr<corvanta_core::SyncObserver> observer,
        std::shared_ptr<corvanta_core::BackgroundActionHandler> backgroundHandler,
        bool coalescing) override;
    std::unique_ptr<SchedulerRun> startScheduler(
        std::shared_ptr<corvanta_core::StorageHandle> storage,
        corvanta_core::SchedulerConfig config, std::int32_t utcOffsetSeconds,
        std::uint64_t interval) override;

  private:
    SyncRig& r_;
};

// A sync service over fakes: scripted session, keys and reconciliations, the manual clock.
struct SyncRig {
    // Stands first among the fields because the queue fake further down takes a reference to it in
    // its own initializer. Members are destroyed in reverse order, so the list also outlives the
    // fakes that write to it.
    SyncRigSteps steps;
    ManualScheduler clock;
    ChangeCenter center;
    BackgroundActivityCenter activities;
    QStringList log;
    QMutex logMutex;
    // The defaults pass the gates that startGates() tries one by one: device level, both tokens,
    // storage and keys. A test changes just the field whose effect it checks.
    QString level = QStringLiteral("device");
    std::optional<QString> token = QStringLiteral("user-1");
    std::optional<QString> deviceToken = QStringLiteral("device-1");
    bool storageAvailable = true;
    bool syncKeyFails = false;
    bool oauthKeyFails = false;
    bool deviceEngineFails = false;
    bool streamStartFails = false;
    bool coalescingOff = false;
    // Whether the service follows the core's activity notices (the core's subscription), and
    // which writing threads count as the application's own.
    bool followActivities = false;
    std::function<bool()> ownActivityWrites;
    // In place of the core's subscription when set (with `followActivities`).
    std::shared_ptr<ActivityWriteFeed> activityFeed;
    QString grpc = QStringLiteral("relay.example:443");
    // Consumed one per reconciliation; an empty script succeeds.
    std::deque<bool> reconciliations;
    int reconciliationCount = 0;
    QList<Connection> connections;
    QStringList webhooks;
    QList<bool> coalescingSeen;
    std::shared_ptr<corvanta_core::StorageHandle> storage;
    // Weak, like the two engine pointers below, so the rig itself never keeps an engine alive.
    // After a stop expired() then proves that the service, its loops and the queue have let go of
    // it.
    std::weak_ptr<corvanta_core::ProviderSyncEngine> realProvider;
    std::shared_ptr<SyncRigQueue> queue = std::make_shared<SyncRigQueue>(steps);
    std::shared_ptr<SyncRigWake> wake = std::make_shared<SyncRigWake>();
    std::weak_ptr<SyncRigDeviceEngine> device;
    std::weak_ptr<SyncRigProviderEngine> provider;
    // The callback that the service handed to observeSession(). Tests change the session's fields
    // first and then call it, because it carries no values and the service has to read them anew.
    std::function<void()> sessionChanged;
    // While set, token requests wait until `releaseTokens`.
    bool holdTokens = false;
    // One promise per waiting token request, in the order asked. A deque suits them because adding
    // at the back or removing at the front leaves references to the remaining promises valid.
    std::deque<QPromise<std::optional<QString>>> held;
    SyncRigLinks links{*this};
    std::unique_ptr<SyncService> service;

    // Opens a private in-memory store for each rig, so tests share no rows. A failed open leaves
    // the pointer null, and the tests that write rows check it first.
    SyncRig() {
        auto opened = corvanta_core::StorageHandle::open_in_memory();
        storage = opened ? *opened : nullptr;
    }
    ~SyncRig() {
        // Some tests have already reset the service themselves. Otherwise the engines are stopped
        // and waited for while the fakes still exist, because the teardown calls back into them.
        if (service) {
            service->stopSyncEngines().waitForFinished();
            service.reset();
        }
    }

    void clearLog() {
        const QMutexLocker lock(&logMutex);
        log.clear();
    }

    // Returns a copy of the matching lines in log order, so the caller can examine them while
    // other threads go on logging. The text needs to match at the start of a line only, which lets
    // a test leave out a variable ending; logged({}) gives the whole log.
    QStringList logged(const QString& prefix) {
        const QMutexLocker lock(&logMutex);
        QStringList out;
        for (const QString& line : log) {
            if (line.startsWith(prefix)) {
                out << line;
            }
        }
        return out;
    }

    // Wires the fakes into a new service but starts nothing. Fields read at this point, such as
    // followActivities and activityFeed, must be set earlier. The session, key and failure fields
    // are read on each call, so a test can still change those later.
    void build() {
        SyncServiceDependencies d;
        d.changes = &center;
        d.scheduler = &clock;
        // The manual clock in seconds. At clock time 40 s it yields 40.0, and a polling deadline
        // 300 s ahead then reads 340, the number used in engineLending_data().
        d.uptime = [this] { return double(clock.now().count()) / 1000.0; };
        // Wall-clock time stands still on a fixed instant, so nothing derived from it varies
        // between runs. Timers follow the manual clock instead.
        d.now = [] { return Instant{1'700'000'000.0}; };
        d.log = [this](const QString& line) {
            // Lines can come from a core thread as well as from the service's thread, so the log
            // has its own lock.
            const QMutexLocker lock(&logMutex);
            log << line;
        };
        d.activities = &activities;
        d.session = &links;
        d.store = &links;
        d.connections = &links;
        d.followers = &links;
        d.coalescingDisabled = [this] { return coalescingOff; };
        // Holds a reference back to the rig. The rig's destructor gets rid of the service before
        // the fields go away, which keeps that reference valid for as long as the service can use
        // it.
        d.engines = std::make_shared<SyncRigEngines>(*this);
        d.queue = queue;
        d.wake = wake;
        if (followActivities) {
            d.activityWrites = activityFeed ? activityFeed : std::make_shared<CoreSyncEngines>();
        }
        service = std::make_unique<SyncService>(std::move(d));
        // Posts under these three names enter the same step list as the fakes' calls, so a test
        // can check that a post comes before an engine stops. Changes of other kinds, such as
        // activities, leave no "post" step and need an observer of their own.
        for (const QString& name :
             {changes::messagesUpdated, changes::contactsUpdated, changes::threadsUpdated}) {
            center.observe(name, [this](const ChangeNotification& n) {
                steps.add(QStringLiteral("post ") + n.name);
            });
        }
    }

    // Runs the service's startup with everything it starts.
    void startUp() {
        build();
        // Runs an event loop until the startup task has finished, so work posted in the meantime
        // is handled too.
        QCoro::waitFor(service->startup());
    }

    // Takes a time since the clock's start and not a step: advance(3599) followed by advance(3600)
    // moves one second. A test has to pass rising values.
    void advance(seconds t) { clock.advanceTo(milliseconds(t)); }

    void releaseTokens() {
        // Cleared first, so a request made while the waiters resume gets its answer at once and
        // does not join the queue being emptied.
        holdTokens = false;
        while (!held.empty()) {
            // Each waiter receives the token as it is now, not as it was when it asked.
            // wakeNudge() uses this: it changes the token to "user-7" during the wait and expects
            // the restart to carry it.
            held.front().addResult(token);
            held.front().finish();
            held.pop_front();
        }
        // Waiters are resumed through the event loop, so this pass lets them run on before the
        // caller looks at the steps.
        QCoreApplication::processEvents();
    }

    // Null once the device engine is released and also when its start never succeeded. The
    // returned pointer shares ownership, so a test may hold it beyond the engine's life.
    std::shared_ptr<corvanta_core::SyncObserver> observer() const {
        const auto engine = device.lock();
        return engine ? engine->observer() : nullptr;
    }

    QString holder() {
        return queue->holdsEngine() ? QStringLiteral("queue") : QStringLiteral("none");
    }
};

std::expected<std::shared_ptr<DeviceSyncEngine>, QString> SyncRigEngines::makeDeviceEngine(
    std::shared_ptr<corvanta_core::StorageHandle>, std::vector<std::uint8_t> key,
    std::string endpoint, std::optional<std::string> deviceToken, bool coalescing) {
    r_.steps.add(QStringLiteral("device.new %1 %2 %3")
                     .arg(QString::fromStdString(endpoint),
                          QString::fromStdString(deviceToken.value_or("-")))
                     .arg(key.size()));
    r_.coalescingSeen << coalescing;
    if (r_.deviceEngineFails) {
        return std::unexpected(QStringLiteral("bad key"));
    }
    auto engine = std::make_shared<SyncRigDeviceEngine>(r_.steps);
    engine->failStart = r_.streamStartFails;
    // The rig keeps a weak reference and the caller gets the owning one. failStart is copied just
    // above, so changing streamStartFails afterwards does not affect an engine that already
    // exists.
    r_.device = engine;
    return engine;
}

std::shared_ptr<ProviderEngine> SyncRigEngines::makeProviderEngine(
    std::shared_ptr<corvanta_core::StorageHandle> storage, std::vector<std::uint8_t> key,
    std::shared_ptr<corvanta_core::TokenRefresher>, std::shared_ptr<corvanta_core::SyncObserver>,
    std::shared_ptr<corvanta_core::BackgroundActionHandler>, bool coalescing) {
    r_.steps.add(QStringLiteral("provider.new"));
    r_.coalescingSeen << coalescing;
    // A real engine on the rig's storage, given null for its refresher, observer and background
    // handler. Those arguments of the service are dropped here, so this engine has no way to
    // report through the service's observer.
    auto real = std::make_shared<corvanta_core::ProviderSyncEngine>(
        std::move(storage), std::move(key), nullptr, nullptr, nullptr, coalescing);
    r_.realProvider = real;
    auto engine = std::make_shared<SyncRigProviderEngine>(r_.steps, std::move(real));
    r_.provider = engine;
    return engine;
}

std::unique_ptr<SchedulerRun> SyncRigEngines::startScheduler(
    std::shared_ptr<corvanta_core::StorageHandle>, corvanta_core::SchedulerConfig config,
    std::int32_t, std::uint64_t interval) {
    // Puts the interval and the configuration values into the step, which is how a test sees the
    // service's settings: "scheduler.start 60 9-17 100" is interval 60, hours 9 to 17 and at most
    // 100 assignments.
    r_.steps.add(QStringLiteral("scheduler.start %1 %2-%3 %4")
                     .arg(interval)
                     .arg(config.working_hours_start)
                     .arg(config.working_hours_end)
                     .arg(config.max_assignments));
    return std::make_unique<SyncRigSchedulerRun>(r_.steps);
}

QString SyncRigLinks::authLevel() {
    return r_.level;
}
// An ordinary function that returns a helper's task. The promise is therefore queued and its
// future taken before the caller gets the task back, so releaseTokens() can find it from then on.
QCoro::Task<std::optional<QString>> SyncRigLinks::validToken() {
    if (r_.holdTokens) {
        r_.held.emplace_back();
        // Started before the future is given out, so the request counts as running and stays
        // pending until releaseTokens() finishes the promise.
        r_.held.back().start();
        return syncRigLaterToken(r_.held.back().future());
    }
    return syncRigToken(r_.token);
}
std::optional<QString> SyncRigLinks::userToken() {
    return r_.token;
}
std::optional<QString> SyncRigLinks::deviceToken() {
    return r_.deviceToken;
}
QMetaObject::Connection SyncRigLinks::observeSession(QObject*, std::function<void()> changed) {
    // Keeps the callback and returns a connection that is not connected to anything. Only a direct
    // call of sessionChanged triggers it.
    r_.sessionChanged = std::move(changed);
    return QMetaObject::Connection();
}
std::optional<QString> SyncRigLinks::storedDeviceToken() {
    return r_.deviceToken;
}
std::shared_ptr<corvanta_core::StorageHandle> SyncRigLinks::storage() {
    return r_.storageAvailable ? r_.storage : nullptr;
}
std::expected<std::vector<std::uint8_t>, QString> SyncRigLinks::syncKey() {
    if (r_.syncKeyFails) {
        return std::unexpected(QStringLiteral("no master key"));
    }
    return syncRigKey();
}
std::expected<std::vector<std::uint8_t>, QString> SyncRigLinks::oauthKey() {
    if (r_.oauthKeyFails) {
        return std::unexpected(QStringLiteral("no master key"));
    }
    return syncRigKey();
}
void SyncRigLinks::clearEncryptionKeys() {
    r_.steps.add(QStringLiteral("keys.clear"));
}
QString SyncRigLinks::grpcUrl() {
    return r_.grpc;
}
// With no predicate set no thread counts as the application's own, so each write is treated as
// foreign.
bool SyncRigLinks::isOwnActivityWriter() const {
    return r_.ownActivityWrites && r_.ownActivityWrites();
}
void SyncRigLinks::releaseTokenWaiters() {
    r_.steps.add(QStringLiteral("tokens.release"));
}
QFuture<std::expected<void, QString>> SyncRigLinks::reconcileConnections() {
    ++r_.reconciliationCount;
    bool ok = true;
    // Takes one result per call from the front. Once the script is used up each further call
    // succeeds, so a test has to script failures only up to the last one it needs.
    if (!r_.reconciliations.empty()) {
        ok = r_.reconciliations.front();
        r_.reconciliations.pop_front();
    }
    return syncRigReady(
        ok ? std::expected<void, QString>{}
           : std::expected<void, QString>(std::unexpected(QStringLiteral("cloud unreachable"))));
}
QList<Connection> SyncRigLinks::connections() {
    return r_.connections;
}
QFuture<void> SyncRigLinks::registerWebhooks(const Connection& c) {
    // Records the name alone, which is enough to check both the choice of connections and their
    // order.
    r_.webhooks << c.name;
    return syncRigReady();
}
void SyncRigLinks::noteChannelStorageFull(const QUuid& channelId) {
    r_.steps.add(QStringLiteral("storage.full ") + channelId.toString(QUuid::WithoutBraces));
}
void SyncRigLinks::startCommitmentScan() {
    r_.steps.add(QStringLiteral("commitments.start"));
}
void SyncRigLinks::startAutomation() {
    r_.steps.add(QStringLiteral("automation.start"));
}
void SyncRigLinks::startTravelTime() {
    r_.steps.add(QStringLiteral("travel.start"));
}
void SyncRigLinks::cancelCalendarDeletionSettlements() {
    r_.steps.add(QStringLiteral("calendar.cancel"));
}
void SyncRigLinks::messagesChanged() {
    r_.steps.add(QStringLiteral("notifier.messages"));
}
void SyncRigLinks::armMessageNotifier() {
    r_.steps.add(QStringLiteral("notifier.arm"));
}
void SyncRigLinks::resetMessageNotifier() {
    r_.steps.add(QStringLiteral("notifier.reset"));
}

// Builds a change with its third field empty. An empty id list stands for unknown rows and not for
// no rows, as coreReportIds_data() shows for reports from the core.
ChangeScope syncRigScope(const QString& type, const QStringList& ids) {
    return ChangeScope{type, ids, {}};
}

// The id that the letter helpers of the later tests produce for 'A', which is 1 padded with zeros
// to eight digits.
const QString kSyncRigRowA = QStringLiteral("00000001-0000-4000-8000-000000000000");

}  // namespace

// Each test slot makes its own rig, so the tests depend neither on each other nor on their order.
// Qt Test finds the private slots by name, and a slot ending in _data supplies the rows for the
// slot it is named after.
class SyncServiceTest : public QObject {
    Q_OBJECT

  private slots:
    // Which gate stops the start, what is built and what is logged.
    void startGates_data() {
        QTest::addColumn<QString>("gate");
        QTest::addColumn<QStringList>("built");
        QTest::addColumn<QString>("line");
        // The gate names match the comparisons at the top of startGates(), and this row matches
        // none of them. The built lists must keep the order in which that test collects them:
        // device, provider, scheduler, stream.
        QTest::newRow("device level builds everything")
            << "" << QStringList{"device", "provider", "scheduler", "stream"}
            << "[SyncService] internal sync engine started (catchup in progress)";
        QTest::newRow("account level")
            << "account" << QStringList{}
            << "[SyncService] start() skipped \u2014 auth level is 'account', need 'device' (will "
               "retry when the device token lands)";
        QTest::newRow("no storage") << "storage" << QStringList{}
                                    << "[SyncService] No StorageHandle available; cannot start "
                                       "sync engine";
        QTest::newRow("no sync key")
            << "syncKey" << QStringList{}
            << "[SyncService] Cannot start sync \u2014 sync key unavailable: no master key";
        QTest::newRow("device engine refused")
            << "deviceEngine" << QStringList{}
            << "[SyncService] Failed to construct sync engine: bad key";
        QTest::newRow("no oauth key: device sync and scheduler without a provider engine")
            << "oauthKey" << QStringList{"device", "scheduler", "stream"}
            << "[SyncService] oauth key unavailable; provider sync engine not started";
        // A missing user token stops only the last step. The engines and the scheduler exist by
        // then, so this row differs from the first one in nothing but the missing stream.
        QTest::newRow("no user token: built, not streaming")
            << "token" << QStringList{"device", "provider", "scheduler"}
            << "[SyncService] No auth token; sync engine not started";
        QTest::newRow("stream start fails")
            << "streamStart" << QStringList{"device", "provider", "scheduler"}
            << "[SyncService] sync engine start failed: relay unreachable";
    }
    void startGates() {
        QFETCH(QString, gate);
        QFETCH(QStringList, built);
        QFETCH(QString, line);
        SyncRig rig;
        // One name closes one gate and leaves the rest open, so the log line of the row can be
        // traced to that gate.
        rig.level = gate == "account" ? QStringLiteral("account") : QStringLiteral("device");
        rig.storageAvailable = gate != "storage";
        rig.syncKeyFails = gate == "syncKey";
        rig.deviceEngineFails = gate == "deviceEngine";
        rig.oauthKeyFails = gate == "oauthKey";
        rig.streamStartFails = gate == "streamStart";
        if (gate == "token") {
            rig.token.reset();
        }
        rig.build();
        // Calls start() directly and not startup(), so the log holds the lines of a single
        // attempt.
        QCoro::waitFor(rig.service->start());
        QStringList got;
        if (rig.service->hasDeviceEngine()) {
            got << "device";
        }
        if (rig.service->hasProviderEngine()) {
            got << "provider";
        }
        if (rig.service->hasScheduler()) {
            got << "scheduler";
        }
        // The service is asked directly about its engines, but the running stream is recognised by
        // its log line.
        if (rig.logged("[SyncService] internal sync engine started").size() == 1) {
            got << "stream";
        }
        QCOMPARE(got, built);
        // Requires the line exactly once, so a repeated message fails as well as a missing one. On
        // failure the whole log is printed.
        QVERIFY2(rig.logged(line).size() == 1, qPrintable(rig.logged({}).join(u'\n')));

        // A second start builds nothing more and logs nothing once the engines exist.
        if (rig.service->hasDeviceEngine()) {
            const qsizetype lines = rig.logged({}).size();
            rig.steps.take();
            // This also holds for the rows with a missing token and a failed stream start: the
            // device engine exists, so a further start() does not try the stream again.
            QCoro::waitFor(rig.service->start());
            QCOMPARE(rig.logged({}).size(), lines);
            QVERIFY(rig.steps.take().isEmpty());
        }
    }

    // A nudge builds the engines when sync is idle and only notes itself while it runs; an idle
    // service that cannot start yet (no device level) declines with start's own line.
    void startIfIdle() {
        SyncRig rig;
        rig.level = QStringLiteral("account");
        rig.build();
        rig.service->startIfIdle();
        QCoreApplication::processEvents();
        QVERIFY(!rig.service->hasDeviceEngine());
        QCOMPARE(rig.logged(QStringLiteral("[SyncService] start() skipped")).size(), 1);

        rig.level = QStringLiteral("device");
        rig.service->startIfIdle();
        // The engine may appear after the call returns, so this runs the event loop until it does.
        // The steps and the log are emptied only afterwards, so they hold the next nudge alone.
        QTRY_VERIFY(rig.service->hasDeviceEngine());
        rig.steps.take();
        rig.clearLog();

        rig.service->startIfIdle();
        QCoreApplication::processEvents();
        // Compares the whole log, so the nudge may write this one line and nothing else.
        QCOMPARE(rig.logged({}),
                 QStringList{
                     QStringLiteral("[SyncService] Sync already active, push notification noted")});
        QVERIFY(rig.steps.take().isEmpty());
    }

    // What the engines are built with: the endpoint's scheme from the port, the stored device
    // token, the key, and the coalescing switch read for each engine.
    void engineConstruction_data() {
        QTest::addColumn<QString>("grpc");
        QTest::addColumn<bool>("coalescingOff");
        QTest::addColumn<QStringList>("steps");
        // The part shared by all rows. It fixes the order too: scheduler and followers start once
        // the engines are built, and the stream comes last, carrying the user token as a bearer
        // token.
        const QStringList after{"scheduler.start 60 9-17 100", "commitments.start",
                                "automation.start", "travel.start", "device.start Bearer user-1"};
        QTest::newRow("port 443 is https")
            << "relay.example:443" << false
            << (QStringList{"device.new https://relay.example:443 device-1 32", "provider.new"} +
                after);
        QTest::newRow("another port is http")
            << "localhost:50051" << false
            << (QStringList{"device.new http://localhost:50051 device-1 32", "provider.new"} +
                after);
        // The one row that switches coalescing off. The other rows check the opposite, so both
        // positions of the switch are covered.
        QTest::newRow("no port is http")
            << "relay.example" << true
            << (QStringList{"device.new http://relay.example device-1 32", "provider.new"} + after);
    }
    void engineConstruction() {
        QFETCH(QString, grpc);
        QFETCH(bool, coalescingOff);
        QFETCH(QStringList, steps);
        SyncRig rig;
        rig.grpc = grpc;
        rig.coalescingOff = coalescingOff;
        rig.build();
        QCoro::waitFor(rig.service->start());
        QCOMPARE(rig.steps.take(), steps);
        // Two entries, the device engine's first and the provider engine's second. The switch says
        // "disabled" while the engines receive "enabled", hence the negation.
        QCOMPARE(rig.coalescingSeen, (QList<bool>{!coalescingOff, !coalescingOff}));
    }

    // The user token follows into the running stream; a device token that lands starts sync.
    void sessionChanges() {
        SyncRig rig;
        rig.level = QStringLiteral("account");
        rig.deviceToken.reset();
        rig.startUp();
        QVERIFY(!rig.service->hasDeviceEngine());
        // The service must have registered its callback although it could not start at account
        // level, or the device token arriving later would go unnoticed.
        QVERIFY(rig.sessionChanged);

        // A user-token change without an engine does nothing.
        rig.token = QStringLiteral("user-2");
        rig.sessionChanged();
        QVERIFY(rig.steps.take().filter(QStringLiteral("device.")).isEmpty());

        rig.level = QStringLiteral("device");
        rig.deviceToken = QStringLiteral("device-9");
        // The engine is expected right after the call, with no event pass in between: the session
        // callback starts sync directly, unlike the posted notifications in the next test.
        rig.sessionChanged();
        QVERIFY(rig.service->hasDeviceEngine());
        QVERIFY(rig.logged("[SyncService] Device token now available").size() == 1);
        // The stream opens with the user token changed earlier. That change reached no engine at
        // the time, but the service reads the token anew when it starts.
        QVERIFY(rig.steps.take().contains("device.start Bearer user-2"));

        rig.token = QStringLiteral("user-3");
        rig.sessionChanged();
        // Only the token is handed over. The exact comparison shows that the stream is neither
        // stopped nor started for it.
        QCOMPARE(rig.steps.take(), QStringList{"device.token Bearer user-3"});
        QCOMPARE(rig.logged("[SyncService] Token changed, updating sync stream auth").size(), 1);
        // The same values again change nothing.
        rig.sessionChanged();
        QVERIFY(rig.steps.take().isEmpty());
    }

    // "app.auth.loggedIn" starts sync and "app.auth.loggedOut" tears it down, on the service's
    // thread after the post.
    void signInAndOutNotifications() {
        SyncRig rig;
        rig.level = QStringLiteral("account");
        rig.startUp();
        QVERIFY(!rig.service->hasDeviceEngine());
        rig.level = QStringLiteral("device");
        rig.center.post(ChangeNotification{changes::loggedIn, {}, {}});
        // Still nothing directly after the post: the service handles the notification in a later
        // event pass, so whoever posts it is not drawn into the start.
        QVERIFY(!rig.service->hasDeviceEngine());
        QCoreApplication::processEvents();
        QVERIFY(rig.service->hasDeviceEngine());
        rig.steps.take();
        rig.center.post(ChangeNotification{changes::loggedOut, {}, {}});
        QCoreApplication::processEvents();
        QVERIFY(!rig.service->hasDeviceEngine());
        QVERIFY(rig.steps.take().contains("keys.clear"));
    }

    // The sign-out teardown in its order: pending changes are posted before the engines stop,
    // the queue gives the engine back and the keys go last. From another thread too.
    void teardownOrder_data() {
        QTest::addColumn<bool>("fromWorker");
        QTest::newRow("on the GUI thread") << false;
        QTest::newRow("from another thread") << true;
    }
    void teardownOrder() {
        QFETCH(bool, fromWorker);
        SyncRig rig;
        rig.startUp();
        QCoro::waitFor(rig.service->completeInitialCatchup());
        // The setup must really have lent the engine and begun polling, or the expected
        // "queue.take" and the cleared loops below would prove nothing.
        QVERIFY(rig.service->isProviderPolling() && rig.queue->holdsEngine());
        rig.service->applyCoreStatus(SyncServiceStatus::of(SyncServiceStatus::Kind::syncing));
        QCOMPARE(rig.activities.activities().size(), 1);
        // Leaves a change waiting in the batch. Its window has not ended because the clock stands
        // still, so the teardown itself has to post it.
        rig.service->enqueueDataChanges({syncRigScope("contact", {kSyncRigRowA})});
        rig.steps.take();

        if (fromWorker) {
            std::atomic<bool> done = false;
            std::thread worker([&] {
                rig.service->handleLogout();
                done = true;
            });
            // The main thread goes on handling events while the worker is inside handleLogout(),
            // so work handed over to this thread can run. Joining straight away would block the
            // thread that has to do it.
            QVERIFY(QTest::qWaitFor([&] { return done.load(); }));
            worker.join();
        } else {
            rig.service->handleLogout();
        }
        // Compares the complete list, so an additional call fails as well. A contact change does
        // not concern the notifier, which is why no "notifier.messages" follows the post.
        QCOMPARE(rig.steps.take(),
                 (QStringList{"calendar.cancel", "post data.contacts.updated", "device.stop",
                              "tokens.release", "provider.stop", "queue.take", "scheduler.stop",
                              "notifier.reset", "keys.clear"}));
        QVERIFY(!rig.service->hasDeviceEngine() && !rig.service->hasProviderEngine() &&
                !rig.service->hasScheduler());
        QVERIFY(rig.service->providerEngineHandle() == nullptr);
        QVERIFY(!rig.service->isProviderPolling() && !rig.service->isRenewingWebhooks());
        QCOMPARE(rig.service->status(), SyncServiceStatus::of(SyncServiceStatus::Kind::idle));
        QVERIFY(rig.activities.activities().isEmpty());
        // The handles are let go after handleLogout() has returned, so the weak pointers may be
        // checked only once this future is finished.
        QVERIFY(QTest::qWaitFor([&] { return rig.service->enginesReleased().isFinished(); }));
        QVERIFY(rig.device.expired() && rig.provider.expired());
        QVERIFY(!rig.queue->holdsEngine());
        // The 150 ms window that was running posts nothing more.
        rig.advance(seconds(1));
        QVERIFY(rig.steps.take().filter(QStringLiteral("post ")).isEmpty());

        // A new sign-in builds everything again.
        QCoro::waitFor(rig.service->start());
        QVERIFY(rig.service->hasDeviceEngine() && rig.service->hasProviderEngine());
    }
    // Who holds the provider engine over scripted reconciliation results: each checkpoint is
    // "<s>:<event> <holder> <ticks> <deadline>", the event "ready" (the engine's catch-up report)
    // or "-" (time passing). Reconciliations answer in script order, T or F.
    void engineLending_data() {
        QTest::addColumn<QString>("reconciliations");
        QTest::addColumn<QString>("checkpoints");
        // The failed reconciliation at 0 s leaves no engine, no tick and no deadline, and time
        // alone does not repeat it: at 20 s nothing has changed. The catch-up report at 40 s
        // succeeds, ticks at once and sets the deadline to 40 + 300 = 340. The next tick comes 30
        // s later, at 70 s.
        QTest::newRow("the first catch-up waits for a reconciliation that succeeds")
            << "FT"
            << "0:ready none 0 - 20:- none 0 - 40:ready queue 1 340 70:- queue 2 340";
        // Ticks run at 0, 30 and so on to 270 s, which makes 10. The deadline at 300 s brings the
        // failure: no tick, and a deadline of 0, which is already past, so the next 30 s try
        // reconciles again. That one succeeds at 330 s with tick 11 and the deadline 330 + 300 =
        // 630.
        QTest::newRow("a polling failure takes the engine back and retries 30 s later")
            << "TFT"
            << "0:ready queue 1 300 270:- queue 10 300 300:- none 10 0 330:- queue 11 630 "
               "360:- queue 12 630";
        // Failures at 300, 330 and 360 s leave the count at 10 and the deadline at 0. Success at
        // 390 s gives tick 11 and the deadline 690.
        QTest::newRow("failures keep the engine away at every 30 s try")
            << "TFFFT"
            << "0:ready queue 1 300 300:- none 10 0 330:- none 10 0 360:- none 10 0 "
               "390:- queue 11 690";
        // The renewal's reconciliation at 3600 s fails: ticks go on while the queue stays
        // without the engine until the polling backstop (shifted to 3630 s) succeeds.
        QTest::newRow("a renewal failure freezes the queue until the backstop")
            << "TFTTTTTTTTTTTFT"
            << "0:ready queue 1 300 300:- none 10 0 330:- queue 11 630 3570:- queue 119 3630 "
               "3600:- none 120 3630 3630:- queue 121 3930";
    }
    void engineLending() {
        QFETCH(QString, reconciliations);
        QFETCH(QString, checkpoints);
        SyncRig rig;
        for (QChar c : reconciliations) {
            rig.reconciliations.push_back(c == u'T');
        }
        rig.startUp();
        // A strong reference, so the tick counter can be read even if the service were to drop the
        // engine.
        const auto provider = rig.provider.lock();
        QVERIFY(provider != nullptr);
        const QStringList parts = checkpoints.split(u' ');
        // A checkpoint is four words separated by spaces: time with event, holder, ticks and
        // deadline. An incomplete group at the end would be skipped without a word, so a new row
        // has to keep this count.
        for (qsizetype i = 0; i + 3 < parts.size(); i += 4) {
            const QString at = parts[i].section(u':', 0, 0);
            const QString event = parts[i].section(u':', 1);
            // Time moves before the event, so timers due at that second run first and a catch-up
            // report meets their result.
            rig.advance(seconds(at.toInt()));
            if (event == "ready") {
                rig.service->handleCatchupComplete();
            }
            // An unset deadline is written "-" and differs from 0: no deadline means polling is
            // not running, while 0 is a running loop that is due for a reconciliation.
            const std::optional<double> deadline = rig.service->lifecycleDeadline();
            const QString got =
                QStringLiteral("%1 %2 %3")
                    .arg(rig.holder())
                    .arg(provider->ticks.load())
                    .arg(deadline ? QString::number(*deadline) : QStringLiteral("-"));
            const QString expected = parts.mid(i + 1, 3).join(u' ');
            QVERIFY2(got == expected, qPrintable(parts[i] + ": " + got + " != " + expected));
        }
        // No result may be left over. With the exact ticks this shows that reconciliations
        // happened as often as scripted, since a surplus call would succeed without being noticed
        // by the script itself.
        QVERIFY(rig.reconciliations.empty());
        QCOMPARE(rig.service->hasCompletedInitialCatchup(), true);
        // Armed once however often a catch-up is reported or the engine is lent again. The first
        // row reports two catch-ups, the first of them without success.
        QCOMPARE(rig.steps.take().count("notifier.arm"), 1);
        for (const QString& line : rig.logged("[SyncService] skipped ")) {
            QVERIFY2(line.endsWith("lifecycle reconciliation failed: cloud unreachable"),
                     qPrintable(line));
        }
    }

    // Without a provider engine the catch-up still completes: the flag and the notifier, no
    // polling, nothing lent.
    void catchupWithoutProviderEngine() {
        SyncRig rig;
        rig.oauthKeyFails = true;
        rig.startUp();
        // The oauth key fails, so no provider engine exists. Completing the catch-up must not
        // depend on one, or messages would never be announced on such a device.
        rig.service->handleCatchupComplete();
        QVERIFY(rig.service->hasCompletedInitialCatchup());
        QVERIFY(!rig.service->isProviderPolling() && !rig.service->isRenewingWebhooks());
        const QStringList steps = rig.steps.take();
        QVERIFY(steps.contains("notifier.arm"));
        QVERIFY(!steps.contains("queue.lend"));
    }

    // Renewal: every active connection or one without a status, in order, at once and then
    // each hour after a reconciliation that succeeds.
    void webhookRenewal() {
        SyncRig rig;
        const auto connection = [](const char* name, std::optional<QString> status) {
            Connection c;
            c.name = QString::fromLatin1(name);
            c.status = std::move(status);
            return c;
        };
        // One connection for each case: "a" is active, "b" has another status and must be left
        // out, "c" has no status and counts like an active one.
        rig.connections = {connection("a", QStringLiteral("active")),
                           connection("b", QStringLiteral("needs_reconnection")),
                           connection("c", std::nullopt)};
        // Polling reconciles every 300 s, 11 times before 3600 s; there the renewal's
        // reconciliation comes first and fails.
        rig.reconciliations.assign(11, true);
        rig.reconciliations.push_back(false);
        // More successes than the hour from 3600 s to 7200 s uses up, so the scripted failure
        // stays the only one.
        rig.reconciliations.insert(rig.reconciliations.end(), 40, true);
        rig.startUp();
        rig.service->startProviderPolling();  // the engine is there, polling not yet
        rig.service->startProviderPolling();  // once
        // One pass in spite of two calls: the second call finds polling running and registers
        // nothing again.
        QCOMPARE(rig.webhooks, (QStringList{"a", "c"}));
        rig.advance(seconds(3599));
        // One second before the hour is full, which pins the renewal to the hour and shows that
        // the polls in between register nothing.
        QCOMPARE(rig.webhooks.size(), 2);
        rig.advance(seconds(3600));
        QCOMPARE(rig.webhooks.size(), 2);  // the renewal's reconciliation failed: no pass
        QCOMPARE(rig.logged("[SyncService] skipped webhook renewal; ").size(), 1);
        rig.advance(seconds(7200));
        // The pass missed at 3600 s is not made up in between. The next one comes a full hour
        // later, so the list holds two passes and not three.
        QCOMPARE(rig.webhooks, (QStringList{"a", "c", "a", "c"}));
    }

    // Stopping the engines for a reset or a wipe: once the future finishes no engine, loop or
    // queue holds an engine, and a resume builds new ones.
    void stopSyncEnginesReleasesEveryHandle() {
        SyncRig rig;
        rig.startUp();
        rig.service->handleCatchupComplete();
        QVERIFY(rig.queue->holdsEngine() && !rig.realProvider.expired());
        // The service gives out the same core engine that the fake provider engine wraps, so the
        // weak pointer watches the object that callers really use.
        QVERIFY(rig.service->providerEngineHandle() == rig.realProvider.lock());
        rig.service->enqueueDataChanges({syncRigScope("message", {kSyncRigRowA})});
        rig.steps.take();

        QFuture<void> stopped = rig.service->stopSyncEngines();
        QVERIFY(QTest::qWaitFor([&] { return stopped.isFinished(); }));
        // Shorter than the logout's list: calendar settlements, the notifier's reset and the keys
        // are left alone, since this stop ends the engines and not the session. The pending
        // message change is posted and reported to the notifier before the first engine stops.
        QCOMPARE(rig.steps.take(),
                 (QStringList{"post data.messages.updated", "notifier.messages", "device.stop",
                              "tokens.release", "provider.stop", "queue.take", "scheduler.stop"}));
        QVERIFY(rig.service->providerEngineHandle() == nullptr);
        QVERIFY(rig.device.expired() && rig.provider.expired() && rig.realProvider.expired());
        QVERIFY(!rig.queue->holdsEngine());
        QVERIFY(!rig.service->isProviderPolling() && !rig.service->isRenewingWebhooks());
        // Time passing wakes nothing.
        rig.advance(seconds(4000));
        QVERIFY(rig.steps.take().isEmpty());

        QCoro::waitFor(rig.service->start());
        QVERIFY(rig.service->hasDeviceEngine() && rig.service->hasProviderEngine());
    }

    // The logout's teardown and then the sign-out's stop: the second finds no engine, and still
    // finishes only once the first has let go of the engines.
    void aSecondStopWaitsForTheFirstToLetGo() {
        SyncRig rig;
        rig.startUp();
        rig.service->handleCatchupComplete();
        QPromise<void> taken;
        taken.start();
        // Must be set before the logout, because the take it answers happens during that call.
        rig.queue->takeDone = taken.future();
        rig.service->handleLogout();
        QFuture<void> stopped = rig.service->stopSyncEngines();
        // Held back by the queue: the first teardown keeps its engines until the take is done.
        QVERIFY(!QTest::qWaitFor([&] { return stopped.isFinished(); }, 300));
        QVERIFY(!rig.device.expired() || !rig.provider.expired());
        // Finishing the take lets the first teardown release its engines. The weak pointers are
        // then checked after the second call's future, which is the promise that call makes to its
        // caller.
        taken.finish();
        QVERIFY(QTest::qWaitFor([&] { return stopped.isFinished(); }));
        QVERIFY(rig.device.expired() && rig.provider.expired());
        QVERIFY(rig.service->enginesReleased().isFinished());
    }

    // Changes reported on a core thread reach the service's thread and post once the window
    // ends; a flush with a message or channel entry tells the notifier; every non-empty flush
    // refreshes the queue.
    void coreReportsReachTheBatch() {
        SyncRig rig;
        rig.startUp();
        const auto observer = rig.observer();
        QVERIFY(observer != nullptr);
        // Read after the startup, so refreshes made while starting do not count. The later checks
        // compare with this number.
        const int published = rig.queue->published.load();
        std::thread core([&] {
            observer->on_data_changed({{"message", {kSyncRigRowA.toStdString()}, {}}});
            observer->on_data_changed({{"thread", {}, {}}, {"synced_pref", {"x"}, {}}});
            observer->on_data_changed({});
        });
        core.join();
        // Checked before any event pass, so each line must be written on the reporting thread
        // itself. An empty report is logged too, although it adds nothing to the batch.
        QCOMPARE(rig.logged("[SyncService] data changed: "),
                 (QStringList{"[SyncService] data changed: [\"message\"]",
                              "[SyncService] data changed: [\"thread\", \"synced_pref\"]",
                              "[SyncService] data changed: []"}));
        QCoreApplication::processEvents();
        // The window starts with the first change, at clock time 0. Nothing may be posted at 149
        // ms, and at 150 ms everything comes at once, which fixes both the length and the single
        // flush.
        rig.clock.advanceTo(milliseconds(149));
        QVERIFY(rig.steps.take().filter("post ").isEmpty());
        rig.clock.advanceTo(milliseconds(150));
        QCOMPARE(rig.steps.take(),
                 (QStringList{"post data.messages.updated", "post data.messages.threads.updated",
                              "notifier.messages"}));
        // Three reports, one flush, one refresh of the queue.
        QCOMPARE(rig.queue->published.load(), published + 1);

        // Threads alone leave the notifier alone; an empty batch flushes nothing.
        rig.service->enqueueDataChanges({syncRigScope("thread", {})});
        // The change came in at 150 ms, so its window ends at 300 ms and 400 ms lies safely behind
        // it.
        rig.clock.advanceTo(milliseconds(400));
        QCOMPARE(rig.steps.take(), QStringList{"post data.messages.threads.updated"});
        rig.service->enqueueDataChanges(QList<ChangeScope>{});
        rig.clock.advanceTo(milliseconds(800));
        QVERIFY(rig.steps.take().isEmpty());
        // Two flushes with content so far. The empty batch in between started no window and did
        // not refresh the queue.
        QCOMPARE(rig.queue->published.load(), published + 2);

        // A channel's sync state (the end of its first sync) tells the notifier too.
        rig.service->enqueueDataChanges({syncRigScope("channel", {})});
        rig.clock.advanceTo(milliseconds(1200));
        QVERIFY2(rig.steps.take().contains(QStringLiteral("notifier.messages")),
                 "a channel change does not reach the notifier");
    }

    // Writes to activities that no engine reports (the auto-scheduler's placements, a write
    // straight through the storage) are posted as the activities' change from sync, naming the
    // rows ("*": every row, for the snapshot the subscription starts with). The application's
    // own writes and writes that change nothing post nothing; a foreign snapshot after an own
    // write still names that write's row; after the engines stop nothing posts.
    void coreActivityWritesReachTheBatch() {
        // Turns a letter into a fixed id: 'A' becomes 00000001-0000-4000-8000-000000000000 and 'C'
        // becomes 00000003-0000-4000-8000-000000000000. The expected values can then be written as
        // short letter strings.
        const auto idText = [](QChar letter) {
            return QStringLiteral("%1-0000-4000-8000-000000000000")
                .arg(letter.unicode() - u'A' + 1, 8, 10, QChar(u'0'))
                .toStdString();
        };
        // The way back: the letters A to F found in the set, in alphabetical order because a QSet
        // has none of its own. An absent set, meaning that the rows are unknown, gives "*".
        const auto letters = [&](const std::optional<QSet<QUuid>>& set) {
            if (!set) {
                return QStringLiteral("*");
            }
            QString out;
            for (QChar c = u'A'; c <= u'F'; c = QChar(c.unicode() + 1)) {
                if (set->contains(QUuid::fromString(QString::fromStdString(idText(c))))) {
                    out += c;
                }
            }
            return out;
        };
        const auto task = [&](QChar letter) {
            corvanta_core::Activity a;
            a.id = idText(letter);
            a.title = QStringLiteral("Task %1").arg(letter).toStdString();
            a.status = "ready";
            a.created_at = 1.0;
            a.updated_at = 1.0;
            return a;
        };
        SyncRig rig;
        QVERIFY(rig.storage != nullptr);
        // Due tomorrow, an hour long, for the auto-scheduler to place.
        corvanta_core::Activity placed = task(u'A');
        placed.duration = 60;
        placed.description = corvanta_core::encode_scheduling_metadata(
            std::nullopt, {.scheduling_type = "auto-scheduled",
                           .timeframe = "tomorrow",
                           .due_date_epoch_ms = std::nullopt,
                           .scheduled_slot_assigned = false});
        // Written before the service starts, so the row is part of the snapshot that the
        // subscription delivers first.
        QVERIFY(rig.storage->upsert_activity(placed).has_value());
        std::atomic<std::thread::id> ownWriter{};
        // Answers according to the thread that asks, and so works only because the core delivers
        // the notice on the thread that writes. A default thread id belongs to no running thread,
        // so at first no writer counts as the application's own.
        rig.ownActivityWrites = [&ownWriter] {
            return std::this_thread::get_id() == ownWriter.load();
        };
        rig.followActivities = true;
        QStringList posts;
        rig.center.observe(changes::activitiesUpdated, [&](const ChangeNotification& n) {
            posts << n.userInfo.value(changes::originKey).toString() + u' ' +
                         letters(uuidSet(n, changes::touchedIdsKey));
        });
        int reports = 0;
        // The manual clock's time, moved on 1000 ms per call of settle(). That is well beyond the
        // 150 ms window, so each call ends the batch of its own step and posts do not mix between
        // steps.
        qint64 at = 0;
        // Waits for `expected` more reports of the core, then for the batch's window.
        const auto settle = [&](int expected) {
            // The count runs over the whole test. settle(0) finds it reached at once and relies on
            // the equality at the end to notice a report too many; the write is over by then, and
            // its notice with it.
            reports += expected;
            const bool arrived = QTest::qWaitFor(
                [&] { return rig.logged("[SyncService] data changed: ").size() >= reports; });
            QCoreApplication::processEvents();
            at += 1000;
            rig.clock.advanceTo(milliseconds(at));
            return arrived && rig.logged("[SyncService] data changed: ").size() == reports;
        };
        // Runs `write` on a thread of its own; whether it succeeded.
        const auto onThread = [](auto write) {
            bool done = false;
            // The join makes the plain bool safe to read here and guarantees that a notice
            // delivered inside the write has been handled.
            std::thread([&] { done = write(); }).join();
            return done;
        };

        rig.startUp();
        // The subscription is made on another thread, so startUp() may return before it exists. A
        // write made too early would end up in the first snapshot and not in a report of its own.
        QVERIFY(QTest::qWaitFor([&] { return rig.service->isFollowingActivities(); }));
        QVERIFY(settle(1));
        QCOMPARE(std::exchange(posts, {}), QStringList{"sync *"});

        // The core's scheduler places the task on its own thread.
        corvanta_core::SchedulerConfig config;
        // Wide working hours, so the task finds a free hour whatever the time of day the test
        // runs.
        config.working_hours_start = 0;
        config.working_hours_end = 23;
        auto scheduler = CoreSyncEngines().startScheduler(rig.storage, config, 0, 3600);
        QVERIFY(settle(1));
        // Ended as soon as its placement has been reported, so no further run can add a report to
        // the steps below.
        scheduler.reset();
        const auto stored = rig.storage->get_activity(placed.id);
        QVERIFY(stored.has_value());
        // The duration of 60 is in minutes while start and end are in seconds, so a placed task
        // spans 3600.
        QVERIFY2(stored->end_time - stored->start_time == 3600.0, "the task was not placed");
        QCOMPARE(std::exchange(posts, {}), QStringList{"sync A"});

        // The same row written again changes nothing.
        QVERIFY(onThread([&] { return rig.storage->upsert_activity(*stored).has_value(); }));
        QVERIFY(settle(0));
        // The application's own write is its own to announce.
        // (The notice runs inside the write; a later thread may get the same id.)
        QVERIFY(onThread([&] {
            ownWriter = std::this_thread::get_id();
            const bool written = rig.storage->upsert_activity(task(u'B')).has_value();
            ownWriter = std::thread::id{};
            return written;
        }));
        QVERIFY(settle(0));
        QVERIFY(posts.isEmpty());

        QVERIFY(onThread([&] { return rig.storage->upsert_activity(task(u'C')).has_value(); }));
        QVERIFY(settle(1));
        QVERIFY(onThread([&] { return rig.storage->delete_activity(placed.id).has_value(); }));
        QVERIFY(settle(1));
        // The row B was written by the application and reported by nobody. The next foreign notice
        // is compared with the rows last reported, so it names B together with C. The deletion
        // comes in a window of its own and names A alone.
        QCOMPARE(std::exchange(posts, {}), (QStringList{"sync BC", "sync A"}));

        rig.service->stopSyncEngines().waitForFinished();
        QVERIFY(!rig.service->isFollowingActivities());
        // The storage is still open and accepts the write. Only the subscription has ended, so the
        // silence below comes from the service and not from a failed write.
        QVERIFY(onThread([&] { return rig.storage->upsert_activity(task(u'D')).has_value(); }));
        QVERIFY(settle(0));
        QVERIFY(posts.isEmpty());
    }

    // The subscription is made on a pool thread and delivers its first notice there; when the
    // service is gone by then, the notice asks nothing of the store the service was given.
    void aLateActivityNoticeAsksNoStoreOfAGoneService() {
        SyncRig rig;
        QVERIFY(rig.storage != nullptr);
        std::atomic<int> asked{0};
        rig.ownActivityWrites = [&asked] {
            ++asked;
            return false;
        };
        QSemaphore entered;
        QSemaphore release;
        // Subscribes only once released, then delivers its first notice at once.
        class HeldFeed final : public ActivityWriteFeed {
          public:
            HeldFeed(QSemaphore& entered, QSemaphore& release)
                : entered_(entered), release_(release) {}
            std::expected<corvanta_core::Subscription, QString> observeActivities(
                const std::shared_ptr<corvanta_core::StorageHandle>&,
                std::shared_ptr<corvanta_core::ActivityObserver> observer) override {
                // Tells the test that the pool thread has reached this point, then blocks until
                // the test lets it go. In between the test destroys the service, so the notice
                // below is certain to come too late.
                entered_.release();
                release_.acquire();
                observer->on_change({});
                return corvanta_core::Subscription{};
            }

          private:
            QSemaphore& entered_;
            QSemaphore& release_;
        };
        rig.followActivities = true;
        rig.activityFeed = std::make_shared<HeldFeed>(entered, release);
        rig.startUp();
        // Waiting here makes sure the subscription is already under way before the service stops.
        // Without it the stop could come first and the late notice would never be tried.
        QVERIFY(entered.tryAcquire(1, 20000));
        // The feed is still blocked at this moment, so this also shows that stopping does not wait
        // for an unfinished subscription; if it did, the test would hang here.
        rig.service->stopSyncEngines().waitForFinished();
        rig.service.reset();
        release.release();
        // The notice runs on the pool, so its work has to be over before the event pass delivers
        // what it may have posted. Only then does a count of 0 mean anything, and the two
        // semaphores are no longer in use when the test returns.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(asked.load(), 0);
    }

    // The id rules on reports read on a core thread: "<ids>/<channel ids>" per report of
    // "message" (letters for rows, "?" for a text that is no UUID), reported one after the
    // other; the post's ids and channel ids as letters, "*" when unknown.
    void coreReportIds_data() {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QString>("posted");
        QTest::newRow("ids merge across reports") << QStringList{"A/E", "BC/E"} << "ABC/E";
        // An id that occurs twice within one report makes the rows unknown, while the channel ids,
        // judged separately, stay known.
        QTest::newRow("the same id twice") << QStringList{"AA/E"} << "*/E";
        QTest::newRow("a text that is no UUID") << QStringList{"A?/E"} << "*/E";
        // An empty part means unknown, not none. Merging known rows with unknown ones gives
        // unknown, in either order, so a receiver never takes a partial list for the complete one.
        QTest::newRow("unknown rows absorb known ones") << QStringList{"A/E", "/E"} << "*/E";
        QTest::newRow("known rows after unknown ones") << QStringList{"/", "A/E"} << "*/*";
        // The same id in two reports is simply merged. The rule about duplicates applies within a
        // report and not across the batch.
        QTest::newRow("one id in two reports") << QStringList{"A/", "A/"} << "A/*";
    }
    void coreReportIds() {
        QFETCH(QStringList, reports);
        QFETCH(QString, posted);
        const auto text = [](QChar letter) -> std::string {
            if (letter == u'?') {
                return "not-a-uuid";
            }
            return QStringLiteral("%1-0000-4000-8000-000000000000")
                .arg(letter.unicode() - u'A' + 1, 8, 10, QChar(u'0'))
                .toStdString();
        };
        const auto letters = [&](const std::optional<QSet<QUuid>>& set) {
            if (!set) {
                return QStringLiteral("*");
            }
            QString out;
            for (QChar c = u'A'; c <= u'F'; c = QChar(c.unicode() + 1)) {
                if (set->contains(QUuid::fromString(QString::fromStdString(text(c))))) {
                    out += c;
                }
            }
            return out;
        };
        SyncRig rig;
        rig.startUp();
        QStringList seen;
        rig.center.observe(changes::messagesUpdated, [&](const ChangeNotification& n) {
            seen << letters(uuidSet(n, changes::touchedIdsKey)) + u'/' +
                        letters(uuidSet(n, changes::touchedChannelIdsKey));
        });
        const auto observer = rig.observer();
        std::thread core([&] {
            // The reports go out one after the other on one core thread, so the order of the row
            // is the order in which they are merged.
            for (const QString& report : reports) {
                corvanta_core::EntityChange change{"message", {}, {}};
                for (QChar c : report.section(u'/', 0, 0)) {
                    change.ids.push_back(text(c));
                }
                for (QChar c : report.section(u'/', 1)) {
                    change.channel_ids.push_back(text(c));
                }
                observer->on_data_changed({change});
            }
        });
        core.join();
        QCoreApplication::processEvents();
        rig.clock.advanceTo(milliseconds(1000));
        // Exactly one post for all reports, since they fall into the same window while the clock
        // stands still.
        QCOMPARE(seen, QStringList{posted});
    }

    // A webhook asks the queue for one channel sync; a channel that is no UUID asks nothing.
    // A report after the service is gone still reaches the queue.
    void webhooks() {
        SyncRig rig;
        rig.startUp();
        // The test's own reference keeps the observer usable after the engine has dropped it,
        // which the last part of this test needs.
        const auto observer = rig.observer();
        rig.steps.take();
        std::thread core([&] {
            observer->on_webhook("not-a-channel", "mail");
            observer->on_webhook("0000000A-0000-4000-8000-000000000000", "calendar");
        });
        core.join();
        // Checked without an event pass: the queue is asked directly on the core's thread. The id
        // comes out in lower case because it was parsed and printed again, while the log line
        // below repeats the text as received.
        QCOMPARE(rig.steps.take(),
                 QStringList{"queue.sync 0000000a-0000-4000-8000-000000000000 - calendar -"});
        QCOMPARE(rig.logged("[SyncService] webhook"),
                 (QStringList{"[SyncService] webhook \u2192 channel not-a-channel capability mail",
                              "[SyncService] webhook \u2192 channel "
                              "0000000A-0000-4000-8000-000000000000 capability calendar"}));
        QCOMPARE(rig.logged("[SyncService] Webhook notification with invalid channel id").size(),
                 1);
        rig.service->stopSyncEngines().waitForFinished();
        rig.service.reset();
        rig.steps.take();
        // The engines and the service are gone, yet the request arrives, so the observer must
        // reach the queue without going through the service. The status that follows has no
        // service to go to and leaves no step.
        observer->on_webhook("0000000B-0000-4000-8000-000000000000", "mail");
        observer->on_status(corvanta_core::SyncStatus::of(corvanta_core::SyncStatusKind::Syncing));
        QCoreApplication::processEvents();
        QCOMPARE(rig.steps.take(),
                 QStringList{"queue.sync 0000000b-0000-4000-8000-000000000000 - mail -"});
    }

    // The core's statuses, the published status, the sync entry in the background activities
    // and the queue refresh each time sync settles.
    void statusAndActivity() {
        SyncRig rig;
        rig.startUp();
        const auto observer = rig.observer();
        const int published = rig.queue->published.load();  // one refresh at install, idle
        using K = corvanta_core::SyncStatusKind;
        struct Step {
            corvanta_core::SyncStatus status;
            const char* described;
            const char* label;  // "" when no entry
            int refreshes;
        };
        // The last number counts refreshes since the start of the script and not per step.
        // Reaching connected from a busy status adds one, and repeating it adds none. An error
        // removes the entry without a refresh, and the idle status after it brings the second one.
        // A plain Reconnecting status is shown as attempt 1.
        const std::vector<Step> script{
            {corvanta_core::SyncStatus::of(K::Connecting), "connecting", "Connecting\u2026", 0},
            {corvanta_core::SyncStatus::of(K::Syncing), "syncing", "Syncing\u2026", 0},
            {corvanta_core::SyncStatus::of(K::Connected), "connected", "", 1},
            {corvanta_core::SyncStatus::of(K::Connected), "connected", "", 1},
            {corvanta_core::SyncStatus::of(K::Reconnecting), "reconnecting(1)",
             "Reconnecting (attempt 1)\u2026", 1},
            // The engine's own count of failed attempts.
            {corvanta_core::SyncStatus::reconnecting(4), "reconnecting(4)",
             "Reconnecting (attempt 4)\u2026", 1},
            {corvanta_core::SyncStatus::error("stream reset"), "error(\"stream reset\")", "", 1},
            {corvanta_core::SyncStatus::of(K::Idle), "idle", "", 2},
        };
        std::optional<QUuid> firstId;
        for (const Step& step : script) {
            rig.clearLog();
            // Reported from a foreign thread, as the core does. The status therefore changes only
            // in the event pass after the join.
            std::thread core([&] { observer->on_status(step.status); });
            core.join();
            QCoreApplication::processEvents();
            QCOMPARE(rig.logged({}).first(),
                     QStringLiteral("[SyncService] internal sync status: ") + step.described);
            QCOMPARE(rig.service->status().description(), QString::fromUtf8(step.described));
            const QList<BackgroundActivity>& shown = rig.activities.activities();
            // An empty label stands for a settled or failed status, in which no entry may be shown
            // and no entry id may remain.
            if (*step.label == 0) {
                QVERIFY(shown.isEmpty());
                QVERIFY(!rig.service->syncBackgroundActivityId());
            } else {
                QCOMPARE(shown.size(), 1);
                QCOMPARE(shown[0].label, QString::fromUtf8(step.label));
                QCOMPARE(shown[0].kind.sync.kind, SyncKind::Case::streamRealtime);
                QCOMPARE(shown[0].progress, ActivityProgress::indeterminate());
                // Connecting made the entry just before, so syncing must show the same id: a new
                // entry would have another one.
                if (QByteArray(step.described) == "syncing") {
                    QCOMPARE(shown[0].id, *firstId);  // relabelled, not replaced
                }
                firstId = shown[0].id;
            }
            QCOMPARE(rig.queue->published.load(), published + step.refreshes);
        }
        QVERIFY(rig.service->activeSyncActivities().isEmpty());

        // An entry removed by someone else is not made again while sync stays busy.
        rig.service->applyCoreStatus(SyncServiceStatus::reconnectingAttempt(3));
        QCOMPARE(rig.activities.activities().at(0).label,
                 QStringLiteral("Reconnecting (attempt 3)\u2026"));
        rig.activities.remove(rig.activities.activities().at(0).id);
        // The service must notice that its entry is gone and leave it gone, since someone removed
        // it on purpose. Once sync has settled, the next busy phase makes a new entry.
        rig.service->applyCoreStatus(SyncServiceStatus::of(SyncServiceStatus::Kind::uploading));
        QVERIFY(rig.activities.activities().isEmpty());
        rig.service->applyCoreStatus(SyncServiceStatus::of(SyncServiceStatus::Kind::connected));
        rig.service->applyCoreStatus(SyncServiceStatus::of(SyncServiceStatus::Kind::uploading));
        QCOMPARE(rig.activities.activities().at(0).label,
                 QStringLiteral("Uploading changes\u2026"));
    }

    void backgroundActivityCenter() {
        BackgroundActivityCenter center;
        QSignalSpy changed(&center, &BackgroundActivityCenter::activitiesChanged);
        const auto entry = [](const QUuid& id, const char* label) {
            BackgroundActivity a;
            a.id = id;
            a.kind.kind = BackgroundActivityKind::Case::referenceData;
            a.label = QString::fromLatin1(label);
            return a;
        };
        const QUuid one = QUuid::createUuid();
        const QUuid two = QUuid::createUuid();
        center.add(entry(one, "first"));
        center.add(entry(two, "other"));
        // A second entry under an id already in the list. The centre keeps both, and the checks
        // below show which of them each call touches.
        center.add(entry(one, "twin"));
        QCOMPARE(changed.size(), 3);

        center.updateProgress(ActivityProgress::determinate(0.5), QUuid::createUuid());
        center.updateLabel(QStringLiteral("x"), QUuid::createUuid());
        center.remove(QUuid::createUuid());
        // Unknown ids are ignored without a signal, so the count still shows the three additions
        // alone.
        QCOMPARE(changed.size(), 3);

        center.updateLabel(QStringLiteral("renamed"), one);
        center.updateProgress(ActivityProgress::determinate(0.25), one);
        // Label and progress change only the first entry with the id, at index 0. The twin at
        // index 2 keeps its own.
        QCOMPARE(center.activities()[0].label, QStringLiteral("renamed"));
        QCOMPARE(center.activities()[0].progress, ActivityProgress::determinate(0.25));
        QCOMPARE(center.activities()[2].label, QStringLiteral("twin"));
        QCOMPARE(center.activities()[2].progress, ActivityProgress::indeterminate());

        center.remove(one);
        // Three additions, two updates and one removal. The removal takes out both entries with
        // that id but signals once.
        QCOMPARE(changed.size(), 6);
        QCOMPARE(center.activities().size(), 1);
        QCOMPARE(center.activities()[0].id, two);
    }

    // A wake restarts the stream: polling and the queue's engine stop first; a second wake
    // while the first restart waits for its token is dropped. Without engines a wake starts
    // sync instead.
    void wakeNudge() {
        SyncRig rig;
        rig.startUp();
        rig.service->handleCatchupComplete();
        QVERIFY(rig.queue->holdsEngine());
        // The readiness lines are written some time after the catch-up. They have to be there
        // before the log is emptied, or they could land in the exact comparison below.
        QVERIFY(QTest::qWaitFor([&] { return !rig.logged("[SyncService] readiness:").isEmpty(); }));
        rig.steps.take();
        rig.clearLog();
        // Keeps the first restart waiting for its token, so the second wake falls into the middle
        // of it.
        rig.holdTokens = true;
        rig.wake->fire();
        rig.wake->fire();
        QCOMPARE(rig.logged("[SyncService] "),
                 (QStringList{
                     "[SyncService] System woke \u2014 nudging internal sync reconnect",
                     "[SyncService] reconnect nudge (wake) \u2014 restarting internal stream",
                     "[SyncService] System woke \u2014 nudging internal sync reconnect",
                     "[SyncService] reconnect nudge (wake) ignored \u2014 one already in flight"}));
        // Already true during the wait: polling has to stop before the stream is restarted, and it
        // stays off until the new stream reports its catch-up.
        QVERIFY(!rig.queue->holdsEngine() && !rig.service->isProviderPolling());
        rig.token = QStringLiteral("user-7");
        rig.releaseTokens();
        // One restart for two wakes. The start carries the token valid at release time, so it was
        // requested by the restart and not remembered from the first start.
        QCOMPARE(rig.steps.take(),
                 (QStringList{"queue.take", "device.stop", "device.start Bearer user-7"}));
        QCOMPARE(rig.logged("[SyncService] internal stream reconnected").size(), 1);
        // The restarted stream's catch-up brings polling back.
        rig.service->handleCatchupComplete();
        QVERIFY(rig.queue->holdsEngine() && rig.service->isProviderPolling());

        // Signed out: a wake only tries to start.
        rig.service->handleLogout();
        rig.level = QStringLiteral("account");
        rig.clearLog();
        rig.wake->fire();
        // The wake finds no engines and goes the way of start(), which declines at account level.
        // A logout therefore cannot be undone by a wake.
        QCOMPARE(rig.logged("[SyncService] reconnect").size(), 0);
        QCOMPARE(rig.logged("[SyncService] start() skipped").size(), 1);
    }

    // A sign-out while the stream start waits for its token: the retired engine is never
    // started.
    void signOutDuringStreamStart() {
        SyncRig rig;
        rig.holdTokens = true;
        rig.build();
        // Returns although the token is still held back, so start() does not wait for the stream
        // to come up. Otherwise this line would never finish.
        QCoro::waitFor(rig.service->start());
        rig.service->handleLogout();
        rig.steps.take();
        // The waiting stream start resumes only now, after the logout. It has to see that its
        // engine is retired before it uses the token.
        rig.releaseTokens();
        QVERIFY(rig.steps.take().filter("device.start").isEmpty());
        QVERIFY(rig.logged("[SyncService] internal sync engine started").isEmpty());
    }

    void readinessDiagnostics() {
        SyncRig rig;
        rig.build();
        rig.service->logReadinessDiagnostics();
        // The figures are gathered after the call has returned, so the test waits for the line to
        // appear. The storage is still empty and every count is zero.
        QVERIFY(QTest::qWaitFor([&] { return !rig.logged("[SyncService] readiness").isEmpty(); }));
        QCOMPARE(rig.logged("[SyncService] readiness"),
                 QStringList{"[SyncService] readiness: channels=0 enabled=0 neverSynced=0 "
                             "capabilities=0 sourceCapabilities=0"});
        // Ten channels, nine enabled: the first eight enabled ones are listed.
        const std::string source = "00000000-0000-4000-8000-0000000000a1";
        const std::string connection = "00000000-0000-4000-8000-0000000000b1";
        corvanta_core::Source s;
        s.id = source;
        s.name = "Mail";
        s.slug = "mail";
        QVERIFY(rig.storage->upsert_source(s).has_value());
        corvanta_core::Connection c;
        c.id = connection;
        c.user_id = "00000000-0000-4000-8000-0000000000c1";
        c.source_id = source;
        c.name = "Work";
        QVERIFY(rig.storage->upsert_connection(c).has_value());
        for (int i = 0; i < 10; ++i) {
            corvanta_core::Channel channel;
            channel.id = QStringLiteral("00000000-0000-4000-8000-%1")
                             .arg(i, 12, 10, QChar(u'0'))
                             .toStdString();
            channel.connection_id = connection;
            channel.source_id = source;
            // Channel 0 is the one calendar channel, channel 1 the only disabled one, and channels
            // 0 and 2 have been synced. That gives each channel a recognisable place in the counts
            // below.
            channel.capability = i == 0 ? "calendar" : "email";
            channel.name = "channel " + std::to_string(i);
            channel.external_id = channel.name;
            channel.enabled = i != 1;
            if (i == 0) {
                channel.last_sync_at = 1'700'000'000.0;
            } else if (i == 2) {
                channel.last_sync_at = 1'700'000'000.25;
            }
            channel.created_at = 1.0;
            channel.updated_at = 1.0;
            QVERIFY(rig.storage->upsert_channel(channel).has_value());
        }
        rig.clearLog();
        rig.service->logReadinessDiagnostics();
        // One summary line plus eight channel lines, although nine channels are enabled.
        QVERIFY(QTest::qWaitFor([&] { return rig.logged("[SyncService] readiness").size() == 9; }));
        QStringList lines = rig.logged("[SyncService] readiness");
        // Eight channels have never synced, the numbers 1 and 3 to 9, but the disabled one does
        // not count, which leaves 7.
        QCOMPARE(lines.takeFirst(), QStringLiteral("[SyncService] readiness: channels=10 "
                                                   "enabled=9 neverSynced=7 capabilities=0 "
                                                   "sourceCapabilities=0"));
        // Sorted so that the test does not depend on the order of the listing. The calendar line
        // then comes first because its capability sorts before "email".
        lines.sort();
        QCOMPARE(lines.first(), QStringLiteral("[SyncService] readiness channel: cap=calendar "
                                               "lastSync=1700000000.0"));
        // A fraction of a second is printed as it is, while a whole number gets ".0". A channel
        // without a sync time shows "nil": 6 of the 7 are listed, since the eight lines also hold
        // the two synced ones.
        QCOMPARE(lines.filter("lastSync=1700000000.25").size(), 1);
        QCOMPARE(lines.filter("lastSync=nil").size(), 6);

        rig.storageAvailable = false;
        rig.clearLog();
        rig.service->logReadinessDiagnostics();
        // Without storage there is nothing to gather, so the line is written before the call
        // returns and needs no wait.
        QCOMPARE(rig.logged({}), QStringList{"[SyncService] readiness: no storage handle"});
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop the rig needs, and without
// a display. The moc output is included after it because the test class with its Q_OBJECT macro is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(SyncServiceTest)
#include "sync_service_test.moc"
