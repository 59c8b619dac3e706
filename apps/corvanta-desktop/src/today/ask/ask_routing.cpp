/*
 * Turns a clicked citation or action chip into navigation, looking up messages and conversations
 * through coroutines that suspend the GUI thread's work instead of blocking it. An action is
 * recast as a citation, so most kinds reuse the opening route and add a toast, while a reply draft
 * resolves its conversation first. The window model may go and the account may change during any
 * suspension, so both are checked again after each lookup and before the model is touched.
 */
#include "today/ask/ask_routing.hpp"

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <vector>

#include "data/change_names.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

const QString kSelectContact = QStringLiteral("selectContact");
const QString kCreateActivity = QStringLiteral("createActivity");

// A null centre in the environment falls back to the shared one, so watching and posting go
// through the same centre within a route.
ChangeCenter& centreOf(const AskRoutingEnvironment& env) {
    return env.changes != nullptr ? *env.changes : ChangeCenter::shared();
}

// Whether a sign-in or sign-out was posted since the watch was made: a route that waited on a
// lookup then ends, as what it found belongs to the account before.
class AccountWatch {
  public:
    explicit AccountWatch(ChangeCenter& centre) : centre_(centre) {
        for (const QString& name : {changes::loggedIn, changes::loggedOut}) {
            // Runs on the posting thread.
            tokens_.push_back(centre_.observe(
                name, [changed = changed_](const ChangeNotification&) { changed->store(true); }));
        }
    }
    ~AccountWatch() {
        for (const ChangeCenter::Token token : tokens_) {
            centre_.remove(token);
        }
    }
    AccountWatch(const AccountWatch&) = delete;
    AccountWatch& operator=(const AccountWatch&) = delete;

    [[nodiscard]] bool changed() const { return changed_->load(); }

  private:
    // Held by reference, so the centre must outlive each route that watches it, including the time
    // the route spends suspended.
    ChangeCenter& centre_;
    std::shared_ptr<std::atomic<bool>> changed_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<ChangeCenter::Token> tokens_;
};

// The first message with the id, if the lookup finds one.
QCoro::Task<std::optional<Message>> firstMessage(std::shared_ptr<const AskRoutingEnvironment> env,
                                                 QUuid id) {
    if (!env->store) {
        co_return std::nullopt;
    }
    QFuture<QList<Message>> querying = env->store->queryMessages(QSet<QUuid>{id});
    const QList<Message> found = co_await querying;
    if (found.isEmpty()) {
        co_return std::nullopt;
    }
    co_return found.first();
}

// Looks up by the provider's key. The channel is passed along to narrow the search, and is empty
// when the message has none.
QCoro::Task<std::optional<MessageThread>> conversationByKey(
    std::shared_ptr<const AskRoutingEnvironment> env, QString externalId,
    std::optional<QUuid> channelId) {
    if (!env->store) {
        co_return std::nullopt;
    }
    QFuture<std::optional<MessageThread>> querying =
        env->store->queryConversationByExternalId(externalId, channelId);
    std::optional<MessageThread> found = co_await querying;
    co_return found;
}

// Looks up by the stored id, which is what a "thread" citation carries, whereas a message refers
// to its conversation by the provider's key.
QCoro::Task<std::optional<MessageThread>> conversationById(
    std::shared_ptr<const AskRoutingEnvironment> env, QUuid id) {
    if (!env->store) {
        co_return std::nullopt;
    }
    QFuture<std::optional<MessageThread>> querying = env->store->queryConversation(id);
    std::optional<MessageThread> found = co_await querying;
    co_return found;
}

}  // namespace

// The comparison is exact and case-sensitive: "task" gives the check mark, while "Task" falls
// through to the document symbol, as does an unknown type.
QString askCitationSymbol(const QString& entityType) {
    if (entityType == u"message" || entityType == u"thread") {
        return QStringLiteral("envelope");
    }
    if (entityType == u"activity" || entityType == u"task") {
        return QStringLiteral("checkmark.circle");
    }
    if (entityType == u"event") {
        return QStringLiteral("calendar");
    }
    if (entityType == u"contact") {
        return QStringLiteral("person");
    }
    return QStringLiteral("doc.text");
}

// The switch has no default and lists each kind; the return after it covers a value outside the
// enumerators.
std::optional<QString> askActionToast(CorvantaChatActionKind kind) {
    switch (kind) {
        case CorvantaChatActionKind::snooze:
            return QStringLiteral("Choose Snooze in the conversation to confirm.");
        case CorvantaChatActionKind::markDone:
            return QStringLiteral("Review the task, then mark it done.");
        case CorvantaChatActionKind::reschedule:
            return QStringLiteral("Review the task before choosing a new time.");
        case CorvantaChatActionKind::createTask:
            return QStringLiteral("Review the new task before saving.");
        case CorvantaChatActionKind::draftReply:
        case CorvantaChatActionKind::openContact:
            return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<> askOpenCitation(std::shared_ptr<const AskRoutingEnvironment> env,
                              CorvantaChatCitation citation) {
    // Refers into the by-value parameter, which lives in the coroutine's frame, so it stays valid
    // across the waits below.
    const QString& type = citation.entityType;
    if (!env->app) {
        co_return;
    }
    // Made before the first wait, so a sign-in or sign-out during any later lookup is noticed. It
    // stops observing when the route ends, by whichever return.
    const AccountWatch account(centreOf(*env));
    // Handled ahead of the id check: an event opens the calendar section as a whole, so its id is
    // never parsed and may be malformed.
    if (type == u"event") {
        env->app->setNavigationSection(NavigationSection::calendar);
        co_return;
    }
    if (type != u"message" && type != u"thread" && type != u"activity" && type != u"task" &&
        type != u"contact") {
        co_return;
    }
    const std::optional<QUuid> id = parseUuid(citation.entityId);
    if (!id) {
        co_return;
    }
    if (type == u"message") {
        QCoro::Task<std::optional<Message>> looking = firstMessage(env, *id);
        const std::optional<Message> message = co_await std::move(looking);
        // The model is a QPointer that turns null if it was destroyed during the wait, so it is
        // tested again here although it was set at the start.
        if (!message || !env->app || account.changed()) {
            co_return;
        }
        std::optional<MessageThread> thread;
        if (message->threadId) {
            QCoro::Task<std::optional<MessageThread>> finding =
                conversationByKey(env, *message->threadId, message->channelId);
            thread = co_await std::move(finding);
            if (!env->app || account.changed()) {
                co_return;
            }
        }
        // Falls back to a conversation built from the message alone, both when the message has no
        // thread key and when its key matches nothing. A message with key "k1" and no stored
        // conversation therefore still opens.
        env->app->navigate(
            ViewState::thread(thread ? *thread : MessageThread::fromSingleMessage(*message)));
    } else if (type == u"thread") {
        QCoro::Task<std::optional<MessageThread>> finding = conversationById(env, *id);
        const std::optional<MessageThread> thread = co_await std::move(finding);
        if (thread && env->app && !account.changed()) {
            env->app->navigate(ViewState::thread(*thread));
        }
    } else if (type == u"activity" || type == u"task") {
        // This lookup answers at once, with no suspension since the checks at the top, so neither
        // the model nor the account needs testing again.
        const std::optional<Activity> activity =
            env->store ? env->store->activity(*id) : std::nullopt;
        if (activity) {
            env->app->navigate(ViewState::activity(*activity));
        }
    } else {
        // The contact is handed over in two ways: stored before the section changes, for a screen
        // that reads it when shown, and then posted for whoever is already observing the centre.
        if (env->setPendingContact) {
            env->setPendingContact(*id);
        }
        env->app->setNavigationSection(NavigationSection::crm);
        centreOf(*env).post(
            {kSelectContact, {{QStringLiteral("contactId"), QVariant::fromValue(*id)}}, {}});
    }
}

QCoro::Task<std::optional<MessageThread>> askResolveThread(
    std::shared_ptr<const AskRoutingEnvironment> env, CorvantaChatCitation citation) {
    const std::optional<QUuid> id = parseUuid(citation.entityId);
    if (!id) {
        co_return std::nullopt;
    }
    if (citation.entityType == u"thread") {
        QCoro::Task<std::optional<MessageThread>> finding = conversationById(env, *id);
        std::optional<MessageThread> thread = co_await std::move(finding);
        co_return thread;
    }
    // Any type other than "thread" is treated as a message id, so an id of another kind ends with
    // no message found and gives nothing.
    QCoro::Task<std::optional<Message>> looking = firstMessage(env, *id);
    const std::optional<Message> message = co_await std::move(looking);
    if (!message) {
        co_return std::nullopt;
    }
    if (!message->threadId) {
        co_return MessageThread::fromSingleMessage(*message);
    }
    // Unlike opening a citation: a conversation that cannot be found gives nothing.
    QCoro::Task<std::optional<MessageThread>> finding =
        conversationByKey(env, *message->threadId, message->channelId);
    std::optional<MessageThread> thread = co_await std::move(finding);
    co_return thread;
}

QCoro::Task<> askPerformAction(std::shared_ptr<const AskRoutingEnvironment> env,
                               CorvantaChatAction action) {
    // The first field stays empty because the routes read only the entity type and id.
    const CorvantaChatCitation asCitation{QString(), action.entityType, action.entityId,
                                          action.title};
    // This watch spans the whole action. The opening route makes its own, which ends with it, so
    // this one decides whether the toast may still show.
    const AccountWatch account(centreOf(*env));
    switch (action.kind) {
        case CorvantaChatActionKind::draftReply: {
            QCoro::Task<std::optional<MessageThread>> resolving = askResolveThread(env, asCitation);
            const std::optional<MessageThread> thread = co_await std::move(resolving);
            if (!thread || !env->app || account.changed()) {
                co_return;
            }
            QString transcript;
            // Without a transcript function the draft is still prepared, with an empty transcript.
            if (env->conversationTranscript) {
                transcript = co_await env->conversationTranscript(*thread);
            }
            // Building the transcript was a second wait, so the checks made after resolving the
            // conversation no longer hold and are repeated.
            if (!env->app || account.changed()) {
                co_return;
            }
            PendingReplyDraft draft;
            draft.threadId = thread->id;
            draft.conversationExternalId = thread->conversationExternalId;
            draft.channelId = thread->channelId();
            draft.body = QString();
            draft.streamingConversation = transcript;
            // Set before the navigation, so the conversation view finds it when shown.
            env->app->setPendingReplyDraft(std::move(draft));
            env->app->navigate(ViewState::thread(*thread));
            co_return;
        }
        case CorvantaChatActionKind::createTask:
            if (!env->app) {
                co_return;
            }
            env->app->setNavigationSection(NavigationSection::workspace);
            centreOf(*env).post({kCreateActivity, {}, {}});
            break;
        case CorvantaChatActionKind::snooze:
        case CorvantaChatActionKind::markDone:
        case CorvantaChatActionKind::reschedule:
        case CorvantaChatActionKind::openContact: {
            // Awaited rather than started and left, so the toast below comes after the navigation.
            // For a snooze on a thread, the conversation opens first and then the hint to choose
            // Snooze appears.
            QCoro::Task<> opening = askOpenCitation(env, asCitation);
            co_await std::move(opening);
            break;
        }
    }
    // Reached by every kind except a reply draft, which returns inside its case. Opening a contact
    // arrives here too but has no toast text.
    const std::optional<QString> toast = askActionToast(action.kind);
    if (toast && env->app && !account.changed()) {
        env->app->showToast(*toast);
    }
}

}  // namespace corvanta::desktop
