/*
 * Builds the notification objects in dependency order and points the notifier's callbacks at the
 * router. Later objects receive references to earlier ones, so construction follows the member
 * order. `start` is a separate step, taken after the wiring.
 */
#include "notifications/desktop_notifications.hpp"

namespace corvanta::desktop {

DesktopNotifications::DesktopNotifications(Options options) {
    notifier_ = std::make_unique<Notifier>(Notifier::Options{
        .bus = options.sessionBus, .scheduler = options.scheduler, .wallClock = options.wallClock});
    delivery_ = std::make_unique<NotificationDelivery>(*notifier_, *options.scheduler);
    snoozes_ = std::make_unique<SnoozeWakeScheduler>(*notifier_, delivery_->categories());
    router_ = std::make_unique<NotificationResponseRouter>(
        std::move(options.services), *delivery_, ReplyRecoveryStore(options.recoveryFolder));
    notifier_->onResponse = [this](const NotificationResponse& r) { router_->handle(r); };
    notifier_->onClosed = [this](const QString& id, const QVariantMap& userInfo,
                                 Notifier::CloseReason reason) {
        router_->handleClosed(id, userInfo, reason == Notifier::CloseReason::dismissed);
    };
    // The watcher holds a plain pointer; `wakeWatcher_` is declared last, so it is destroyed
    // before the notifier it re-arms.
    Notifier* notifier = notifier_.get();
    wakeWatcher_ =
        std::make_unique<WakeWatcher>(options.systemBus, [notifier] { notifier->rearm(); });
}

void DesktopNotifications::start(const QList<Message>& messages, const QList<Activity>& activities,
                                 Instant now) {
    // The constructor has already set the response and close callbacks by the time the notifier
    // connects.
    notifier_->start();
    snoozes_->rebuild(messages, activities, now);
    router_->repostStoredRecoveries();
}

}  // namespace corvanta::desktop
