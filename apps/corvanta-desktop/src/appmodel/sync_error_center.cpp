/*
 * Carries failure reports from the reporting thread to the centre's own: report builds the event
 * and queues it, and apply later publishes it as the latest error and adds it to the history. The
 * two state members have no lock, so reading or setting them belongs on the centre's thread.
 */
#include "appmodel/sync_error_center.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace corvanta::desktop {

SyncErrorCenter::SyncErrorCenter(std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

SyncErrorCenter& SyncErrorCenter::shared() {
    static auto* center = new SyncErrorCenter();  // kept for the whole process
    return *center;
}

QUuid SyncErrorCenter::report(const QString& source, const QString& message) {
    // The clock runs on the reporting thread, so a supplied one must be callable from there.
    SyncErrorEvent event{QUuid::createUuid(), clock_ ? clock_() : QDateTime::currentDateTimeUtc(),
                         source, message};
    const QUuid id = event.id;
    // Always a later turn of the centre's thread, also when called there.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<SyncErrorCenter>(this), event = std::move(event)] {
            if (self) {
                self->apply(event);
            }
        },
        Qt::QueuedConnection);
    return id;
}

void SyncErrorCenter::setLatestError(std::optional<SyncErrorEvent> event) {
    latestError_ = std::move(event);
    emit latestErrorChanged();
}

void SyncErrorCenter::apply(const SyncErrorEvent& event) {
    setLatestError(event);
    recentErrors_.prepend(event);
    // With 20 events held, a new one makes 21 and the oldest goes.
    while (recentErrors_.size() > kMaxHistory) {
        recentErrors_.removeLast();
    }
    emit recentErrorsChanged();
}

}  // namespace corvanta::desktop

#include "moc_sync_error_center.cpp"
