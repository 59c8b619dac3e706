/*
 * Joins three event sources into the one callback changed_: two D-Bus signals on the bus passed
 * in, and a kernel timer watched through a QSocketNotifier. The constructor subscribes to both
 * signals and then arms the timer, which is armed again after each wake. The callback takes no
 * argument, so its owner cannot tell the sources apart.
 */
#include "notifications/wake_watcher.hpp"

#include <sys/timerfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <limits>

namespace corvanta::desktop {

WakeWatcher::WakeWatcher(QDBusConnection systemBus, std::function<void()> changed, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)), changed_(std::move(changed)) {
    bus_.connect(QStringLiteral("org.freedesktop.login1"),
                 QStringLiteral("/org/freedesktop/login1"),
                 QStringLiteral("org.freedesktop.login1.Manager"),
                 QStringLiteral("PrepareForSleep"), this, SLOT(handlePrepareForSleep(bool)));
    bus_.connect(
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
        this, SLOT(handleTimeDateChanged(QString, QVariantMap, QStringList)));
    armClockFd();
}

WakeWatcher::~WakeWatcher() {
    if (clockFd_ >= 0) {
        ::close(clockFd_);
    }
}

// An absolute timer far in the future with TFD_TIMER_CANCEL_ON_SET: reading it fails with
// ECANCELED whenever the realtime clock is set, which wakes the notifier.
void WakeWatcher::armClockFd() {
    if (clockFd_ < 0) {
        clockFd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        // Without a descriptor there is no notifier either: clock changes go unreported, while the
        // two D-Bus sources still work.
        if (clockFd_ < 0) {
            return;
        }
        clockNotifier_ = new QSocketNotifier(clockFd_, QSocketNotifier::Read, this);
        connect(clockNotifier_, &QSocketNotifier::activated, this, [this] {
            quint64 expirations = 0;
            const ssize_t n = ::read(clockFd_, &expirations, sizeof expirations);
            // errno is read before armClockFd() runs, as its system calls may overwrite it.
            const bool set = n < 0 && errno == ECANCELED;
            // Armed again before the callback, so that a clock change made while changed_ runs is
            // caught as well.
            armClockFd();
            if (set && changed_) {
                changed_();
            }
        });
    }
    itimerspec spec{};
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    ::timerfd_settime(clockFd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void WakeWatcher::handlePrepareForSleep(bool start) {
    // logind sends true before the sleep and false after the resume; only the second counts.
    if (!start && changed_) {
        changed_();
    }
}

void WakeWatcher::handleTimeDateChanged(const QString& interface, const QVariantMap& changed,
                                        const QStringList& invalidated) {
    if (interface != QStringLiteral("org.freedesktop.timedate1")) {
        return;
    }
    // A changed property can arrive with its value or, in the invalidated list, by name only.
    if ((changed.contains(QStringLiteral("Timezone")) ||
         invalidated.contains(QStringLiteral("Timezone"))) &&
        changed_) {
        changed_();
    }
}

}  // namespace corvanta::desktop

#include "moc_wake_watcher.cpp"
