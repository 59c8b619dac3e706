// What several areas share.

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cmath>

#include "app/composition.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

namespace {

// Milliseconds the present is moved forward by (tests only; zero otherwise).
std::atomic<qint64> gWallClockAheadMs{0};

}  // namespace

// The sum is taken in whole milliseconds and only then divided, so 1700000000250 ms with 500 ms
// ahead gives 1700000000.75 seconds.
Instant appWallClock() {
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch() +
                                       gWallClockAheadMs.load(std::memory_order_relaxed)) /
                   1000.0};
}

void moveAppWallClockForward(double seconds) {
    // Moves add up, each rounded to the nearest millisecond: 1.5 and then 2 seconds leave the
    // clock 3500 ms ahead.
    gWallClockAheadMs.fetch_add(std::llround(seconds * 1000.0), std::memory_order_relaxed);
    // Posted after the addition, so a reader of appWallClock() reacting to it on this thread gets
    // the moved time.
    ChangeCenter::shared().post({QString::fromLatin1(kAppWallClockMoved), {}, {}});
}

bool waitTurningEvents(const std::function<bool()>& done, int timeoutMs) {
    if (done()) {
        return true;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    // `done` runs on this thread at each tick, so it must stand repeated calls. The deadline is
    // looked at only here, so a slow event handler can stretch the wait.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    // Asked afresh because the loop also ends on the deadline.
    return done();
}

void postOpenCommandPalette() {
    ChangeCenter::shared().post({QString::fromLatin1(kOpenCommandPalette), {}, {}});
}

StartupPhase appStartupPhase(StartupState::Kind kind) {
    switch (kind) {
        case StartupState::Kind::ready:
            return StartupPhase::ready;
        case StartupState::Kind::unauthenticated:
            return StartupPhase::unauthenticated;
        case StartupState::Kind::onboarding:
            return StartupPhase::onboarding;
        default:
            return StartupPhase::launching;
    }
}

}  // namespace corvanta::desktop
