#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <thread>

#include "data/data_testutil.hpp"
#include "data/entity_snapshots.hpp"
#include "models/uuid_text.hpp"
#include "sync/sync_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The account's services with the sync service's engines, when given: stopped for the reset and
// started again after it.
class SyncServices final : public RecordingServices {
  public:
    SyncServices(testing::Account& account, SyncService* sync)
        : RecordingServices(account), sync_(sync) {}
    QFuture<void> stopSyncEngines() override {
        return sync_ != nullptr ? sync_->stopSyncEngines() : RecordingServices::stopSyncEngines();
    }
    void resumeAfterReset() override {
        if (sync_ != nullptr) {
            (void)sync_->start();
        } else {
            RecordingServices::resumeAfterReset();
        }
    }

  private:
    SyncService* sync_;
};

QCoro::Task<std::optional<QString>> syncResetNoToken() {
    co_return std::nullopt;
}

// The device session with no token, the account's database and fixed keys: the stream stays
// down and the engines still hold the database.
class ResetLinks final : public SyncSession, public SyncAccountStore {
  public:
    explicit ResetLinks(testing::Account& account) : account_(account) {}
    QString authLevel() override { return QStringLiteral("device"); }
    QCoro::Task<std::optional<QString>> validToken() override { return syncResetNoToken(); }
    std::optional<QString> userToken() override { return std::nullopt; }
    std::optional<QString> deviceToken() override { return std::nullopt; }
    QMetaObject::Connection observeSession(QObject*, std::function<void()>) override { return {}; }
    std::optional<QString> storedDeviceToken() override { return std::nullopt; }
    std::shared_ptr<corvanta_core::StorageHandle> storage() override {
        return account_.service->core();
    }
    std::expected<std::vector<std::uint8_t>, QString> syncKey() override {
        return std::vector<std::uint8_t>(32, 5);
    }
    std::expected<std::vector<std::uint8_t>, QString> oauthKey() override {
        return std::vector<std::uint8_t>(32, 6);
    }
    void clearEncryptionKeys() override {}
    QString grpcUrl() override { return QStringLiteral("127.0.0.1:9"); }

  private:
    testing::Account& account_;
};

// The core's engines over what `links` give.
SyncServiceDependencies coreEngines(ResetLinks& links, ManualScheduler& clock) {
    SyncServiceDependencies d;
    d.scheduler = &clock;
    d.log = [](const QString&) {};
    d.session = &links;
    d.store = &links;
    d.coalescingDisabled = [] { return false; };
    d.engines = SyncEngineFactory::core();
    return d;
}

// The engine's answers to the snapshots the data manager asks for, as "<type> <id> <answer>".
class RecordedEngineAnswers final : public EntitySnapshotQueue {
  public:
    explicit RecordedEngineAnswers(SyncService::EngineSource source) : inner_(std::move(source)) {}
    std::optional<std::expected<bool, corvanta_core::CoreSyncError>> queueEntitySnapshot(
        const std::string& entityType, const std::string& entityId) override {
        auto answer = inner_.queueEntitySnapshot(entityType, entityId);
        const char* said = !answer    ? "no-engine"
                           : !*answer ? "failed"
                           : **answer ? "queued"
                                      : "missing";
        QMutexLocker lock(&mutex_);
        answers_ << QString::fromStdString(entityType + " " + entityId + " " + said);
        return answer;
    }
    QStringList take() {
        QMutexLocker lock(&mutex_);
        return std::exchange(answers_, {});
    }

  private:
    SyncEngineSnapshotQueue inner_;
    QMutex mutex_;
    QStringList answers_;
};

}  // namespace

// The core's engines over a real account database: a reset replaces the database files only
// when every engine has let go of the storage handle.
class SyncServiceResetTest : public QObject {
    Q_OBJECT

  private slots:
    void resetAfterTheEnginesStopped_data() {
        QTest::addColumn<bool>("hooked");
        QTest::newRow("the reset stops the engines and resumes them") << true;
        QTest::newRow("engines left running keep the database") << false;
    }
    void resetAfterTheEnginesStopped() {
        QFETCH(bool, hooked);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account a(dir.path());
        a.seed(&seedAccount);
        const QFuture<void> started = a.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*a.dm);

        ManualScheduler clock;
        ResetLinks links(a);
        auto sync = std::make_unique<SyncService>(coreEngines(links, clock));
        QCoro::waitFor(sync->start());
        QVERIFY(sync->hasDeviceEngine() && sync->hasProviderEngine() && sync->hasScheduler());
        const std::weak_ptr<corvanta_core::StorageHandle> before = a.service->core();

        SyncServices services(a, hooked ? sync.get() : nullptr);
        a.dm->attachAccountServices(services.lifecycle());
        const QFuture<bool> reset = a.dm->reset();
        QVERIFY(QTest::qWaitFor([&] { return reset.isFinished(); }, 20000));
        QCOMPARE(reset.result(), hooked);
        if (hooked) {
            QVERIFY(before.expired());
            QVERIFY(sync->hasDeviceEngine() && sync->hasProviderEngine() && sync->hasScheduler());
            QVERIFY(a.service->core() != nullptr);
        }
        sync->stopSyncEngines().waitForFinished();
        sync.reset();
        a.attachRecorder();
    }

    // The data manager's message commits reach the running device engine through the service,
    // which finds each committed row, from the start of device sync until it stops; a reader
    // kept past the service finds no engine.
    void messageCommitsReachTheRunningEngine() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account a(dir.path());
        a.seed(&seedAccount);
        const QFuture<void> started = a.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*a.dm);

        ManualScheduler clock;
        ResetLinks links(a);
        auto sync = std::make_unique<SyncService>(coreEngines(links, clock));
        const SyncService::EngineSource source = sync->syncEngineSource();
        QVERIFY(sync->syncEngine() == nullptr);
        const auto answers = std::make_shared<RecordedEngineAnswers>(source);
        a.dm->setEntitySnapshots(answers);
        QList<Message> batch;
        for (const Message& m : a.dm->messages()) {
            if (m.id == idOf(kMessage1) || m.id == idOf(kMessage2)) {
                Message read = m;
                read.isRead = true;
                batch << read;
            }
        }
        QCOMPARE(batch.size(), 2);
        const auto commit = [&] {
            const QFuture<bool> committed = a.dm->applyMessageBatchDurably(batch, std::nullopt);
            return QTest::qWaitFor([&] { return committed.isFinished(); }, 20000) &&
                   committed.result();
        };
        const auto expected = [&](const char* said) {
            QStringList out;
            for (const Message& m : batch) {
                out << QStringLiteral("message %1 %2").arg(uuidLower(m.id), QLatin1String(said));
            }
            return out;
        };

        QVERIFY(commit());
        QCOMPARE(answers->take(), expected("no-engine"));

        QCoro::waitFor(sync->start());
        QVERIFY(sync->hasDeviceEngine());
        const auto running = sync->syncEngine();
        QVERIFY(running != nullptr);
        std::shared_ptr<corvanta_core::InternalSyncEngine> seen;
        std::thread([&] { seen = source(); }).join();
        QCOMPARE(seen, running);
        QVERIFY(commit());
        QCOMPARE(answers->take(), expected("queued"));

        sync->stopSyncEngines().waitForFinished();
        QVERIFY(sync->syncEngine() == nullptr);
        QVERIFY(commit());
        QCOMPARE(answers->take(), expected("no-engine"));

        QCoro::waitFor(sync->start());
        QVERIFY(source() != nullptr && source() != running);
        sync->stopSyncEngines().waitForFinished();
        sync.reset();
        QVERIFY(source() == nullptr);
        a.dm->setEntitySnapshots(nullptr);
    }
};

QTEST_GUILESS_MAIN(SyncServiceResetTest)
#include "sync_service_reset_test.moc"
