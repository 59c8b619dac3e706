// The notifications area: the notification pieces over the account's services, the meeting
// reminders, the focus sessions and the activities' hooks.

#include "app/install/services/notifications_area.hpp"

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

#include "account/account_manager.hpp"
#include "account/authentication_service.hpp"
#include "activities/start_correction.hpp"
#include "data/activities/activity_hooks.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "live/queued_observer.hpp"
#include "live/scheduler.hpp"
#include "log/app_log.hpp"
#include "messages/message_service.hpp"
#include "models/calendar/calendar.hpp"
#include "notifications/reminders/meeting_reminders.hpp"
#include "notifications/remote_payload.hpp"
#include "settings/prefs.hpp"
#include "shell/window_manager.hpp"
#include "store/local_data_service.hpp"
#include "sync/queue/outbox_announcements.hpp"
#include "sync/sync_service.hpp"

namespace corvanta::desktop {

namespace {

// What the activity operations tell the focus session and the snooze wake-ups, and the start
// corrections they offer; attached to the data manager while this exists.
class NotificationActivityHooks final : public ActivityHooks {
  public:
    // The references are set in the initialiser list before the object attaches itself, so a hook
    // called right after attaching finds them usable.
    NotificationActivityHooks(DataManager& data, AppFocusSessionController& focusSessions,
                              DesktopNotifications& notifications)
        : data_(data), focusSessions_(focusSessions), notifications_(notifications) {
        data_.attachActivityHooks(*this);
    }
    // Detaching here keeps the data manager from calling a destroyed object. The data manager, the
    // focus controller and the notifications must therefore outlive this one.
    ~NotificationActivityHooks() override { data_.detachActivityHooks(); }
    NotificationActivityHooks(const NotificationActivityHooks&) = delete;
    NotificationActivityHooks& operator=(const NotificationActivityHooks&) = delete;

    void focusActivityCompleted(const QUuid& id) override {
        focusSessions_.noteActivityCompleted(id);
    }
    void scheduleSnoozeWake(const QUuid& id, const QString& title, Instant until,
                            Instant now) override {
        // The wake-up is filed under the kind and the activity's id; cancelSnoozeWake passes the
        // same pair, so both calls must keep using the same kind.
        notifications_.snoozes().schedule(SnoozeWakeScheduler::Kind::activity, id, title, until,
                                          now);
    }
    void cancelSnoozeWake(const QUuid& id) override {
        notifications_.snoozes().cancel(SnoozeWakeScheduler::Kind::activity, id);
    }
    std::optional<ActivityStartCorrection> startCorrection(const Activity& activity,
                                                           const QList<ActivityHistory>& history,
                                                           Instant completedAt) override {
        // The proposal is computed from the arguments alone and returned to the caller; nothing is
        // stored here. An empty optional means no correction is offered.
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
    // The sync service is taken as a reference to its owning pointer, so a service created or
    // reset after construction is seen at the next call. A raw pointer copied here would keep its
    // first value. The owning pointer must outlive this object; the credentials are shared
    // instead.
    AccountRemotePayloads(const std::unique_ptr<SyncService>& sync,
                          std::shared_ptr<AuthenticationService> credentials,
                          AccountManager& account)
        : sync_(sync), credentials_(std::move(credentials)), account_(account) {}

    // A service without an engine counts as not running, the same as no service at all.
    bool syncRunning() override { return sync_ && sync_->syncEngine() != nullptr; }
    // Without a sync service the request is dropped, not kept for later. The result of start() is
    // discarded, so the payload's handler learns nothing of a failure.
    void startSync() override {
        if (sync_) {
            (void)sync_->start();
        }
    }
    ChangeCenter& changes() override { return ChangeCenter::shared(); }
    std::optional<QUuid> storedDeviceId() override { return credentials_->deviceId(); }
    // Just the exact text "account_deleted" selects accountDeleted; any other reason, an empty or
    // unknown one included, is handled as a removal of this device.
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

// The options of the notification pieces over the services their responses act on.
DesktopNotifications::Options notificationOptionsOver(WindowsArea& windowsArea,
                                                      RouterArea& routerArea,
                                                      NotificationDataSource& data,
                                                      NotificationMessageActions& messages,
                                                      RemotePayloadHooks& remote) {
    // The options carry plain pointers to the scheduler, the data source, the message actions and
    // the remote hooks, and a reference to the windows inside a lambda. Nothing here owns them, so
    // they must outlive the notifications built from these options.
    auto& windows = windowsArea.windows;
    // One clock serves both the notification pieces and the services behind their responses, so
    // the two measure time alike.
    const auto wallClock = appWallClock;
    DesktopNotifications::Options notificationOptions;
    notificationOptions.scheduler = &routerArea.scheduler;
    notificationOptions.wallClock = wallClock;
    notificationOptions.services.openMainWindow = [&windows] { windows.activateMainWindow(); };
    notificationOptions.services.now = wallClock;
    // The calendar is fetched at each call instead of being captured once, so a copy made at
    // start-up is not kept.
    notificationOptions.services.calendar = [] { return Calendar::current(); };
    notificationOptions.services.data = &data;
    notificationOptions.services.messages = &messages;
    notificationOptions.services.remote = &remote;
    return notificationOptions;
}

}  // namespace

// Initialisation follows the header's declaration order, whatever the order of this list. The data
// source, message actions and remote hooks come before notifications, which points at them;
// reminderSettings_ comes before the pictures and the reminder service; the focus controller comes
// before the Pomodoro controller, the shutdown watcher and the activity hooks. Destruction runs
// the other way, so each user goes before what it uses. Keep that order when adding a member.
NotificationsArea::NotificationsArea(SessionArea& session, DataArea& dataArea,
                                     AccountServicesArea& accountServices, WindowsArea& windowsArea,
                                     RouterArea& routerArea, SyncArea& syncArea,
                                     AccountArea& accountArea, QObject& alive, HookReport& hooks)
    : dataArea_(dataArea),
      accountServices_(accountServices),
      notificationData_(dataArea.data, *dataArea.messageRows, *dataArea.threadRows, &alive),
      notificationMessageActions_([] { return MessageService::shared(); }, &alive),
      remotePayloads_(std::make_unique<AccountRemotePayloads>(syncArea.sync, session.credentials,
                                                              accountArea.account)),
      notifications(notificationOptionsOver(windowsArea, routerArea, notificationData_,
                                            notificationMessageActions_, *remotePayloads_)),
      notificationPictures_({.directory = RichNotificationAttachmentProvider::defaultDirectory(),
                             .settings = &reminderSettings_,
                             .mapSnapshot = {}}),
      reminderService_(std::make_unique<MeetingReminderService>(
          MeetingReminderService::Environment{.delivery = &notifications.delivery(),
                                              .scheduler = &routerArea.scheduler,
                                              .settings = &reminderSettings_,
                                              .changes = &ChangeCenter::shared(),
                                              .now = appWallClock,
                                              .calendar = [] { return Calendar::current(); },
                                              .timeText = {}})),
      briefingDeck_(accountServices.assistDeck, accountServices.assistActions),
      reminderResponses_(
          *reminderService_, [](const QUrl& link) { QDesktopServices::openUrl(link); },
          &briefingDeck_),
      reminderWake_(QDBusConnection::systemBus(),
                    [service = reminderService_.get()] { service->systemTimeChanged(); }),
      focusSessions(AppFocusSessionController::Environment{
          .data = &dataArea.data,
          .focusRows = dataArea.focusRows.get(),
          .now = appWallClock,
          .deviceId = [credentials = session.credentials] { return credentials->deviceId(); },
          .databaseOpen =
              [&data = dataArea.data] {
                  // The focus controller asks this at the time of use, since the local data
                  // service may be missing or not yet connected when the area is built; both cases
                  // answer false.
                  return data.localDataService() != nullptr &&
                         data.localDataService()->isConnected();
              },
          .log = [](const QString& line) { appLogText(line); }}),
      pomodoro(&focusSessions, appWallClock),
      focusShutdown_(QDBusConnection::systemBus(),
                     [this] { focusSessions.pauseForTermination(appWallClock()); }),
      activityHooks_(std::make_unique<NotificationActivityHooks>(dataArea.data, focusSessions,
                                                                 notifications)) {
    // These hand-overs wait for the constructor's body because they pass members declared after
    // notifications, which are not constructed while notifications itself is being built.
    notifications.delivery().setAttachmentStep(&notificationPictures_);
    accountServices_.attachMeetingReminders(*reminderService_);
    notifications.router().setReminderActions(&reminderResponses_);
    // A reminder setting changed on the settings page plans the reminders again.
    QObject::connect(
        &Prefs::shared(), &Prefs::changed, &reminderWake_,
        [service = reminderService_.get()](const QString& key) {
            // The set is built at the first change and kept for later ones. A change of
            // "meetingReminderLeadMinutes" replans the reminders, while a key outside the set does
            // nothing. The connection's context is reminderWake_, declared after reminderService_
            // and so destroyed before it: the connection has ended by the time the captured
            // service pointer becomes invalid.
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
    clockMoved_ = observeQueued(ChangeCenter::shared(), QString::fromLatin1(kAppWallClockMoved),
                                &reminderWake_,
                                [&notifications = notifications,
                                 service = reminderService_.get()](const ChangeNotification&) {
                                    // Both parts need telling: the notifier holds the deadlines of
                                    // the notifications, and the reminder service holds its own
                                    // plan.
                                    notifications.notifier().rearm();
                                    service->systemTimeChanged();
                                });
    // The notices belong to the data area and can outlast this one, so the destructor has to take
    // this pointer back.
    dataArea.outboxNotices->setDelivery(&notifications.delivery());
    // The responses' navigation arrives from a later area, through its setter.
    hooks.noteAtEnd(QStringLiteral("NotificationResponseRouter"), [this] {
        // The table is filled when the report calls this lambda, not when it is registered, so a
        // navigation service set after this constructor still counts as present.
        return HookTable{{"reminders", notifications.router().services().reminders != nullptr},
                         {"navigation", notifications.router().services().navigation != nullptr}};
    });
}

// The body runs while the members still exist, so outside objects let go of them first. Afterwards
// the members go in reverse order, starting with activityHooks_, which detaches from the data
// manager while the focus controller and the notifications are still alive.
NotificationsArea::~NotificationsArea() {
    // The queue's announcements may still be posted after this area has gone (a sign-out
    // forgets its scope's notices at quit): from here they reach no delivery.
    dataArea_.outboxNotices->setDelivery(nullptr);
    // The change centre is shared and outlives this area, so the observer is removed by the token
    // kept from the constructor; its callback refers to the notifications and the reminder
    // service.
    ChangeCenter::shared().remove(clockMoved_);
    accountServices_.detachMeetingReminders();
    // The pictures are declared after notifications and are destroyed before them, so the delivery
    // must drop its pointer here or it would briefly point at a destroyed provider.
    notifications.delivery().setAttachmentStep(nullptr);
}

}  // namespace corvanta::desktop
