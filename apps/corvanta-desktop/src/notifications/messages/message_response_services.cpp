/*
 * Bridges two styles of asynchronous answer: the data and message layers return futures, while the
 * notification response code passes callbacks. Lookups and replies go through the shared answer
 * helper, which moves the result to the context's thread and covers failure and cancellation with
 * a fallback value. Archive and snooze are handed to the message service without waiting for an
 * outcome. The service is looked up again for each action, so it may come and go between calls.
 */
#include "notifications/messages/message_response_services.hpp"

#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_rows.hpp"
#include "data/thread_rows.hpp"
#include "messages/message_service.hpp"

#include <memory>
#include <utility>

namespace corvanta::desktop {

namespace {

// Hands the future's value to `done` on the context's thread; a future that fails or is
// cancelled answers `otherwise`, so the caller always hears back.
template <typename T>
void answer(QFuture<T> future, QObject* context, std::function<void(T)> done, T otherwise) {
    // The three handlers share one slot for the callback. With separate copies, an exception
    // thrown by the callback itself could reach the failure handler and call it a second time.
    auto once = std::make_shared<std::function<void(T)>>(std::move(done));
    thenOn(context, future,
           [once](T value) {
               // The slot is emptied before the callback runs, so whichever handler comes later
               // finds nothing to call. An empty callback is skipped the same way.
               if (auto d = std::exchange(*once, nullptr)) {
                   d(std::move(value));
               }
           })
        .onFailed(context,
                  [once, otherwise] {
                      if (auto d = std::exchange(*once, nullptr)) {
                          d(otherwise);
                      }
                  })
        .onCanceled(context, [once, otherwise = std::move(otherwise)] {
            // The fallback could be moved into this handler because the failure handler, built
            // earlier in the chain, took its own copy.
            if (auto d = std::exchange(*once, nullptr)) {
                d(otherwise);
            }
        });
}

}  // namespace

DataManagerNotificationSource::DataManagerNotificationSource(DataManager& data,
                                                             MessageRows& messages,
                                                             ThreadRows& threads, QObject* context)
    : data_(data), messages_(messages), threads_(threads), context_(context) {}

QList<Activity> DataManagerNotificationSource::activities() const {
    return data_.activities();
}

void DataManagerNotificationSource::queryMessage(const QUuid& id,
                                                 std::function<void(std::optional<Message>)> done) {
    // T is spelled out because it could not be deduced from nullopt. A failed lookup therefore
    // looks the same to the caller as one that found no message.
    answer<std::optional<Message>>(messages_.queryMessage(id), context_, std::move(done),
                                   std::nullopt);
}

void DataManagerNotificationSource::conversationThread(
    const QUuid& messageId, std::function<void(std::optional<MessageThread>)> done) {
    answer<std::optional<MessageThread>>(threads_.conversationThread(messageId), context_,
                                         std::move(done), std::nullopt);
}

MessageServiceNotificationActions::MessageServiceNotificationActions(
    std::function<MessageService*()> service, QObject* context)
    : service_(std::move(service)), context_(context) {}

void MessageServiceNotificationActions::archive(const QList<Message>& messages) {
    // The pointer is fetched and used within this one call and not kept, since the next lookup may
    // return a different service or null.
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
        // This path calls back at once, before quickReply returns, whereas the path below answers
        // through the context.
        done(QStringLiteral("The message service is not running."));
        return;
    }
    std::function<void(std::optional<QString>)> reported = std::move(done);
    QFuture<std::optional<QString>> outcome =
        s->quickReply(message, text).then([](const MessageService::SendResult& sent) {
            // An empty optional means the reply was sent; a refused send carries the service's own
            // description. This step has no context and may run on another thread, so it touches
            // nothing but its argument.
            return sent ? std::nullopt : std::optional(sent.error().description());
        });
    // The fallback has to be a text here: nullopt would report a failed or cancelled send as a
    // success.
    answer<std::optional<QString>>(std::move(outcome), context_, std::move(reported),
                                   QStringLiteral("The reply could not be sent."));
}

}  // namespace corvanta::desktop
