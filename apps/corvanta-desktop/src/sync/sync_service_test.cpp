#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <deque>
#include <thread>

#include "corvanta/provider_sync_engine.hpp"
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
    void add(const QString& step) {
        const QMutexLocker lock(&mutex);
        steps << step;
    }
    QStringList take() {
        const QMutexLocker lock(&mutex);
        return std::exchange(steps, {});
    }
};

QFuture<void> syncRigReady() {
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

template <class T>
QFuture<T> syncRigReady(T value) {
    QPromise<T> p;
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return p.future();
}

QCoro::Task<std::optional<QString>> syncRigToken(std::optional<QString> token) {
    co_return token;
}

class SyncRigDeviceEngine final : public DeviceSyncEngine {
  public:
    explicit SyncRigDeviceEngine(SyncRigSteps& steps) : steps_(steps) {}
    std::expected<void, QString> start(
        const QString& authorization,
        std::shared_ptr<corvanta_core::SyncObserver> observer) override {
        steps_.add(QStringLiteral("device.start ") + authorization);
        if (failStart) {
            return std::unexpected(QStringLiteral("relay unreachable"));
        }
        observer_ = std::move(observer);
        return {};
    }
    void stop() override {
        steps_.add(QStringLiteral("device.stop"));
        observer_.reset();
    }
    void setAuthToken(const QString& authorization) override {
        steps_.add(QStringLiteral("device.token ") + authorization);
    }
    bool failStart = false;

  private:
    SyncRigSteps& steps_;
    std::shared_ptr<corvanta_core::SyncObserver> observer_;
};

class SyncRigProviderEngine final : public ProviderEngine {
  public:
    SyncRigProviderEngine(SyncRigSteps& steps,
                          std::shared_ptr<corvanta_core::ProviderSyncEngine> handle)
        : steps_(steps), handle_(std::move(handle)) {}
    void tick() override { ++ticks; }
    void drain() override { ++drains; }
    void stop() override { steps_.add(QStringLiteral("provider.stop")); }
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

class SyncRigQueue final : public SyncQueueControl {
  public:
    explicit SyncRigQueue(SyncRigSteps& steps) : steps_(steps) {}
    QFuture<void> setProviderEngine(
        std::shared_ptr<corvanta_core::ProviderSyncEngine> engine) override {
        steps_.add(engine ? QStringLiteral("queue.lend") : QStringLiteral("queue.take"));
        const QMutexLocker lock(&mutex_);
        held_ = std::move(engine);
        return syncRigReady();
    }
    QFuture<void> requestSyncChannel(QUuid channelId, std::optional<QUuid> connectionId,
                                     QString capability,
                                     std::optional<QString> changeType) override {
        steps_.add(QStringLiteral("queue.sync %1 %2 %3 %4")
                       .arg(channelId.toString(QUuid::WithoutBraces),
                            connectionId ? QStringLiteral("connection") : QStringLiteral("-"),
                            capability, changeType.value_or(QStringLiteral("-"))));
        return syncRigReady();
    }
    QFuture<void> publishQueueStatus() override {
        ++published;
        return syncRigReady();
    }
    QFuture<void> rescheduleWake(Instant) override {
        ++rescheduled;
        return syncRigReady();
    }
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

class SyncRigWake final : public WakeSource {
  public:
    void setHandler(std::function<void()> woke) override { woke_ = std::move(woke); }
    void fire() const {
        if (woke_) {
            woke_();
        }
    }

  private:
    std::function<void()> woke_;
};

std::vector<std::uint8_t> syncRigKey() {
    return std::vector<std::uint8_t>(32, 7);
}

// A sync service over fakes: scripted session, keys and reconciliations, the manual clock.
struct SyncRig {
    SyncRigSteps steps;
    ManualScheduler clock;
    ChangeCenter center;
    BackgroundActivityCenter activities;
    QStringList log;
    QMutex logMutex;
    QString level = QStringLiteral("device");
    std::optional<QString> token = QStringLiteral("user-1");
    std::optional<QString> deviceToken = QStringLiteral("device-1");
    bool storageAvailable = true;
    bool syncKeyFails = false;
    bool oauthKeyFails = false;
    bool deviceEngineFails = false;
    bool streamStartFails = false;
    bool coalescingOff = false;
    QString grpc = QStringLiteral("relay.example:443");
    // Consumed one per reconciliation; an empty script succeeds.
    std::deque<bool> reconciliations;
    int reconciliationCount = 0;
    QList<Connection> connections;
    QStringList webhooks;
    QList<bool> coalescingSeen;
    std::shared_ptr<corvanta_core::StorageHandle> storage;
    std::shared_ptr<corvanta_core::ProviderSyncEngine> realProvider;
    std::shared_ptr<SyncRigQueue> queue = std::make_shared<SyncRigQueue>(steps);
    std::shared_ptr<SyncRigWake> wake = std::make_shared<SyncRigWake>();
    std::weak_ptr<SyncRigDeviceEngine> device;
    std::weak_ptr<SyncRigProviderEngine> provider;
    std::function<void()> sessionChanged;
    std::unique_ptr<SyncService> service;

    SyncRig() {
        auto opened = corvanta_core::StorageHandle::open_in_memory();
        storage = opened ? *opened : nullptr;
    }
    ~SyncRig() {
        service.reset();
        if (realProvider) {
            realProvider->wait_stopped();
        }
    }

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

    void build() {
        SyncServiceDependencies d;
        d.changes = &center;
        d.scheduler = &clock;
        d.uptime = [this] { return double(clock.now().count()) / 1000.0; };
        d.now = [] { return Instant{1'700'000'000.0}; };
        d.log = [this](const QString& line) {
            const QMutexLocker lock(&logMutex);
            log << line;
        };
        d.activities = &activities;
        d.authLevel = [this] { return level; };
        d.validToken = [this] { return syncRigToken(token); };
        d.userToken = [this] { return token; };
        d.deviceToken = [this] { return deviceToken; };
        d.observeSession = [this](QObject*, std::function<void()> changed) {
            sessionChanged = std::move(changed);
            return QMetaObject::Connection();
        };
        d.storedDeviceToken = [this] { return deviceToken; };
        d.storage = [this] { return storageAvailable ? storage : nullptr; };
        d.syncKey = [this]() -> std::expected<std::vector<std::uint8_t>, QString> {
            if (syncKeyFails) {
                return std::unexpected(QStringLiteral("no master key"));
            }
            return syncRigKey();
        };
        d.oauthKey = [this]() -> std::expected<std::vector<std::uint8_t>, QString> {
            if (oauthKeyFails) {
                return std::unexpected(QStringLiteral("no master key"));
            }
            return syncRigKey();
        };
        d.clearEncryptionKeys = [this] { steps.add(QStringLiteral("keys.clear")); };
        d.grpcUrl = [this] { return grpc; };
        d.coalescingDisabled = [this] { return coalescingOff; };
        d.engines.makeDeviceEngine =
            [this](std::shared_ptr<corvanta_core::StorageHandle>, std::vector<std::uint8_t> key,
                   std::string endpoint, std::optional<std::string> deviceTokenText,
                   bool coalescing) -> std::expected<std::shared_ptr<DeviceSyncEngine>, QString> {
            steps.add(QStringLiteral("device.new %1 %2 %3")
                          .arg(QString::fromStdString(endpoint),
                               QString::fromStdString(deviceTokenText.value_or("-")))
                          .arg(key.size()));
            coalescingSeen << coalescing;
            if (deviceEngineFails) {
                return std::unexpected(QStringLiteral("bad key"));
            }
            auto engine = std::make_shared<SyncRigDeviceEngine>(steps);
            engine->failStart = streamStartFails;
            device = engine;
            return engine;
        };
        d.engines.makeProviderEngine =
            [this](std::shared_ptr<corvanta_core::StorageHandle> s, std::vector<std::uint8_t> key,
                   std::shared_ptr<corvanta_core::TokenRefresher>,
                   std::shared_ptr<corvanta_core::SyncObserver>,
                   std::shared_ptr<corvanta_core::BackgroundActionHandler>,
                   bool coalescing) -> std::shared_ptr<ProviderEngine> {
            steps.add(QStringLiteral("provider.new"));
            coalescingSeen << coalescing;
            realProvider = std::make_shared<corvanta_core::ProviderSyncEngine>(
                std::move(s), std::move(key), nullptr, nullptr, nullptr, coalescing);
            auto engine = std::make_shared<SyncRigProviderEngine>(steps, realProvider);
            provider = engine;
            return engine;
        };
        d.engines.startScheduler = [this](std::shared_ptr<corvanta_core::StorageHandle>,
                                          corvanta_core::SchedulerConfig config, std::int32_t,
                                          std::uint64_t interval) -> std::unique_ptr<SchedulerRun> {
            steps.add(QStringLiteral("scheduler.start %1 %2-%3 %4")
                          .arg(interval)
                          .arg(config.working_hours_start)
                          .arg(config.working_hours_end)
                          .arg(config.max_assignments));
            return std::make_unique<SyncRigSchedulerRun>(steps);
        };
        d.queue = queue;
        d.reconcileConnections = [this] {
            ++reconciliationCount;
            bool ok = true;
            if (!reconciliations.empty()) {
                ok = reconciliations.front();
                reconciliations.pop_front();
            }
            return syncRigReady(ok ? std::expected<void, QString>{}
                                   : std::expected<void, QString>(
                                         std::unexpected(QStringLiteral("cloud unreachable"))));
        };
        d.connections = [this] { return connections; };
        d.registerWebhooks = [this](const Connection& c) {
            webhooks << c.name;
            return syncRigReady();
        };
        d.startCommitmentScan = [this] { steps.add(QStringLiteral("commitments.start")); };
        d.startAutomation = [this] { steps.add(QStringLiteral("automation.start")); };
        d.startTravelTime = [this] { steps.add(QStringLiteral("travel.start")); };
        d.cancelCalendarDeletionSettlements = [this] {
            steps.add(QStringLiteral("calendar.cancel"));
        };
        d.messagesChanged = [this] { steps.add(QStringLiteral("notifier.messages")); };
        d.armMessageNotifier = [this] { steps.add(QStringLiteral("notifier.arm")); };
        d.resetMessageNotifier = [this] { steps.add(QStringLiteral("notifier.reset")); };
        d.wake = wake;
        service = std::make_unique<SyncService>(std::move(d));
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
        QCoro::waitFor(service->startup());
    }

    void advance(seconds t) { clock.advanceTo(milliseconds(t)); }
};

ChangeScope syncRigScope(const QString& type, const QStringList& ids) {
    return ChangeScope{type, ids, {}};
}

const QString kSyncRigRowA = QStringLiteral("00000001-0000-4000-8000-000000000000");

}  // namespace

class SyncServiceTest : public QObject {
    Q_OBJECT

  private slots:
    // Which gate stops the start, what is built and what is logged.
    void startGates_data() {
        QTest::addColumn<QString>("gate");
        QTest::addColumn<QStringList>("built");
        QTest::addColumn<QString>("line");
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
        if (rig.logged("[SyncService] internal sync engine started").size() == 1) {
            got << "stream";
        }
        QCOMPARE(got, built);
        QVERIFY2(rig.log.contains(line), qPrintable(rig.log.join(u'\n')));

        // A second start builds nothing more and logs nothing once the engines exist.
        if (rig.service->hasDeviceEngine()) {
            const qsizetype lines = rig.log.size();
            rig.steps.take();
            QCoro::waitFor(rig.service->start());
            QCOMPARE(rig.log.size(), lines);
            QVERIFY(rig.steps.take().isEmpty());
        }
    }

    // What the engines are built with: the endpoint's scheme from the port, the stored device
    // token, the key, and the coalescing switch read for each engine.
    void engineConstruction_data() {
        QTest::addColumn<QString>("grpc");
        QTest::addColumn<bool>("coalescingOff");
        QTest::addColumn<QStringList>("steps");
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
        QCOMPARE(rig.coalescingSeen, (QList<bool>{!coalescingOff, !coalescingOff}));
    }

    // The user token follows into the running stream; a device token that lands starts sync.
    void sessionChanges() {
        SyncRig rig;
        rig.level = QStringLiteral("account");
        rig.deviceToken.reset();
        rig.startUp();
        QVERIFY(!rig.service->hasDeviceEngine());
        QVERIFY(rig.sessionChanged);

        // A user-token change without an engine does nothing.
        rig.token = QStringLiteral("user-2");
        rig.sessionChanged();
        QVERIFY(rig.steps.take().filter(QStringLiteral("device.")).isEmpty());

        rig.level = QStringLiteral("device");
        rig.deviceToken = QStringLiteral("device-9");
        rig.sessionChanged();
        QVERIFY(rig.service->hasDeviceEngine());
        QVERIFY(rig.logged("[SyncService] Device token now available").size() == 1);
        QVERIFY(rig.steps.take().contains("device.start Bearer user-2"));

        rig.token = QStringLiteral("user-3");
        rig.sessionChanged();
        QCOMPARE(rig.steps.take(), QStringList{"device.token Bearer user-3"});
        QCOMPARE(rig.logged("[SyncService] Token changed, updating sync stream auth").size(), 1);
        // The same values again change nothing.
        rig.sessionChanged();
        QVERIFY(rig.steps.take().isEmpty());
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
        QVERIFY(rig.service->isProviderPolling() && rig.queue->holdsEngine());
        rig.service->applyCoreStatus(SyncServiceStatus::of(SyncServiceStatus::Kind::syncing));
        QCOMPARE(rig.activities.activities().size(), 1);
        rig.service->enqueueDataChanges({syncRigScope("contact", {kSyncRigRowA})});
        rig.steps.take();

        if (fromWorker) {
            std::atomic<bool> done = false;
            std::thread worker([&] {
                rig.service->handleLogout();
                done = true;
            });
            QVERIFY(QTest::qWaitFor([&] { return done.load(); }));
            worker.join();
        } else {
            rig.service->handleLogout();
        }
        QCOMPARE(rig.steps.take(), (QStringList{"calendar.cancel", "post data.contacts.updated",
                                                "device.stop", "provider.stop", "queue.take",
                                                "scheduler.stop", "notifier.reset", "keys.clear"}));
        QVERIFY(!rig.service->hasDeviceEngine() && !rig.service->hasProviderEngine() &&
                !rig.service->hasScheduler());
        QVERIFY(!rig.service->isProviderPolling() && !rig.service->isRenewingWebhooks());
        QCOMPARE(rig.service->status(), SyncServiceStatus::of(SyncServiceStatus::Kind::idle));
        QVERIFY(rig.activities.activities().isEmpty());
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
};

QTEST_GUILESS_MAIN(SyncServiceTest)
#include "sync_service_test.moc"
