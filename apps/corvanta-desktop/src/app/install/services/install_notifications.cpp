// Desktop notifications, meeting reminders, the activities' snooze wake-ups and the focus
// sessions.

#include "app/composition.hpp"
#include "app/hook_tables.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QSettings>

#include "account/account_manager.hpp"
#include "account/authentication_service.hpp"
#include "activities/start_correction.hpp"
#include "data/activities/activity_hooks.hpp"
#include "data/data_manager.hpp"
#include "focus/focus_session_controller.hpp"
#include "focus/pomodoro_controller.hpp"
#include "focus/shutdown_watcher.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "messages/message_service.hpp"
#include "models/calendar/calendar.hpp"
#include "notifications/desktop_notifications.hpp"
#include "notifications/messages/message_response_services.hpp"
#include "notifications/reminders/meeting_reminders.hpp"
#include "notifications/reminders/reminder_services.hpp"
#include "notifications/reminders/rich_attachments.hpp"
#include "notifications/wake_watcher.hpp"
#include "settings/prefs.hpp"
#include "shell/app_log.hpp"
#include "shell/window_manager.hpp"
#include "sync/queue/outbox_announcements.hpp"
#include "sync/sync_service.hpp"

namespace corvanta::desktop {

namespace {

// What the activity operations tell the focus session and the snooze wake-ups, and the start
// corrections they offer; attached to the data manager while this exists.
class NotificationActivityHooks final : public ActivityHooks {
  public:
    NotificationActivityHooks(DataManager& data, AppFocusSessionController& focusSessions,
                              DesktopNotifications& notifications)
        : data_(data), focusSessions_(focusSessions), notifications_(notifications) {
        data_.attachActivityHooks(*this);
    }
    ~NotificationActivityHooks() override { data_.detachActivityHooks(); }
    NotificationActivityHooks(const NotificationActivityHooks&) = delete;
    NotificationActivityHooks& operator=(const NotificationActivityHooks&) = delete;

    void focusActivityCompleted(const QUuid& id) override {
        focusSessions_.noteActivityCompleted(id);
    }
    void scheduleSnoozeWake(const QUuid& id, const QString& title, Instant until,
                            Instant now) override {
        notifications_.snoozes().schedule(SnoozeWakeScheduler::Kind::activity, id, title, until,
                                          now);
    }
    void cancelSnoozeWake(const QUuid& id) override {
        notifications_.snoozes().cancel(SnoozeWakeScheduler::Kind::activity, id);
    }
    std::optional<ActivityStartCorrection> startCorrection(const Activity& activity,
                                                           const QList<ActivityHistory>& history,
                                                           Instant completedAt) override {
        return proposeStartCorrection(activity, history, completedAt);
    }
    // Completions follow the system's time zone and first weekday.
    Calendar calendar() override { return Calendar::current(); }

  private:
    DataManager& data_;
    AppFocusSessionController& focusSessions_;
    DesktopNotifications& notifications_;
};

// A remote payload's sync start, key transfer and forced removal, over the account's sync
// service (null before the session and after it), credentials and account manager.
class AccountRemotePayloads final : public RemotePayloadHooks {
  public:
    AccountRemotePayloads(const std::unique_ptr<SyncService>& sync,
                          std::shared_ptr<AuthenticationService> credentials,
                          AccountManager& account)
        : sync_(sync), credentials_(std::move(credentials)), account_(account) {}

    bool syncRunning() override { return sync_ && sync_->syncEngine() != nullptr; }
    void startSync() override {
        if (sync_) {
            (void)sync_->start();
        }
    }
    ChangeCenter& changes() override { return ChangeCenter::shared(); }
    std::optional<QUuid> storedDeviceId() override { return credentials_->deviceId(); }
    void startForcedRemoval(const QString& reason) override {
        (void)account_.startForcedRemoval(reason == QLatin1String("account_deleted")
                                              ? cloud::ForcedRemovalReason::accountDeleted
                                              : cloud::ForcedRemovalReason::deviceRemoved);
    }

  private:
    const std::unique_ptr<SyncService>& sync_;
    std::shared_ptr<AuthenticationService> credentials_;
    AccountManager& account_;
};

}  // namespace

AreaScope installNotificationsArea(AppContext& ctx) {
    // ---- needs
    auto& credentials = ctx.session->credentials;
    auto& data = ctx.dataArea->data;
    auto& outboxNotices = ctx.dataArea->outboxNotices;
    auto& meetingReminders = ctx.accountServices->meetingReminders;
    auto& windows = ctx.windowsArea->windows;
    auto& scheduler = ctx.routerArea->scheduler;
    auto& sync = ctx.syncArea->sync;
    auto& account = ctx.accountArea->account;
    const auto wallClock = appWallClock;

    // The notification pieces; the services their responses act on (message actions, reminders,
    // navigation) are handed over as those services start.
    DesktopNotifications::Options notificationOptions;
    notificationOptions.scheduler = &scheduler;
    notificationOptions.wallClock = wallClock;
    notificationOptions.services.openMainWindow = [&windows] { windows.activateMainWindow(); };
    notificationOptions.services.now = wallClock;
    notificationOptions.services.calendar = [] { return Calendar::current(); };
    // A message notification's reply, archive and snooze, through the message service once
    // it is installed.
    DataManagerNotificationSource notificationData(data, ctx.alive);
    MessageServiceNotificationActions notificationMessageActions(
        [] { return MessageService::shared(); }, ctx.alive);
    notificationOptions.services.data = &notificationData;
    notificationOptions.services.messages = &notificationMessageActions;
    // A payload of the cloud (or a notification of no known type): sync starts when it is not
    // running, a key transfer is announced, and a removal of this device or of the account
    // removes the account's local data.
    AccountRemotePayloads remotePayloads(sync, credentials, account);
    notificationOptions.services.remote = &remotePayloads;
    DesktopNotifications notifications(std::move(notificationOptions));
    // Pictures on notifications, in a 0700 cache folder; meeting reminders with their open,
    // join and snooze actions, planned again after a wake, a clock set or a zone change.
    QSettings reminderSettings;
    RichNotificationAttachmentProvider notificationPictures(
        {.directory = RichNotificationAttachmentProvider::defaultDirectory(),
         .settings = &reminderSettings,
         .mapSnapshot = {}});
    notifications.delivery().setAttachmentStep(&notificationPictures);
    const auto dropPictures =
        qScopeGuard([&notifications] { notifications.delivery().setAttachmentStep(nullptr); });
    auto reminderService = std::make_unique<MeetingReminderService>(
        MeetingReminderService::Environment{.delivery = &notifications.delivery(),
                                            .scheduler = &scheduler,
                                            .settings = &reminderSettings,
                                            .changes = &ChangeCenter::shared(),
                                            .now = wallClock,
                                            .calendar = [] { return Calendar::current(); },
                                            .timeText = {}});
    meetingReminders = reminderService.get();
    const auto forgetReminders = qScopeGuard([&meetingReminders] { meetingReminders = nullptr; });
    MeetingReminderResponses reminderResponses(
        *reminderService, [](const QUrl& link) { QDesktopServices::openUrl(link); });
    notifications.router().setReminderActions(&reminderResponses);
    WakeWatcher reminderWake(QDBusConnection::systemBus(),
                             [&reminderService] { reminderService->systemTimeChanged(); });
    // A reminder setting changed on the settings page plans the reminders again.
    QObject::connect(
        &Prefs::shared(), &Prefs::changed, &reminderWake,
        [service = reminderService.get()](const QString& key) {
            static const QSet<QString> reminderKeys = {
                QStringLiteral("meetingRemindersEnabled"),
                QStringLiteral("meetingReminderLeadMinutes"), QStringLiteral("joinReminderEnabled"),
                QStringLiteral("allDayReminderEnabled"), QStringLiteral("allDayReminderHourOfDay")};
            if (reminderKeys.contains(key)) {
                service->settingsChanged();
            }
        });
    // The present moved forward (tests): the notifications' deadlines are measured again and
    // the reminders planned again, as after a clock set. Handed to the event loop: the change
    // centre's observers only hand off.
    const ChangeCenter::Token clockMoved = ChangeCenter::shared().observe(
        QString::fromLatin1(kAppWallClockMoved),
        [context = &reminderWake, &notifications,
         service = reminderService.get()](const ChangeNotification&) {
            QMetaObject::invokeMethod(
                context,
                [&notifications, service] {
                    notifications.notifier().rearm();
                    service->systemTimeChanged();
                },
                Qt::QueuedConnection);
        });
    const auto forgetClockMoved =
        qScopeGuard([clockMoved] { ChangeCenter::shared().remove(clockMoved); });
    outboxNotices->setDelivery(&notifications.delivery());
    // Focus sessions: the controller and its Pomodoro countdown live from start-up on; this
    // device's running session pauses when the application ends or the machine shuts down.
    AppFocusSessionController focusSessions(AppFocusSessionController::Environment{
        .data = &data,
        .now = wallClock,
        .deviceId = [credentials] { return credentials->deviceId(); },
        .databaseOpen =
            [&data] {
                return data.localDataService() != nullptr && data.localDataService()->isConnected();
            },
        .log = [](const QString& line) { appLogText(line); }});
    AppPomodoroController pomodoro(&focusSessions, wallClock);
    ShutdownWatcher focusShutdown(QDBusConnection::systemBus(), [&focusSessions, wallClock] {
        focusSessions.pauseForTermination(wallClock());
    });
    // The snooze wake-ups of activities, the focus session and the start corrections.
    const NotificationActivityHooks activityHooks(data, focusSessions, notifications);
    // The responses' navigation arrives from a later area, through its setter.
    ctx.hooks.noteAtEnd(QStringLiteral("NotificationResponseRouter"), [&notifications] {
        return HookTable{{"reminders", notifications.router().services().reminders != nullptr},
                         {"navigation", notifications.router().services().navigation != nullptr}};
    });

    // ---- gives
    ctx.notifications = &notifications;
    ctx.focusSessions = &focusSessions;
    ctx.pomodoro = &pomodoro;
    co_await untilTeardown();
    // The queue's announcements may still be posted after this area has gone (a sign-out
    // forgets its scope's notices at quit): from here they reach no delivery.
    outboxNotices->setDelivery(nullptr);
}

}  // namespace corvanta::desktop
