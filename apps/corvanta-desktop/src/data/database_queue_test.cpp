#include <QCoreApplication>
#include <QPromise>
#include <QSemaphore>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "data/database_queue.hpp"
#include "data/deliver_when_done.hpp"

using namespace corvanta::desktop;

namespace {

// Holds the worker inside one block until released, so that later blocks queue up behind it.
struct Gate {
    QSemaphore entered;
    QSemaphore release;

    void hold(DatabaseQueue& queue) {
        queue.run([this] {
            entered.release();
            release.acquire();
        });
        entered.acquire();
    }
    void open() { release.release(); }
};

// Counts the continuations that run on the test's thread.
struct Resumptions {
    QObject context;
    std::vector<int> calls;

    template <class R>
    void track(QFuture<R> future, int index) {
        if (calls.size() <= static_cast<size_t>(index)) {
            calls.resize(index + 1, 0);
        }
        future.then(&context, [this, index](QFuture<R>) { ++calls[index]; });
    }
};

}  // namespace

class DatabaseQueueTest : public QObject {
    Q_OBJECT

  private slots:
    // Callers on several threads: each caller's blocks run in the order it queued them, no two
    // blocks overlap, and every future carries its own block's result.
    void manyCallersFifoAndOneAtATime() {
        constexpr int kCallers = 6;
        constexpr int kBlocks = 200;
        DatabaseQueue queue(QStringLiteral("test.db"));
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        std::vector<std::vector<int>> ran(kCallers);  // touched only inside blocks
        std::vector<std::vector<QFuture<int>>> futures(kCallers);
        std::vector<std::thread> callers;
        for (int c = 0; c < kCallers; ++c) {
            callers.emplace_back([&, c] {
                for (int i = 0; i < kBlocks; ++i) {
                    futures[c].push_back(queue.run([&, c, i] {
                        if (running.fetch_add(1) != 0) {
                            overlapped = true;
                        }
                        ran[c].push_back(i);
                        running.fetch_sub(1);
                        return c * kBlocks + i;
                    }));
                }
            });
        }
        for (auto& t : callers) {
            t.join();
        }
        for (int c = 0; c < kCallers; ++c) {
            for (int i = 0; i < kBlocks; ++i) {
                QCOMPARE(futures[c][i].result(), c * kBlocks + i);
            }
        }
        QVERIFY(!overlapped);
        for (int c = 0; c < kCallers; ++c) {
            std::vector<int> expected(kBlocks);
            for (int i = 0; i < kBlocks; ++i) {
                expected[i] = i;
            }
            QCOMPARE(ran[c], expected);
        }
    }

    // A block that throws finishes its own future with the exception, exactly once; the
    // blocks around it run and resume their callers once each.
    void throwingBlockResumesOnceAndQueueGoesOn() {
        DatabaseQueue queue(QStringLiteral("test.db"));
        Resumptions resumed;
        Gate gate;
        gate.hold(queue);
        QFuture<int> before = queue.run([] { return 1; });
        QFuture<int> failing = queue.run([]() -> int { throw std::runtime_error("disk"); });
        QFuture<void> after = queue.run([] {});
        resumed.track(before, 0);
        resumed.track(failing, 1);
        resumed.track(after, 2);
        gate.open();
        after.waitForFinished();
        QTRY_COMPARE(resumed.calls, (std::vector<int>{1, 1, 1}));
        QCOMPARE(before.result(), 1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failing.result());
        QCoreApplication::processEvents();
        QCOMPARE(resumed.calls, (std::vector<int>{1, 1, 1}));
    }

    // A block queued from inside a block runs after the blocks already queued, never inside
    // the block that queued it.
    void blockQueuedFromInsideABlock() {
        DatabaseQueue queue(QStringLiteral("test.db"));
        QStringList order;  // touched only inside blocks
        Gate gate;
        gate.hold(queue);
        QFuture<QFuture<void>> outer = queue.run([&] {
            order << QStringLiteral("outer start");
            QFuture<void> inner = queue.run([&] {
                QVERIFY(queue.isCurrent());
                order << QStringLiteral("inner");
            });
            order << QStringLiteral("outer end");
            return inner;
        });
        QFuture<void> queuedEarlier = queue.run([&] { order << QStringLiteral("earlier"); });
        gate.open();
        outer.result().waitForFinished();
        queuedEarlier.waitForFinished();
        QCOMPARE(order, (QStringList{"outer start", "outer end", "earlier", "inner"}));
        QVERIFY(!queue.isCurrent());
    }

    // Results handed to receivers come back on the receiver's thread, in queue order for each
    // receiver, even when two receivers' blocks interleave.
    void perReceiverPublishOrder() {
        DatabaseQueue queue(QStringLiteral("test.db"));
        QObject first;
        QObject second;
        QList<int> toFirst;
        QList<int> toSecond;
        bool wrongThread = false;
        Gate gate;
        gate.hold(queue);
        for (int i = 0; i < 50; ++i) {
            QObject* receiver = (i % 3 == 0) ? &second : &first;
            QList<int>* list = (i % 3 == 0) ? &toSecond : &toFirst;
            queue.run(
                receiver, [i] { return i; },
                [list, &wrongThread](QFuture<int> f) {
                    wrongThread |= QThread::currentThread() != qApp->thread();
                    *list << f.result();
                });
        }
        gate.open();
        QTRY_COMPARE(toFirst.size() + toSecond.size(), 50);
        QVERIFY(!wrongThread);
        QVERIFY(std::is_sorted(toFirst.begin(), toFirst.end()));
        QVERIFY(std::is_sorted(toSecond.begin(), toSecond.end()));
        QCOMPARE(toSecond.size(), 17);
    }

    // A receiver gone before the result arrives gets nothing; the block still ran.
    void receiverGoneBeforeDelivery() {
        DatabaseQueue queue(QStringLiteral("test.db"));
        std::atomic<bool> ran{false};
        int delivered = 0;
        auto receiver = std::make_unique<QObject>();
        queue.run(
            receiver.get(), [&ran] { ran = true; }, [&delivered](QFuture<void>) { ++delivered; });
        queue.run([] {}).waitForFinished();
        receiver.reset();
        QCoreApplication::processEvents();
        QVERIFY(ran);
        QCOMPARE(delivered, 0);
    }

    // thenOn answers as then() does: with the value, or the future itself when the work
    // failed; not at all for a cancelled future or a failure a value-taking continuation
    // cannot see, which the returned future then carries on. Always on the test's thread, and
    // at once when the future has already finished or finishes there.
    void thenOnFollowsThen_data() {
        QTest::addColumn<QString>("outcome");    // "value", "failure", "cancel"
        QTest::addColumn<QString>("finishing");  // "before", "here", "worker"
        QTest::addColumn<bool>("takesFuture");
        for (const char* outcome : {"value", "failure", "cancel"}) {
            for (const char* finishing : {"before", "here", "worker"}) {
                for (const bool whole : {false, true}) {
                    QTest::addRow("%s, %s, %s", outcome, finishing,
                                  whole ? "takes the future" : "takes the value")
                        << QString::fromLatin1(outcome) << QString::fromLatin1(finishing) << whole;
                }
            }
        }
    }
    void thenOnFollowsThen() {
        QFETCH(QString, outcome);
        QFETCH(QString, finishing);
        QFETCH(bool, takesFuture);
        QObject context;
        QPromise<int> promise;
        promise.start();
        const auto settle = [&] {
            if (outcome == QLatin1String("value")) {
                promise.addResult(7);
            } else if (outcome == QLatin1String("failure")) {
                promise.setException(std::make_exception_ptr(std::runtime_error("disk")));
            } else {
                promise.future().cancel();
            }
            promise.finish();
        };
        if (finishing == QLatin1String("before")) {
            settle();
        }
        int calls = 0;
        bool onThisThread = true;
        const auto mark = [&] {
            ++calls;
            onThisThread = onThisThread && QThread::currentThread() == context.thread();
        };
        QFuture<int> result = takesFuture ? thenOn(&context, promise.future(),
                                                   [&](const QFuture<int>& f) {
                                                       mark();
                                                       if (f.resultCount() > 0) {
                                                           return f.result() * 2;
                                                       }
                                                       try {
                                                           QFuture<int>(f).waitForFinished();
                                                       } catch (const std::runtime_error&) {
                                                           return -2;
                                                       }
                                                       return -1;
                                                   })
                                          : thenOn(&context, promise.future(), [&](int v) {
                                                mark();
                                                return v * 2;
                                            });
        const bool called = outcome == QLatin1String("value") ||
                            (takesFuture && outcome == QLatin1String("failure"));
        if (finishing == QLatin1String("here")) {
            QCOMPARE(calls, 0);
            settle();
        } else if (finishing == QLatin1String("worker")) {
            std::thread worker(settle);
            worker.join();
            QCOMPARE(calls, 0);  // reported through this thread's event loop
            QTRY_VERIFY(result.isFinished());
        }
        QVERIFY(result.isFinished());
        QCOMPARE(calls, called ? 1 : 0);
        QVERIFY(onThisThread);
        QCoreApplication::processEvents();
        QCOMPARE(calls, called ? 1 : 0);
        if (outcome == QLatin1String("value")) {
            QCOMPARE(result.result(), 14);
        } else if (takesFuture && outcome == QLatin1String("failure")) {
            QCOMPARE(result.result(), -2);  // the continuation saw the failure itself
        } else if (outcome == QLatin1String("failure")) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, result.waitForFinished());
        } else {
            QVERIFY(result.isCanceled());
            QCOMPARE(result.resultCount(), 0);
        }
    }

    // A context gone before the end, or none: nothing runs, and the returned future is
    // cancelled.
    void thenOnContextGoneFirst() {
        auto context = std::make_unique<QObject>();
        QPromise<void> promise;
        promise.start();
        int calls = 0;
        QFuture<int> result = thenOn(context.get(), promise.future(), [&] { return ++calls; });
        context.reset();
        promise.finish();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
        QVERIFY(result.isFinished());
        QVERIFY(result.isCanceled());

        // No context at all: the same.
        QPromise<void> other;
        other.start();
        QFuture<int> none = thenOn(nullptr, other.future(), [&] { return ++calls; });
        other.finish();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
        QVERIFY(none.isCanceled());
    }

    // Contexts destroyed on this thread just as the worker finishes their futures: no event
    // reaches a context that is gone (with a continuation that posts from the worker, one now
    // and then does, and the next event loop pass uses freed memory).
    void thenOnContextsDestroyedAsTheWorkerFinishes() {
        DatabaseQueue queue(QStringLiteral("test.db"));
        std::atomic<int> ran{0};
        int delivered = 0;
        for (int i = 0; i < 3000; ++i) {
            auto* context = new QObject;
            thenOn(context, queue.run([&ran] { return ++ran; }), [&](int) { ++delivered; });
            for (int spin = 0; spin < i % 64; ++spin) {
                std::this_thread::yield();
            }
            delete context;
            if (i % 16 == 0) {
                QCoreApplication::processEvents();
            }
        }
        queue.run([] {}).waitForFinished();
        QCoreApplication::processEvents();
        QCOMPARE(ran.load(), 3000);
        QVERIFY(delivered <= 3000);
    }

    // runSync waits for its own block, which runs after the blocks queued before it, and
    // hands back its value or rethrows what it threw, for value and void blocks alike.
    void runSyncWaitsInQueueOrder() {
        DatabaseQueue queue(QStringLiteral("test.db"));
        QStringList order;  // touched only inside blocks, read after runSync returned
        Gate gate;
        gate.hold(queue);
        queue.run([&] { order << QStringLiteral("earlier"); });
        std::thread opener([&gate] { gate.open(); });
        const int value = queue.runSync([&] {
            order << QStringLiteral("sync");
            return queue.isCurrent() ? 7 : -1;
        });
        opener.join();
        QCOMPARE(value, 7);
        QCOMPARE(order, (QStringList{"earlier", "sync"}));
        queue.runSync([&] { order << QStringLiteral("void"); });
        QCOMPARE(order.last(), QStringLiteral("void"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 queue.runSync([]() -> int { throw std::runtime_error("disk"); }));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 queue.runSync([] { throw std::runtime_error("disk"); }));
        QCOMPARE(queue.runSync([] { return 3; }), 3);
    }

    // Idle only with nothing queued and nothing running: not while a block runs, not while one
    // waits behind it, and again once both have ended.
    void idleOnlyWithNothingQueuedOrRunning() {
        DatabaseQueue queue(QStringLiteral("test.db"));
        QVERIFY(queue.isIdle());
        Gate gate;
        gate.hold(queue);
        QVERIFY(!queue.isIdle());
        QSemaphore laterRan;
        queue.run([&] { laterRan.release(); });
        QVERIFY(!queue.isIdle());
        gate.open();
        laterRan.acquire();
        QVERIFY(QTest::qWaitFor([&] { return queue.isIdle(); }, 5000));
    }

    // Destroying the queue runs every block still queued, including one queued meanwhile and
    // those giving way.
    void destructionDrainsTheQueue() {
        std::atomic<int> ran{0};
        {
            Gate gate;  // outlives the queue, whose destructor waits for the gate's block
            DatabaseQueue queue(QStringLiteral("test.db"));
            gate.hold(queue);
            for (int i = 0; i < 10; ++i) {
                queue.run([&] { ++ran; });
            }
            queue.run([&] { queue.run([&] { ++ran; }); });
            (void)queue.runGivingWay([&] { ++ran; });
            gate.open();
        }
        QCOMPARE(ran.load(), 12);
    }

    // A block giving way runs after the blocks queued before it and, until it has waited
    // long, after those queued later; among themselves such blocks keep their order.
    void givingWayRunsAfterLaterBlocks_data() {
        QTest::addColumn<bool>("waitedLong");
        QTest::addColumn<QString>("order");
        QTest::newRow("overtaken") << false << QStringLiteral("a b c x y");
        QTest::newRow("waited long") << true << QStringLiteral("a x b c y");
    }
    void givingWayRunsAfterLaterBlocks() {
        QFETCH(bool, waitedLong);
        QFETCH(QString, order);
        DatabaseQueue queue(QStringLiteral("test.db"));
        QStringList ran;  // touched only inside blocks
        const auto step = [&ran](const char* name) {
            return [&ran, name] { ran.push_back(QString::fromLatin1(name)); };
        };
        Gate gate;
        gate.hold(queue);
        queue.run(step("a"));
        QFuture<void> x = queue.runGivingWay(step("x"));
        if (waitedLong) {
            // Past the bound before the later blocks come: they still wait for x.
            QThread::msleep(DatabaseQueue::kGiveWayAtMost.count() + 50);
        }
        queue.run(step("b"));
        QFuture<void> y = queue.runGivingWay(step("y"));
        QFuture<void> c = queue.run(step("c"));
        QVERIFY(!queue.isIdle());
        gate.open();
        y.waitForFinished();
        x.waitForFinished();
        c.waitForFinished();
        QCOMPARE(ran.join(QLatin1Char(' ')), order);
    }

    // A wait of the GUI thread on the queue longer than a frame is kept in the test build (a
    // quick one is not, nor a long one off the GUI thread), and taking the record empties it.
    void longGuiThreadWaitsAreKept() {
        if (!keepsLongGuiThreadWaits()) {
            QSKIP("this build keeps no waits");
        }
        DatabaseQueue queue(QStringLiteral("test.db"));
        (void)takeLongGuiThreadWaits();
        queue.runSync([] {});
        std::thread([&queue] {
            queue.runSync([] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
        }).join();
        QVERIFY(takeLongGuiThreadWaits().empty());

        queue.runSync([] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
        const std::vector<LongGuiThreadWait> kept = takeLongGuiThreadWaits();
        QCOMPARE(kept.size(), std::size_t{1});
        QVERIFY2(kept.front().what.startsWith(QStringLiteral("the database queue, in ")) &&
                     kept.front().what.contains(QStringLiteral("database_queue_test.cpp:")),
                 qPrintable(kept.front().what));
        QVERIFY(kept.front().took >= std::chrono::milliseconds(40));
        QVERIFY(takeLongGuiThreadWaits().empty());
    }
};

QTEST_GUILESS_MAIN(DatabaseQueueTest)
#include "database_queue_test.moc"
