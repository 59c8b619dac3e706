#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_thread.hpp"
#include "models/pending_reply_draft.hpp"
#include "notifications/notification_request.hpp"
#include "notifications/remote_payload.hpp"
#include "notifications/reply_recovery.hpp"

namespace corvanta::desktop {

class NotificationDelivery;

// The data the handlers look things up in.
class NotificationDataSource {
  public:
    virtual ~NotificationDataSource() = default;
    [[nodiscard]] virtual QList<Activity> activities() const = 0;
    virtual void queryMessage(const QUuid& id,
                              std::function<void(std::optional<Message>)> done) = 0;
    virtual void conversationThread(const QUuid& messageId,
                                    std::function<void(std::optional<MessageThread>)> done) = 0;
};

// What a notification can do to a message; every call comes with the origin "notification".
class NotificationMessageActions {
  public:
    virtual ~NotificationMessageActions() = default;
    // Status archived with the action name "archive", as the inbox's own archive.
    virtual void archive(const QList<Message>& messages) = 0;
    virtual void snooze(const QList<Message>& messages, Instant until) = 0;
    // Answers with the error's description when the reply was not queued.
    virtual void quickReply(const Message& message, const QString& text,
                            std::function<void(std::optional<QString> error)> done) = 0;
};

// Meeting reminders, conference links and the assist deck, owned by their own services.
class NotificationReminderActions {
  public:
    virtual ~NotificationReminderActions() = default;
    virtual void snoozeMeetingReminder(const Activity& activity, qint64 minutes, Instant now) = 0;
    // The link to open for a conference text; none when it is not usable.
    [[nodiscard]] virtual std::optional<QUrl> resolveConference(const QString& conferenceUrl) = 0;
    virtual void openUrl(const QUrl& url) = 0;
    // The deck's cards, by key, after a refresh.
    virtual void refreshDeck(std::function<void(QStringList cardKeys)> done) = 0;
    virtual void completeCard(const QString& key) = 0;
    virtual void dismissCard(const QString& key, Instant until, const QString& label) = 0;
};

// The application model's navigation; absent until a window handed the model over.
class NotificationNavigation {
  public:
    virtual ~NotificationNavigation() = default;
    virtual void showActivity(const Activity& activity) = 0;
    virtual void showThread(const MessageThread& thread) = 0;
    virtual void showToday() = 0;
    // The workspace with the scheduled messages, without history.
    virtual void showScheduledMessages() = 0;
    // The workspace with the message list of every message, without history.
    virtual void showAllMessages() = 0;
    virtual void setPendingReplyDraft(const PendingReplyDraft& draft) = 0;
    virtual void showToast(const QString& text) = 0;
};

// Routes the user's answers to notifications by the "type" of their user info, and keeps the
// drafts of replies that could not be queued. Owner's thread only.
class NotificationResponseRouter {
  public:
    struct Services {
        NotificationDataSource* data = nullptr;
        NotificationMessageActions* messages = nullptr;
        NotificationReminderActions* reminders = nullptr;
        // Null while no window has handed the application model over.
        NotificationNavigation* navigation = nullptr;
        std::function<void()> openMainWindow;
        // What a remote payload sets going; none: it is only logged.
        RemotePayloadHooks* remote = nullptr;
        std::function<Instant()> now;
        std::function<Calendar()> calendar;
    };

    NotificationResponseRouter(Services services, NotificationDelivery& delivery,
                               ReplyRecoveryStore store);

    void setNavigation(NotificationNavigation* navigation) { services_.navigation = navigation; }
    // What was handed over so far (the application lists what no one set).
    [[nodiscard]] const Services& services() const { return services_; }
    // The meeting reminders' open, join and snooze actions, handed over once their service
    // runs.
    void setReminderActions(NotificationReminderActions* reminders) {
        services_.reminders = reminders;
    }

    // Runs the handler of the response's type; `done` runs after its last step.
    void handle(const NotificationResponse& response, std::function<void()> done = {});
    // A notification left the screen; a reply draft is dropped once the user dismissed it.
    void handleClosed(const QString& requestIdentifier, const QVariantMap& userInfo,
                      bool dismissedByUser);

    // Keeps the draft and announces it through the transient queue.
    void postReplyRecovery(const QString& draftText, const Message& message, const QString& error);
    // At launch: announces every draft kept from an earlier run.
    void repostStoredRecoveries();
    // The reply composer took a draft a recovery handed over: the kept copy goes. Until then
    // the draft stays kept, so that a launch before the composer held it offers it again.
    void replyDraftTaken(const PendingReplyDraft& draft);

  private:
    using Done = std::function<void()>;
    void meetingReminder(const NotificationResponse& r, Done done);
    void briefing(const NotificationResponse& r, Done done);
    void snoozeWake(const NotificationResponse& r, Done done);
    void message(const NotificationResponse& r, Done done);
    void replyRecovery(const NotificationResponse& r, Done done);
    void openActivity(const QVariantMap& userInfo);
    [[nodiscard]] std::optional<Activity> activity(const QVariantMap& userInfo) const;
    void openMainWindow();

    // A recovery whose draft went to the application model, not yet taken by the composer.
    struct HandedOver {
        QString threadId;
        QUuid messageId;
        QString draftText;
    };

    Services services_;
    NotificationDelivery& delivery_;
    ReplyRecoveryStore store_;
    QList<HandedOver> handedOver_;
};

}  // namespace corvanta::desktop
