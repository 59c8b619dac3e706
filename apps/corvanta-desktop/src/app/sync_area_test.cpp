// The account storage the sync engines and the MCP server are handed, by thread.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/install/services/sync_area.hpp"
#include "data/data_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Holds the data manager's queue, as an open or a long write does, until it goes or `ms` have
// passed, whichever comes first: a caller that waits behind it waits that long.
class TimedQueueHold {
  public:
    TimedQueueHold(DataManager& dm, int ms) {
        auto gate = gate_;
        dm.dbQueue().run([gate] { gate->acquire(); });
        releaser_ = std::thread([this, gate, ms] {
            std::unique_lock lock(mutex_);
            (void)ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
            gate->release();
        });
    }
    ~TimedQueueHold() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        releaser_.join();
    }
    TimedQueueHold(const TimedQueueHold&) = delete;
    TimedQueueHold& operator=(const TimedQueueHold&) = delete;

  private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread releaser_;
};

}  // namespace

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
