#pragma once

#include <QObject>
#include <functional>

#include "notifications/response_router.hpp"

namespace corvanta::desktop {

class DataManager;
class MessageRows;
class MessageService;
class ThreadRows;

// What a response to a notification looks up, over the data manager, the stored messages and
// the stored conversations; answers arrive on `context`'s thread (the owner's).
class DataManagerNotificationSource final : public NotificationDataSource {
  public:
    DataManagerNotificationSource(DataManager& data, MessageRows& messages, ThreadRows& threads,
                                  QObject* context);

    [[nodiscard]] QList<Activity> activities() const override;
    void queryMessage(const QUuid& id, std::function<void(std::optional<Message>)> done) override;
    void conversationThread(const QUuid& messageId,
                            std::function<void(std::optional<MessageThread>)> done) override;

  private:
    DataManager& data_;
    MessageRows& messages_;
    ThreadRows& threads_;
    QObject* context_;
};

// The reply, archive and snooze of a message notification, through the message service with
// the origin "notification". Nothing happens while no message service is installed.
class MessageServiceNotificationActions final : public NotificationMessageActions {
  public:
    MessageServiceNotificationActions(std::function<MessageService*()> service, QObject* context);

    void archive(const QList<Message>& messages) override;
    void snooze(const QList<Message>& messages, Instant until) override;
    void quickReply(const Message& message, const QString& text,
                    std::function<void(std::optional<QString> error)> done) override;

  private:
    std::function<MessageService*()> service_;
    QObject* context_;
};

}  // namespace corvanta::desktop
