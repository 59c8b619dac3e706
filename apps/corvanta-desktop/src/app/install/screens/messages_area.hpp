#pragma once

// The message service (the one funnel for changing messages), undo, automation and the
// new-message notifier.

#include <QObject>
#include <QSettings>
#include <memory>

#include "messages/message_service.hpp"
#include "notifications/messages/message_notifier.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class AutomationService;
class DataArea;
class DesktopNotifications;
class MessageRows;
class MessageService;
class RouterArea;

// The message service's and its undo's failures, on the sync error centre, and the wake-ups of
// snoozed messages, on the desktop notifications.
class MessageAppHooks final : public MessageFailures, public MessageSnoozeWakes {
  public:
    explicit MessageAppHooks(DesktopNotifications& notifications) : notifications_(notifications) {}

    void report(const QString& source, const QString& message) override;
    void scheduleWake(const QUuid& id, const QString& title, Instant until, Instant now) override;
    void cancelWake(const QUuid& id) override;

  private:
    DesktopNotifications& notifications_;
};

// The new-message notifier's unread reads through the message rows, answered while `alive`
// exists, and the senders of the automation's archive rules.
class MessageNotifierSourcesOver final : public MessageNotifierSources {
  public:
    MessageNotifierSourcesOver(MessageRows& messages, QObject& alive,
                               const std::shared_ptr<AutomationService>& automation)
        : messages_(messages), alive_(alive), automation_(automation) {}

    void fetchUnread(UnreadDone done) override;
    QSet<QString> autoArchivedSenderAddresses() override;

  private:
    MessageRows& messages_;
    QObject& alive_;
    // The area's, set once it is made.
    const std::shared_ptr<AutomationService>& automation_;
};

class MessagesArea {
  public:
    // The unread reads answer while `alive` exists; the notifier and the automation service are
    // attached to `accountServices` while this exists.
    MessagesArea(DataArea& dataArea, AccountServicesArea& accountServices, RouterArea& routerArea,
                 DesktopNotifications& notifications, QObject& alive);
    ~MessagesArea();
    MessagesArea(const MessagesArea&) = delete;
    MessagesArea& operator=(const MessagesArea&) = delete;

  private:
    DataArea& dataArea_;
    AccountServicesArea& accountServices_;
    // Outlives the message service; the undo leaves it when this goes.
    MessageAppHooks messageHooks_;

  public:
    // The one funnel for changing messages on the user's behalf.
    std::unique_ptr<MessageService> messageService;

  private:
    // The automation passes over the open account, with the action queue's wake and the
    // message snooze wake-ups; its storage queue holds the handle only while a block runs.
    std::shared_ptr<AutomationService> automation_;
    // New unread messages through the transient queue; its unread read runs on the data
    // manager's queue.
    QSettings messageNotifierDefaults_;
    MessageNotifierSourcesOver notifierSources_;
    MessageNotifier messageNotifier_;
};

}  // namespace corvanta::desktop
