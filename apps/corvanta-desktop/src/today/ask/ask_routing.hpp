#pragma once

// What a click on a citation or an action chip under an answer does. Nothing here changes the
// user's data: a citation opens the cited item, and an action opens the place where the user
// reviews and confirms it, mostly with a toast saying what to do there. Identifiers that are
// not UUIDs, items that cannot be found and unknown entity types end a step silently.

#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "ai/chat/chat_records.hpp"
#include "appmodel/app_data_model.hpp"
#include "live/change_center.hpp"
#include "models/activity.hpp"
#include "models/message.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

// The account's messages, conversations and activities as the routes look them up; GUI thread.
// The queries answer on the GUI thread (the data manager's run on its database queue).
class AskRoutingStore {
  public:
    virtual ~AskRoutingStore() = default;
    [[nodiscard]] virtual QFuture<QList<Message>> queryMessages(const QSet<QUuid>& ids) = 0;
    // A conversation by its provider key, on the channel when one is given.
    [[nodiscard]] virtual QFuture<std::optional<MessageThread>> queryConversationByExternalId(
        const QString& externalId, const std::optional<QUuid>& channelId) = 0;
    // A conversation by its stored id.
    [[nodiscard]] virtual QFuture<std::optional<MessageThread>> queryConversation(
        const QUuid& id) = 0;
    // The published activity with the id.
    [[nodiscard]] virtual std::optional<Activity> activity(const QUuid& id) = 0;
};

// The data and the window the routes reach; GUI thread.
struct AskRoutingEnvironment {
    // The routes' context: a step whose model is gone ends.
    QPointer<AppDataModel> app;
    // Shared with the routes, which go on when the panel is gone. None: nothing is found.
    std::shared_ptr<AskRoutingStore> store;
    // The conversation as plain text for a streamed reply draft, read off the GUI thread.
    std::function<QFuture<QString>(const MessageThread&)> conversationTranscript;
    // The contact the contacts screen selects when it is next shown.
    std::function<void(const QUuid&)> setPendingContact;
    // Where "selectContact" and "createActivity" are posted and "app.auth.loggedIn" and
    // "app.auth.loggedOut" arrive; the shared centre when null.
    ChangeCenter* changes = nullptr;
};

// The symbol of a citation chip by its exact entity type.
[[nodiscard]] QString askCitationSymbol(const QString& entityType);
// The toast a review step sets after its opening step; none for the steps without one.
[[nodiscard]] std::optional<QString> askActionToast(CorvantaChatActionKind kind);

// Each runs as its own task on the GUI thread; the panel does not wait for them, and they go on
// when the panel is gone (the environment is shared with them). One that a sign-in or sign-out
// on the environment's centre overtook while it waited for a lookup ends without opening
// anything: what it found is the account's before.
QCoro::Task<> askOpenCitation(std::shared_ptr<const AskRoutingEnvironment> env,
                              CorvantaChatCitation citation);
QCoro::Task<std::optional<MessageThread>> askResolveThread(
    std::shared_ptr<const AskRoutingEnvironment> env, CorvantaChatCitation citation);
QCoro::Task<> askPerformAction(std::shared_ptr<const AskRoutingEnvironment> env,
                               CorvantaChatAction action);

}  // namespace corvanta::desktop
