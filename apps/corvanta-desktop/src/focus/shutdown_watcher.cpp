/*
 * Holds a logind delay lock so that the given callback can run before the machine shuts down. The
 * lock is requested at construction, released once the callback has returned, and requested again
 * if the shutdown is called off.
 */
#include "focus/shutdown_watcher.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace corvanta::desktop {
namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
}  // namespace

ShutdownWatcher::ShutdownWatcher(QDBusConnection systemBus, std::function<void()> prepare,
                                 QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)), prepare_(std::move(prepare)) {
    // The slot is matched by its text at run time, so renaming it or changing its parameter breaks
    // the connection without a compile error.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("PrepareForShutdown"), this,
                 SLOT(handlePrepareForShutdown(bool)));
    takeDelayLock();
}

void ShutdownWatcher::takeDelayLock() {
    // lockRequested_ covers the time until the asynchronous reply, when lock_ is still empty and a
    // second call would request another lock.
    if (!bus_.isConnected() || lock_.isValid() || lockRequested_) {
        return;
    }
    lockRequested_ = true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown") << QStringLiteral("Corvanta")
         << QStringLiteral("Pausing the focus session") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        lockRequested_ = false;
        // A lock granted after shutdown began is not kept, as it would only hold the shutdown up.
        if (!reply.isError() && !shuttingDown_) {
            lock_ = reply.value();
        }
        w->deleteLater();
    });
}

void ShutdownWatcher::handlePrepareForShutdown(bool start) {
    shuttingDown_ = start;
    if (!start) {
        takeDelayLock();
        return;
    }
    if (prepare_) {
        // The callback has to finish its work before returning, because the lock goes right after.
        prepare_();
    }
    // Closing our copy of the descriptor releases the lock.
    lock_ = QDBusUnixFileDescriptor();
}

}  // namespace corvanta::desktop

#include "moc_shutdown_watcher.cpp"
