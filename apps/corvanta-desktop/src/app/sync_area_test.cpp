// The account storage the sync engines and the MCP server are handed, by thread.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <thread>

#include "app/install/services/sync_area.hpp"
#include "data/data_testutil.hpp"

using namespace corvanta::desktop;

using testing::TimedQueueHold;

class SyncAreaTest : public QObject {
    Q_OBJECT

    // How long the queue is held: a wait behind it takes at least this.
    static constexpr int kHeldMs = 3000;

  private slots:
    // While an open is on its way the GUI thread gets no storage at once (the sync starts when
    // the open has ended) instead of waiting behind the queue.
    void theGuiThreadDoesNotWaitForAnOpenOnItsWay() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        QVERIFY(!account.dm->accountFence().isSet());
        TimedQueueHold hold(*account.dm, kHeldMs);
        QElapsedTimer took;
        took.start();
        QVERIFY(accountStorageOf(*account.dm) == nullptr);
        QVERIFY2(took.elapsed() < kHeldMs / 3,
                 qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
    }

    // Once the open is recorded the GUI thread gets its handle without the queue, and another
    // thread gets the same handle from the queue.
    void anOpenAccountsHandleOnEitherThread() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        account.seed(&testing::seedAccount);
        const auto started = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        testing::settle(*account.dm);
        QVERIFY(account.dm->accountFence().isSet());
        const std::shared_ptr<corvanta_core::StorageHandle> open = account.service->core();
        QVERIFY(open != nullptr);
        {
            TimedQueueHold hold(*account.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            QCOMPARE(accountStorageOf(*account.dm), open);
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
        }
        std::shared_ptr<corvanta_core::StorageHandle> fromWorker;
        std::thread worker([&] { fromWorker = accountStorageOf(*account.dm); });
        worker.join();
        QCOMPARE(fromWorker, open);
    }
};

QTEST_GUILESS_MAIN(SyncAreaTest)
#include "sync_area_test.moc"
