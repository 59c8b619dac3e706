#include "notifications/messages/message_response_services.hpp"

#include "data/data_manager.hpp"
#include "messages/message_service.hpp"

namespace corvanta::desktop {

DataManagerNotificationSource::DataManagerNotificationSource(DataManager& data, QObject* context)
    : data_(data), context_(context) {}

QList<Activity> DataManagerNotificationSource::activities() const {
    return data_.activities();
}

void DataManagerNotificationSource::queryMessage(const QUuid& id,
                                                 std::function<void(std::optional<Message>)> done) {
    data_.queryMessage(id).then(
        context_, [done = std::move(done)](std::optional<Message> m) { done(std::move(m)); });
}

void DataManagerNotificationSource::conversationThread(
    const QUuid& messageId, std::function<void(std::optional<MessageThread>)> done) {
    data_.conversationThread(messageId).then(
        context_, [done = std::move(done)](std::optional<MessageThread> t) { done(std::move(t)); });
}

MessageServiceNotificationActions::MessageServiceNotificationActions(
    std::function<MessageService*()> service, QObject* context)
    : service_(std::move(service)), context_(context) {}

void MessageServiceNotificationActions::archive(const QList<Message>& messages) {
    if (MessageService* s = service_()) {
        s->changeStatus(messages, Message::Status::archived, QStringLiteral("archive"),
                        ActionType::archive, TriageOrigin::notification);
    }
}

void MessageServiceNotificationActions::snooze(const QList<Message>& messages, Instant until) {
    if (MessageService* s = service_()) {
        s->snooze(messages, until, TriageOrigin::notification);
    }
}

void MessageServiceNotificationActions::quickReply(
    const Message& message, const QString& text,
    std::function<void(std::optional<QString> error)> done) {
    MessageService* s = service_();
    if (s == nullptr) {
        done(QStringLiteral("The message service is not running."));
        return;
    }
    s->quickReply(message, text)
        .then(context_, [done = std::move(done)](const MessageService::SendResult& sent) {
            done(sent ? std::nullopt : std::optional(sent.error().description()));
        });
}

}  // namespace corvanta::desktop
