#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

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
