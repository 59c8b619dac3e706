#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "account/app_time_pulse.hpp"

using namespace corvanta::desktop;

class AppTimePulseTest : public QObject {
    Q_OBJECT

  private slots:
    void movesOnlyWhileActive() {
        QDateTime clock = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        bool active = false;
        AppTimePulse pulse([&] { return clock; }, [&] { return active; });
        QSignalSpy changes(&pulse, &AppTimePulse::nowChanged);
        const QDateTime start = pulse.now();

        clock = clock.addSecs(180);
        pulse.tick();
        QCOMPARE(pulse.now(), start);
        QCOMPARE(changes.size(), 0);

        clock = clock.addSecs(5);
        pulse.activated();
        QCOMPARE(pulse.now(), clock);

        active = true;
        for (int minute = 1; minute <= 2; ++minute) {
            clock = clock.addSecs(60);
            pulse.tick();
            QCOMPARE(pulse.now(), clock);
        }
        QCOMPARE(changes.size(), 3);
    }

    // The minute ticks run on the scheduler, a minute apart, and stop with the pulse.
    void ticksEveryMinuteUntilDestroyed() {
        ManualScheduler scheduler;
        QDateTime clock = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        auto pulse =
            std::make_unique<AppTimePulse>([&] { return clock; }, [] { return true; }, &scheduler);
        QSignalSpy changes(pulse.get(), &AppTimePulse::nowChanged);
        QCOMPARE(pulse->now(), clock);
        for (int minute = 1; minute <= 10; ++minute) {
            clock = clock.addSecs(60);
            scheduler.advanceTo(std::chrono::minutes(minute) - std::chrono::milliseconds(1));
            QCOMPARE(changes.size(), minute - 1);
            scheduler.advanceTo(std::chrono::minutes(minute));
            QCOMPARE(pulse->now(), clock);
        }
        QCOMPARE(changes.size(), 10);
        pulse.reset();
        scheduler.advanceTo(std::chrono::minutes(20));  // nothing left to run
    }

    // A start at 10:00:45 ticks at 10:01:00, not at 10:01:45, and on each minute after it, also
    // once the clock gained on the timers (a late tick, a clock set forward); a start exactly on
    // a minute waits for the next one.
    void ticksOnTheMinuteOfTheClock() {
        struct Case {
            const char* what;
            qint64 startMs;    // into the minute
            qint64 firstTick;  // after the start
        };
        const std::vector<Case> cases = {
            {"mid-minute", 45'250, 14'750},
            {"a moment before the minute", 59'900, 100},
            {"on the minute", 0, 60'000},
        };
        for (const Case& c : cases) {
            ManualScheduler scheduler;
            // 2027-01-15 10:00:00 UTC plus the start's offset; `gain` is what the clock is ahead
            // of the timers.
            const qint64 startMs = 1800007200'000 + c.startMs;
            qint64 gain = 0;
            auto clock = [&] { return startMs + scheduler.now().count() + gain; };
            AppTimePulse pulse([&] { return QDateTime::fromMSecsSinceEpoch(clock(), Qt::UTC); },
                               [] { return true; }, &scheduler);
            QSignalSpy changes(&pulse, &AppTimePulse::nowChanged);
            auto ticksBy = [&](qint64 ms) {
                scheduler.advanceTo(std::chrono::milliseconds(ms));
                return changes.size();
            };
            QVERIFY2(ticksBy(c.firstTick - 1) == 0, c.what);
            QVERIFY2(ticksBy(c.firstTick) == 1, c.what);
            QCOMPARE(pulse.now().toMSecsSinceEpoch() % 60'000, 0);
            QVERIFY2(ticksBy(c.firstTick + 59'999) == 1, c.what);
            // The next tick runs when the clock reads 700 ms past its minute.
            gain = 700;
            QVERIFY2(ticksBy(c.firstTick + 60'000) == 2, c.what);
            QVERIFY2(ticksBy(c.firstTick + 119'299) == 2, c.what);
            QVERIFY2(ticksBy(c.firstTick + 119'300) == 3, c.what);
            QCOMPARE(pulse.now().toMSecsSinceEpoch() % 60'000, 0);
        }
    }

    // Activations during a pass or within 2 s of the last start are skipped.
    void activationsAreCoalesced() {
        qint64 clockMs = 10'000;
        int passes = 0;
        QPromise<void> release;
        release.start();
        QFuture<void> released = release.future();
        AccountActivation activation(
            [&]() -> QCoro::Task<> {
                ++passes;
                QFuture<void> wait = released;
                co_await wait;
            },
            [&] { return clockMs; });
        QVERIFY(activation.applicationBecameActive());
        clockMs += 5000;
        QVERIFY(!activation.applicationBecameActive());  // the pass still runs
        release.finish();
        QVERIFY(QTest::qWaitFor([&] { return !activation.running(); }, 5000));
        clockMs += 100;
        QVERIFY(activation.applicationBecameActive());
        QVERIFY(QTest::qWaitFor([&] { return !activation.running(); }, 5000));
        clockMs += 1999;
        QVERIFY(!activation.applicationBecameActive());  // within 2 s of the last start
        clockMs += 1;
        QVERIFY(activation.applicationBecameActive());
        QVERIFY(QTest::qWaitFor([&] { return !activation.running(); }, 5000));
        QCOMPARE(passes, 3);
    }
};

QTEST_GUILESS_MAIN(AppTimePulseTest)
#include "app_time_pulse_test.moc"
