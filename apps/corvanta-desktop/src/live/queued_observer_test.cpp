#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include "live/queued_observer.hpp"

using namespace corvanta::desktop;

namespace {

const QString kHandedOffName = QStringLiteral("data.messages.updated");

// A screen's stand-in: what its handler saw, kept in the object itself so that a handler run
// after the object is gone reads freed memory.
class HandOffReceiver : public QObject {
  public:
    HandOffReceiver(ChangeCenter& center, std::atomic<int>& runs) : center_(center) {
        token_ =
            observeQueued(center, kHandedOffName, this, [this, &runs](const ChangeNotification& n) {
                ranOn_ = QThread::currentThread();
                seen_ << n.userInfo.value(QStringLiteral("n")).toInt();
                ++runs;
            });
    }
    ~HandOffReceiver() override { center_.remove(token_); }

    // Gone without removing its registration: only the hand-off's own guard is left.
    void forgetRegistration() { token_ = 0; }

    QThread* ranOn_ = nullptr;
    QList<int> seen_;

  private:
    ChangeCenter& center_;
    ChangeCenter::Token token_ = 0;
};

ChangeNotification numbered(int n) {
    return {kHandedOffName, {{QStringLiteral("n"), n}}};
}

}  // namespace

class QueuedObserverTest : public QObject {
    Q_OBJECT

  private slots:
    // A change posted on the receiver's own thread waits for a later turn: the centre's lock is
    // still held while observers run.
    void sameThreadPostRunsOnALaterTurn() {
        ChangeCenter center;
        std::atomic<int> runs = 0;
        HandOffReceiver receiver(center, runs);
        center.post(numbered(1));
        center.post(numbered(2));
        QCOMPARE(runs.load(), 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(runs.load(), 2);
        QCOMPARE(receiver.seen_, (QList<int>{1, 2}));
        QCOMPARE(receiver.ranOn_, QThread::currentThread());
    }

    // A change posted by a worker runs on the receiver's thread, not on the worker.
    void otherThreadPostRunsOnTheReceiversThread() {
        ChangeCenter center;
        std::atomic<int> runs = 0;
        HandOffReceiver receiver(center, runs);
        std::thread worker([&center] { center.post(numbered(7)); });
        worker.join();
        QCOMPARE(runs.load(), 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(runs.load(), 1);
        QCOMPARE(receiver.seen_, QList<int>{7});
        QCOMPARE(receiver.ranOn_, QThread::currentThread());
    }

    // A receiver living on another thread gets its changes there, not on the application's.
    void receiverOnAWorkerThreadRunsThere() {
        ChangeCenter center;
        std::atomic<int> runs = 0;
        QThread thread;
        HandOffReceiver receiver(center, runs);
        receiver.moveToThread(&thread);
        thread.start();
        // The thread stops before the receiver goes, also when a check fails.
        const auto stop = qScopeGuard([&thread] {
            thread.quit();
            thread.wait();
        });
        center.post(numbered(3));
        QTRY_COMPARE(runs.load(), 1);
        QCOMPARE(receiver.ranOn_, &thread);
    }

    // Handed off while the receiver lived, run after it went: dropped.
    void changeHandedOffThenReceiverGoneIsDropped() {
        ChangeCenter center;
        std::atomic<int> runs = 0;
        auto receiver = std::make_unique<HandOffReceiver>(center, runs);
        std::thread worker([&center] { center.post(numbered(1)); });
        worker.join();
        receiver.reset();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(runs.load(), 0);
    }

    // Posted after the receiver went, its registration still in the centre: dropped.
    void changeAfterReceiverGoneIsDropped() {
        ChangeCenter center;
        std::atomic<int> runs = 0;
        auto receiver = std::make_unique<HandOffReceiver>(center, runs);
        receiver->forgetRegistration();
        receiver.reset();
        center.post(numbered(1));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(runs.load(), 0);
    }

    // The registration handed back is the one to remove: nothing is run after it goes.
    void removedRegistrationIsNotRun() {
        ChangeCenter center;
        std::atomic<int> runs = 0;
        QObject receiver;
        const ChangeCenter::Token token = observeQueued(
            center, kHandedOffName, &receiver, [&runs](const ChangeNotification&) { ++runs; });
        center.remove(token);
        center.post(numbered(1));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(runs.load(), 0);
    }
};

QTEST_GUILESS_MAIN(QueuedObserverTest)
#include "queued_observer_test.moc"
