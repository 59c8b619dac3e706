#pragma once

#include <QDBusConnection>
#include <functional>
#include <memory>

#include "live/scheduler.hpp"
#include "models/activity.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/notifier.hpp"
#include "notifications/response_router.hpp"
#include "notifications/snooze.hpp"
#include "notifications/wake_watcher.hpp"

namespace corvanta::desktop {

// The application's notification pieces, built and wired once by the composition root: the
// notifier (re-armed by the wake watcher), the delivery path with its gate, queue and
// category registry, the snooze wake-ups, and the router that every response and close goes
// to. Owner's thread only.
class DesktopNotifications {
  public:
    struct Options {
        QDBusConnection sessionBus = QDBusConnection::sessionBus();
        // Where logind and timedated announce sleep and time-zone changes.
        QDBusConnection systemBus = QDBusConnection::systemBus();
        Scheduler* scheduler = nullptr;
        std::function<Instant()> wallClock;
        NotificationResponseRouter::Services services;
        QString recoveryFolder = ReplyRecoveryStore::defaultFolder();
    };

    explicit DesktopNotifications(Options options);

    // Connects to the service, then puts back what lived only in the last process: a wake-up
    // for every stored snooze that ends after `now`, and every kept reply draft.
    void start(const QList<Message>& messages, const QList<Activity>& activities, Instant now);

    [[nodiscard]] Notifier& notifier() { return *notifier_; }
    [[nodiscard]] NotificationDelivery& delivery() { return *delivery_; }
    [[nodiscard]] SnoozeWakeScheduler& snoozes() { return *snoozes_; }
    [[nodiscard]] NotificationResponseRouter& router() { return *router_; }

  private:
    std::unique_ptr<Notifier> notifier_;
    std::unique_ptr<NotificationDelivery> delivery_;
    std::unique_ptr<SnoozeWakeScheduler> snoozes_;
    std::unique_ptr<NotificationResponseRouter> router_;
    std::unique_ptr<WakeWatcher> wakeWatcher_;
};

}  // namespace corvanta::desktop
