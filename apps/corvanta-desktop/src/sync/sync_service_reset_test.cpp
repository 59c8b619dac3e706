#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "data/data_testutil.hpp"
#include "sync/sync_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

QCoro::Task<std::optional<QString>> syncResetNoToken() {
    co_return std::nullopt;
}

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
        Account a(dir.path());
        a.seed(&seedAccount);
        const QFuture<void> started = a.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*a.dm);

        ManualScheduler clock;
        SyncServiceDependencies d;
        d.scheduler = &clock;
        d.log = [](const QString&) {};
        d.authLevel = [] { return QStringLiteral("device"); };
        // No token: the stream stays down, the engines still hold the database.
        d.validToken = [] { return syncResetNoToken(); };
        d.storage = [&a] { return a.service->core(); };
        d.syncKey = [] { return std::vector<std::uint8_t>(32, 5); };
        d.oauthKey = [] { return std::vector<std::uint8_t>(32, 6); };
        d.grpcUrl = [] { return QStringLiteral("127.0.0.1:9"); };
        d.coalescingDisabled = [] { return false; };
        d.engines = SyncEngineFactory::core();
        auto sync = std::make_unique<SyncService>(std::move(d));
        QCoro::waitFor(sync->start());
        QVERIFY(sync->hasDeviceEngine() && sync->hasProviderEngine() && sync->hasScheduler());
        const std::weak_ptr<corvanta_core::StorageHandle> before = a.service->core();

        AccountServices services = a.services();
        if (hooked) {
            services.stopSyncEngines = [&sync] { return sync->stopSyncEngines(); };
            services.resumeAfterReset = [&sync] { (void)sync->start(); };
        }
        a.dm->setAccountServices(services);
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
        a.dm->setAccountServices(a.services());
    }
};

QTEST_GUILESS_MAIN(SyncServiceResetTest)
#include "sync_service_reset_test.moc"
