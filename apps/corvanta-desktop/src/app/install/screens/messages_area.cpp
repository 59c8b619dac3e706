// The messages area: the message service and its undo, the automation service and the
// new-message notifier over the data manager and the notifications.

#include "app/install/screens/messages_area.hpp"

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"

#include <QPromise>

#include "appmodel/sync_error_center.hpp"
#include "automation/automation_service.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "data/outbox_rows.hpp"
#include "data/sender_rows.hpp"
#include "data/triage_rows.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "log/app_log.hpp"
#include "messages/message_service.hpp"
#include "messages/message_undo_service.hpp"
#include "models/calendar/calendar.hpp"
#include "notifications/desktop_notifications.hpp"
#include "notifications/messages/unread_query.hpp"
#include "sync/queue/action_queue.hpp"

namespace corvanta::desktop {

namespace {

// The open account as the data manager's (GUI) thread sees it, read without waiting for the
// database queue; the action queue while it exists; the notifications' message wake-ups.
class AutomationTargetsOver final : public AutomationTargets {
  public:
    // Takes the shared queue but keeps a weak pointer, so the automation service, which holds this
    // object, does not extend the queue's life.
    AutomationTargetsOver(DataManager& data, const std::shared_ptr<ActionQueue>& queue,
                          DesktopNotifications& notifications)
        : data_(data), queue_(queue), notifications_(notifications) {}
    std::shared_ptr<corvanta_core::StorageHandle> currentStorage() override {
        // Null when the handle is gone. Otherwise the caller shares ownership and keeps the
        // storage alive for as long as it holds the result.
        return data_.accountFence().handle().lock();
    }
    QFuture<void> wakeActionQueue(Instant now) override {
        const auto held = queue_.lock();
        // Without a queue there is nothing to wake, and a finished future lets the caller go on at
        // once.
        return held ? held->wakeAfterQueuedActions(now) : QtFuture::makeReadyFuture();
    }
    QFuture<void> scheduleSnoozeWake(const QUuid& id, const QString& title, Instant until,
                                     Instant now) override {
        // Turns the scheduler's completion callback into a future. The promise is move-only, so it
        // sits in a shared pointer that a copyable callback can hold; that callback also keeps it
        // alive after this method returns. A promise destroyed before finish() would cancel the
        // future.
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        QFuture<void> future = done->future();
        notifications_.snoozes().schedule(SnoozeWakeScheduler::Kind::message, id, title, until, now,
                                          [done] { done->finish(); });
        return future;
    }
    void cancelSnoozeWake(const QUuid& id) override {
        notifications_.snoozes().cancel(SnoozeWakeScheduler::Kind::message, id);
    }

  private:
    DataManager& data_;
    const std::weak_ptr<ActionQueue> queue_;
    DesktopNotifications& notifications_;
};

}  // namespace

void MessageAppHooks::report(const QString& source, const QString& message) {
    SyncErrorCenter::shared().report(source, message);
}

// Passes no completion callback, unlike scheduleSnoozeWake above. Both go to the same snooze
// scheduler with Kind::message and the message's id, and a cancel has to name that same pair.
void MessageAppHooks::scheduleWake(const QUuid& id, const QString& title, Instant until,
                                   Instant now) {
    notifications_.snoozes().schedule(SnoozeWakeScheduler::Kind::message, id, title, until, now);
}

void MessageAppHooks::cancelWake(const QUuid& id) {
    notifications_.snoozes().cancel(SnoozeWakeScheduler::Kind::message, id);
}

void MessageNotifierSourcesOver::fetchUnread(UnreadDone done) {
    fetchUnreadInbound(messages_, &alive_, std::move(done));
}

QSet<QString> MessageNotifierSourcesOver::autoArchivedSenderAddresses() {
    // automation_ refers to the area's own pointer, which is null until the constructor body has
    // made the service. Until then no sender counts as auto-archived.
    return automation_ ? automation_->archiveRuleSenderEmails() : QSet<QString>{};
}

// The hooks are ready before the body runs because the message service and the undo both point to
// them. The notifier's sources take a reference to automation_ while it is still null and see the
// service once it is assigned. The body then goes by dependency: the message service, the undo
// that points to it, the automation, and last the attachment to the account services.
MessagesArea::MessagesArea(DataArea& dataArea, AccountServicesArea& accountServices,
                           RouterArea& routerArea, DesktopNotifications& notifications,
                           QObject& alive)
    : dataArea_(dataArea),
      accountServices_(accountServices),
      messageHooks_(notifications),
      notifierSources_(*dataArea.messageRows, alive, automation_),
      messageNotifier_(
          notifierSources_,
          MessageNotifier::Options{.delivery = &notifications.delivery(),
                                   .scheduler = &routerArea.scheduler,
                                   .settings = &messageNotifierDefaults_,
                                   .changes = &ChangeCenter::shared(),
                                   .now = appWallClock,
                                   .calendar = [] { return Calendar::current(); },
                                   .log = [](const QString& line) { appLogText(line); }}) {
    auto& data = dataArea.data;
    auto& actionQueue = dataArea.actionQueue;
    auto& messageUndo = accountServices.messageUndo;
    auto& scheduler = routerArea.scheduler;
    const auto wallClock = appWallClock;

    MessageService::Options messageOptions;
    messageOptions.dataManager = &data;
    messageOptions.messageRows = dataArea.messageRows.get();
    messageOptions.outboxRows = dataArea.outboxRows.get();
    messageOptions.triageRows = dataArea.triageRows.get();
    messageOptions.queue = actionQueue.get();
    messageOptions.undo = &messageUndo;
    // The hooks are passed twice because they serve as both the failure reporter and the snooze
    // wake-ups.
    messageService =
        std::make_unique<MessageService>(std::move(messageOptions), messageHooks_, messageHooks_);
    MessageService::installShared(messageService.get());
    MessageUndoService::Services undoServices;
    undoServices.dataManager = &data;
    undoServices.outboxRows = dataArea.outboxRows.get();
    undoServices.triageRows = dataArea.triageRows.get();
    undoServices.messages = messageService.get();
    undoServices.queue = actionQueue.get();
    undoServices.failures = &messageHooks_;
    undoServices.snoozeWakes = &messageHooks_;
    // The undo belongs to the account services and not to this area, so it is given bare pointers
    // here that the destructor has to take back.
    messageUndo.setServices(std::move(undoServices));

    AutomationServiceOptions automationOptions;
    // The open account as the data manager's (GUI) thread sees it: read without waiting for
    // the database queue.
    automationOptions.targets =
        std::make_shared<AutomationTargetsOver>(data, actionQueue, notifications);
    automationOptions.scheduler = &scheduler;
    automationOptions.now = wallClock;
    automationOptions.calendar = [] { return Calendar::current(); };
    automationOptions.log = [](const QString& line) { appLogText(line); };
    automationOptions.changes = &ChangeCenter::shared();
    automation_ = AutomationService::create(std::move(automationOptions));
    // The sender rows and the account services receive the automation only once it exists; the
    // destructor undoes both steps.
    dataArea.senderRows->setSenderRuleAutomation(automation_);
    accountServices.attachMessages(messageNotifier_, automation_);
}

// The order matters. The undo gives up its services first, since they point to the message service
// that is reset next. The sender rows and the account services then let go of the automation
// before the area drops its own share. Detaching has to happen in this body because the notifier
// is a member, destroyed as soon as the body ends.
MessagesArea::~MessagesArea() {
    accountServices_.messageUndo.setServices({});
    messageService.reset();
    dataArea_.senderRows->setSenderRuleAutomation(nullptr);
    accountServices_.detachMessages();
    automation_.reset();
}

}  // namespace corvanta::desktop
