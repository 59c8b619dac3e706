// What several installers share.

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include "app/composition.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

Instant appWallClock() {
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

bool waitTurningEvents(const std::function<bool()>& done, int timeoutMs) {
    if (done()) {
        return true;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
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
