#pragma once

// Desktop notifications, meeting reminders, the activities' snooze wake-ups and the focus
// sessions.

#include <QObject>
#include <QSettings>
#include <memory>

#include "app/install/services/assist_briefing_deck.hpp"
#include "focus/focus_session_controller.hpp"
#include "focus/pomodoro_controller.hpp"
#include "focus/shutdown_watcher.hpp"
#include "live/change_center.hpp"
#include "notifications/desktop_notifications.hpp"
#include "notifications/messages/message_response_services.hpp"
#include "notifications/reminders/reminder_services.hpp"
#include "notifications/reminders/rich_attachments.hpp"
#include "notifications/wake_watcher.hpp"

namespace corvanta::desktop {

class AccountArea;
class AccountServicesArea;
class ActivityHooks;
class DataArea;
class HookReport;
class MeetingReminderService;
class RemotePayloadHooks;
class RouterArea;
class SessionArea;
class SyncArea;
class WindowsArea;

class NotificationsArea {
  public:
    // The responses' message actions run while `alive` exists; the meeting reminders are
    // attached to `accountServices` while this exists.
    NotificationsArea(SessionArea& session, DataArea& dataArea,
                      AccountServicesArea& accountServices, WindowsArea& windowsArea,
                      RouterArea& routerArea, SyncArea& syncArea, AccountArea& accountArea,
                      QObject& alive, HookReport& hooks);
    ~NotificationsArea();
    NotificationsArea(const NotificationsArea&) = delete;
    NotificationsArea& operator=(const NotificationsArea&) = delete;

  private:
    DataArea& dataArea_;
    AccountServicesArea& accountServices_;
    // A message notification's reply, archive and snooze, through the message service once
    // it is installed.
    DataManagerNotificationSource notificationData_;
    MessageServiceNotificationActions notificationMessageActions_;
    // A payload of the cloud (or a notification of no known type): sync starts when it is not
    // running, a key transfer is announced, and a removal of this device or of the account
    // removes the account's local data.
    const std::unique_ptr<RemotePayloadHooks> remotePayloads_;

  public:
    // The notification pieces; the services their responses act on (message actions, reminders,
    // navigation) are handed over as those services start.
    DesktopNotifications notifications;

  private:
    // Pictures on notifications, in a 0700 cache folder; meeting reminders with their open,
    // join and snooze actions, planned again after a wake, a clock set or a zone change.
    QSettings reminderSettings_;
    RichNotificationAttachmentProvider notificationPictures_;
    const std::unique_ptr<MeetingReminderService> reminderService_;
    AssistBriefingDeck briefingDeck_;
    MeetingReminderResponses reminderResponses_;
    WakeWatcher reminderWake_;
    ChangeCenter::Token clockMoved_ = 0;

  public:
    // Focus sessions: the controller and its Pomodoro countdown live from start-up on; this
    // device's running session pauses when the application ends or the machine shuts down.
    AppFocusSessionController focusSessions;
    AppPomodoroController pomodoro;

  private:
    ShutdownWatcher focusShutdown_;
    // The snooze wake-ups of activities, the focus session and the start corrections.
    const std::unique_ptr<ActivityHooks> activityHooks_;
};

}  // namespace corvanta::desktop
