// The message service (the one funnel for changing messages), undo, automation and the
// new-message notifier.

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"

#include <QPromise>
#include <QScopeGuard>
#include <QSettings>

#include "appmodel/sync_error_center.hpp"
#include "automation/automation_service.hpp"
#include "data/data_manager.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "messages/message_service.hpp"
#include "messages/message_undo_service.hpp"
#include "models/calendar/calendar.hpp"
#include "notifications/desktop_notifications.hpp"
#include "notifications/messages/message_notifier.hpp"
#include "notifications/messages/unread_query.hpp"
#include "shell/app_log.hpp"
#include "sync/queue/action_queue.hpp"

namespace corvanta::desktop {

AreaScope installMessagesArea(AppContext& ctx) {
    // ---- needs
    auto& data = ctx.dataArea->data;
    auto& actionQueue = ctx.dataArea->actionQueue;
    auto& messageNotifier = ctx.accountServices->messageNotifier;
    auto& automation = ctx.accountServices->automation;
    auto& messageUndo = ctx.accountServices->messageUndo;
    auto& scheduler = ctx.routerArea->scheduler;
    auto& notifications = *ctx.notifications;
    const auto wallClock = appWallClock;

    // The one funnel for changing messages on the user's behalf.
    MessageService::Options messageOptions;
    messageOptions.dataManager = &data;
    messageOptions.queue = actionQueue.get();
    messageOptions.report = [](const QString& source, const QString& message) {
        SyncErrorCenter::shared().report(source, message);
    };
    messageOptions.undo = &messageUndo;
    const auto messageSnoozeWake = [&notifications](const QUuid& id, const QString& title,
                                                    Instant until, Instant now) {
        notifications.snoozes().schedule(SnoozeWakeScheduler::Kind::message, id, title, until, now);
    };
    const auto messageSnoozeCancel = [&notifications](const QUuid& id) {
        notifications.snoozes().cancel(SnoozeWakeScheduler::Kind::message, id);
    };
    messageOptions.scheduleSnoozeWake = messageSnoozeWake;
    messageOptions.cancelSnoozeWake = messageSnoozeCancel;
    auto messageService = std::make_unique<MessageService>(std::move(messageOptions));
    MessageService::installShared(messageService.get());
    MessageUndoService::Services undoServices;
    undoServices.dataManager = &data;
    undoServices.messages = messageService.get();
    undoServices.nudgeQueue = [queue = std::weak_ptr(actionQueue), wallClock] {
        if (const auto held = queue.lock()) {
            (void)held->wakeAfterQueuedActions(wallClock());
        }
    };
    undoServices.report = [](const QString& source, const QString& message) {
        SyncErrorCenter::shared().report(source, message);
    };
    undoServices.scheduleSnoozeWake = messageSnoozeWake;
    undoServices.cancelSnoozeWake = messageSnoozeCancel;
    messageUndo.setServices(std::move(undoServices));

    // The automation passes over the open account, with the action queue's wake and the
    // message snooze wake-ups; its storage queue holds the handle only while a block runs.
    AutomationServiceOptions automationOptions;
    // The open account as the data manager's (GUI) thread sees it: read without waiting for
    // the database queue.
    automationOptions.currentStorage = [&data] { return data.accountFence().handle().lock(); };
    automationOptions.scheduler = &scheduler;
    automationOptions.now = wallClock;
    automationOptions.calendar = [] { return Calendar::current(); };
    automationOptions.log = [](const QString& line) { appLogText(line); };
    automationOptions.wakeActionQueue = [queue = std::weak_ptr(actionQueue)](Instant now) {
        const auto held = queue.lock();
        return held ? held->wakeAfterQueuedActions(now) : QtFuture::makeReadyFuture();
    };
    automationOptions.scheduleSnoozeWake = [&notifications](const QUuid& id, const QString& title,
                                                            Instant until, Instant now) {
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        QFuture<void> future = done->future();
        notifications.snoozes().schedule(SnoozeWakeScheduler::Kind::message, id, title, until, now,
                                         [done] { done->finish(); });
        return future;
    };
    automationOptions.cancelSnoozeWake = messageSnoozeCancel;
    automationOptions.changes = &ChangeCenter::shared();
    automation = AutomationService::create(std::move(automationOptions));
    data.setSenderRuleAutomation(automation);

    // New unread messages through the transient queue; its unread read runs on the data
    // manager's queue.
    QSettings messageNotifierDefaults;
    MessageNotifier messageNotifierOwned(MessageNotifier::Options{
        .delivery = &notifications.delivery(),
        .scheduler = &scheduler,
        .settings = &messageNotifierDefaults,
        .changes = &ChangeCenter::shared(),
        .fetchUnread =
            [&data, alive = ctx.alive](MessageNotifier::UnreadDone done) {
                fetchUnreadInbound(data, alive, std::move(done));
            },
        .autoArchivedSenderAddresses =
            [&automation] {
                return automation ? automation->archiveRuleSenderEmails() : QSet<QString>{};
            },
        .now = wallClock,
        .calendar = [] { return Calendar::current(); },
        .log = [](const QString& line) { appLogText(line); }});
    messageNotifier = &messageNotifierOwned;
    const auto forgetMessageNotifier =
        qScopeGuard([&messageNotifier] { messageNotifier = nullptr; });

    // ---- gives
    ctx.messageService = &messageService;
    co_await untilTeardown();
    messageUndo.setServices({});
    messageService.reset();
    data.setSenderRuleAutomation(nullptr);
    automation.reset();
}

}  // namespace corvanta::desktop
