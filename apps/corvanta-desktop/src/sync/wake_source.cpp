/*
 * Subscribes to logind's sleep signal and calls the handler on resume.
 */
#include "sync/wake_source.hpp"

namespace corvanta::desktop {

LogindWakeSource::LogindWakeSource(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {
    bus_.connect(QStringLiteral("org.freedesktop.login1"),
                 QStringLiteral("/org/freedesktop/login1"),
                 QStringLiteral("org.freedesktop.login1.Manager"),
                 QStringLiteral("PrepareForSleep"), this, SLOT(handlePrepareForSleep(bool)));
}

void LogindWakeSource::handlePrepareForSleep(bool start) {
    // The signal carries true before sleep and false after resume. Calling an empty std::function
    // would throw, hence the second check.
    if (!start && woke_) {
        woke_();
    }
}

}  // namespace corvanta::desktop

#include "moc_wake_source.cpp"
