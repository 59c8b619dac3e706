/*
 * Saves message changes and the provider actions they require in one database batch, and builds
 * the event records that describe triage. performTriage sends each change through providerAction
 * to find its channel, connection and external id, and a single unroutable change refuses the
 * whole batch. Once the batch is stored, it wakes the queue and gives the completion one reference
 * per queued action. enqueueCompensation takes such a reference and queues the opposite actions on
 * the same route. Event recording is a separate path through triageEvent and recordTriageEvents,
 * which performTriage does not call.
 */
#include "messages/message_service.hpp"

#include <QDateTime>
#include <QFutureWatcher>
#include <QSet>
#include <corvanta/message_keys.hpp>
#include <corvanta/triage_records.hpp>
#include <iterator>
#include <string>
#include <vector>

#include "data/data_manager.hpp"
#include "data/outbox_rows.hpp"
#include "data/provider_action_queue.hpp"
#include "data/triage_rows.hpp"
#include "log/app_log.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop {

namespace {

// Not owned: installShared stores the pointer it is given, and the destructor resets it only when
// it still points at the dying instance.
MessageService* gMessageServiceShared = nullptr;

const QString kMessagesSource = QStringLiteral("Messages");

std::optional<QString> messageServiceExternalId(const std::optional<QString>& key) {
    // Holds the bytes that the string_view passed below points into, so it must stay alive until
    // recover_external_id returns.
    std::optional<std::string> utf8;
    if (key) {
        utf8 = key->toStdString();
    }
    const auto id = corvanta_core::recover_external_id(utf8 ? std::optional<std::string_view>(*utf8)
                                                            : std::nullopt);
    if (!id) {
        return std::nullopt;
    }
    return QString::fromStdString(*id);
}

// Calls `done` on `context`'s thread with the finished future; never once `context` is gone.
template <class T, class Done>
void messageServiceWhenFinished(const QFuture<T>& future, QObject* context, Done done) {
    // Being a child of the context, the watcher is destroyed along with it, which also drops the
    // connection and the stored callback.
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, done = std::move(done)]() mutable {
                         // Deletion is deferred because this runs inside the watcher's own signal,
                         // and its future is still read on the next statement.
                         watcher->deleteLater();
                         done(watcher->future());
                     });
    // Set only after the connection exists, so that a future which has already finished still
    // delivers its signal.
    watcher->setFuture(future);
}

}  // namespace

QString toText(TriageOrigin origin) {
    switch (origin) {
        case TriageOrigin::userSingle:
            return QStringLiteral("user_single");
        case TriageOrigin::userBulk:
            return QStringLiteral("user_bulk");
        case TriageOrigin::threadOpen:
            return QStringLiteral("thread_open");
        case TriageOrigin::rule:
            return QStringLiteral("rule");
        case TriageOrigin::notification:
            return QStringLiteral("notification");
        case TriageOrigin::keyboard:
            return QStringLiteral("keyboard");
    }
    // Reached only by a value outside the enumerators; the result is then a null string.
    return {};
}

// Lists the provider actions that take back a verb, in the order enqueueCompensation queues them.
// Status comes from the snapshot passed to enqueueCompensation. For a trashed Google message whose
// snapshot was pending, the result is untrash followed by unarchive; any other trashed message
// gets untrash alone.
QList<ActionType> compensatingActionTypes(MessageUndoVerb verb, bool isGoogle,
                                          Message::Status status) {
    switch (verb) {
        case MessageUndoVerb::archive:
            return {ActionType::unarchive};
        case MessageUndoVerb::unarchive:
            return {ActionType::archive};
        case MessageUndoVerb::trash:
            if (isGoogle && status == Message::Status::pending) {
                return {ActionType::untrash, ActionType::unarchive};
            }
            return {ActionType::untrash};
        case MessageUndoVerb::restore:
            return {ActionType::trash};
        case MessageUndoVerb::favorite:
            return {ActionType::unfavorite};
        case MessageUndoVerb::unfavorite:
            return {ActionType::favorite};
        case MessageUndoVerb::markRead:
            return {ActionType::markUnread};
        case MessageUndoVerb::markUnread:
            return {ActionType::markRead};
        // An empty list means that nothing has to be sent to the provider, and enqueueCompensation
        // reports that as success.
        case MessageUndoVerb::snooze:
        case MessageUndoVerb::unsnooze:
            return {};
    }
    return {};
}

// The failures and wakes objects are held by reference, so they must outlive the service. The data
// manager is required, while the queue, both row stores, the log and the clock may be left empty,
// and each use tests for that.
MessageService::MessageService(Options options, MessageFailures& failures,
                               MessageSnoozeWakes& snoozeWakes, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      failures_(failures),
      snoozeWakes_(snoozeWakes) {
    Q_ASSERT(options_.dataManager != nullptr);
}

MessageService::~MessageService() {
    // The comparison keeps a dying instance from clearing a different one that was installed after
    // it.
    if (gMessageServiceShared == this) {
        gMessageServiceShared = nullptr;
    }
}

MessageService* MessageService::shared() {
    return gMessageServiceShared;
}

void MessageService::installShared(MessageService* service) {
    gMessageServiceShared = service;
}

void MessageService::log(const QString& line) const {
    if (options_.log) {
        options_.log(line);
    } else {
        appLogText(line);
    }
}

void MessageService::report(const QString& message) const {
    failures_.report(kMessagesSource, message);
}

Instant MessageService::now() const {
    if (options_.now) {
        return options_.now();
    }
    // Milliseconds become fractional seconds since 1970, so 1500 ms gives 1.5.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

// Only fills in the record; nothing is written here. The caller supplies the id, which lets
// performTriage use the same one in the action and in its reference.
Action MessageService::messageAction(const QUuid& id, ActionType type, const QUuid& messageId,
                                     const std::optional<QUuid>& channelId,
                                     const std::optional<QUuid>& connectionId,
                                     const QString& externalId) const {
    Action a;
    a.id = id;
    a.actionType = type;
    a.entityType = QStringLiteral("message");
    a.entityId = messageId;
    a.channelId = channelId;
    a.connectionId = connectionId;
    a.payload.insert(QStringLiteral("externalId"), AnyCodable(QJsonValue(externalId)));
    a.status = ActionStatus::queued;
    a.retries = 0;
    a.maxRetries = 3;
    a.createdAt = now();
    // Copied rather than read from the clock again, so a new action has identical creation and
    // update times.
    a.updatedAt = a.createdAt;
    a.queue = QStringLiteral("provider");
    return a;
}

// Follows the message's channelId to a local channel, then that channel's connectionId to a local
// connection, and last recovers the external id from the message key. The first missing link is
// logged and ends the search with nullopt, which performTriage treats as a refusal of the batch.
std::optional<Action> MessageService::providerAction(const ProviderChange& change,
                                                     const QUuid& id) const {
    const auto& [message, type] = change;
    // Only made for a line that is logged: a batch of routable changes builds none.
    const auto skipping = [type] {
        return QStringLiteral("[MessageService] Skipping ") + toText(type);
    };
    if (!message.channelId) {
        log(skipping() + QStringLiteral(" — message has no channelId"));
        return std::nullopt;
    }
    const DataManager& dm = *options_.dataManager;
    const Channel* channel = nullptr;
    for (const Channel& c : dm.channels()) {
        if (c.id == *message.channelId) {
            channel = &c;
            break;
        }
    }
    if (channel == nullptr) {
        log(skipping() + QStringLiteral(" — no local channel for channelId ") +
            uuidUpper(*message.channelId) +
            QStringLiteral(". Run channel discovery for the connection first."));
        return std::nullopt;
    }
    const Connection* connection = nullptr;
    for (const Connection& c : dm.connections()) {
        if (c.id == channel->connectionId) {
            connection = &c;
            break;
        }
    }
    if (connection == nullptr) {
        log(skipping() + QStringLiteral(" — no local connection for connectionId ") +
            uuidUpper(channel->connectionId));
        return std::nullopt;
    }
    const std::optional<QString> externalId = messageServiceExternalId(message.key);
    if (!externalId) {
        log(skipping() + QStringLiteral(" — could not parse externalId from message key '") +
            message.key.value_or(QStringLiteral("nil")) + QStringLiteral("'"));
        return std::nullopt;
    }
    return messageAction(id, type, message.id, message.channelId, connection->id, *externalId);
}

bool MessageService::isGoogleMessage(const Message& message) const {
    // A "google" slug on the message settles the answer at once. A missing or different slug does
    // not rule Google out: the connection behind the channel is still consulted.
    if (message.source && message.source->slug == QLatin1String("google")) {
        return true;
    }
    if (!message.channelId) {
        return false;
    }
    const DataManager& dm = *options_.dataManager;
    for (const Channel& channel : dm.channels()) {
        if (channel.id != *message.channelId) {
            continue;
        }
        for (const Connection& connection : dm.connections()) {
            if (connection.id == channel.connectionId) {
                return connection.source.slug == QLatin1String("google");
            }
        }
        // The channel matched but its connection is not known locally, so the search stops here
        // instead of trying further channels.
        return false;
    }
    return false;
}

// All or nothing: either the messages and all their actions are committed together, or nothing is
// submitted. Refusals call `failed` before this method returns, while the outcome of the commit
// arrives later on this object's thread. Neither callback runs if the service is destroyed before
// the commit finishes. `failed` may be empty, but `completion` must be callable.
void MessageService::performTriage(const QList<Message>& messages,
                                   const QList<ProviderChange>& providerChanges,
                                   const QList<Message>& snapshots, TriageCompletion completion,
                                   std::function<void()> failed) {
    QSet<QUuid> inBatch;
    for (const Message& m : messages) {
        inBatch.insert(m.id);
    }
    QList<Action> actions;
    QList<MessageProviderActionReference> references;
    bool refused = false;
    // Ids are paired with changes by index, so a skipped change leaves its id unused without
    // shifting the others.
    const QList<QUuid> actionIds = randomUuids(providerChanges.size());
    for (qsizetype i = 0; i < providerChanges.size(); ++i) {
        const ProviderChange& change = providerChanges.at(i);
        // A change whose message is not committed with it would queue an action for a row
        // that was never written; such a batch is refused like an unroutable one.
        if (!inBatch.contains(change.first.id)) {
            log(QStringLiteral("[MessageService] Skipping ") + toText(change.second) +
                QStringLiteral(" — message ") + uuidUpper(change.first.id) +
                QStringLiteral(" is not in the batch"));
            refused = true;
            // The loop goes on after a refusal so that each bad change gets its own log line,
            // while the user sees a single report afterwards.
            continue;
        }
        std::optional<Action> action = providerAction(change, actionIds.at(i));
        if (!action) {
            refused = true;
            continue;
        }
        if (action->channelId && action->connectionId) {
            // The id and type are read here because the action is moved into the list just below.
            references.push_back({action->id, change.first.id, action->actionType,
                                  *action->channelId, *action->connectionId,
                                  isGoogleMessage(change.first)});
        }
        actions.push_back(std::move(*action));
    }
    if (refused) {
        report(
            QStringLiteral("That change wasn't saved because its connected account is "
                           "unavailable."));
        if (failed) {
            failed();
        }
        return;
    }
    // Each action needs a reference carrying its channel and connection, since compensation later
    // takes its route from there. Three actions with two references would stop here, before
    // anything is written.
    if (references.size() != actions.size()) {
        report(
            QStringLiteral("That change wasn't saved because its provider route was "
                           "incomplete."));
        if (failed) {
            failed();
        }
        return;
    }

    // With no provider changes the action list is empty; the messages are still committed, and the
    // queue is then not woken.
    const QFuture<bool> commit =
        options_.dataManager->applyMessageBatchWithActions(messages, actions, snapshots);
    messageServiceWhenFinished(
        commit, this,
        [this, queued = !actions.isEmpty(), references, completion = std::move(completion),
         failed = std::move(failed)](const QFuture<bool>& finished) mutable {
            // A cancelled future can finish without a result, so the count is tested before
            // result() is read. A missing result is handled like a stored value of false.
            const bool stored =
                finished.isValid() && finished.resultCount() > 0 && finished.result();
            if (!stored) {
                report(
                    QStringLiteral("That change couldn't be saved. Nothing was sent to the "
                                   "provider."));
                if (failed) {
                    failed();
                }
                return;
            }
            // The wake is only handed to the queue's thread, which may be busy with a channel
            // sync for a while: the undo entry and the other follow-ups of a stored change do
            // not wait for it, or an undo asked for meanwhile would take back an older action.
            if (queued && options_.queue != nullptr) {
                (void)options_.queue->wakeAfterQueuedActions(now());
            }
            completion(references);
        });
}

// Gives nullopt when the message has no channel or when no sender address remains after trimming.
// Time and id come in as arguments, so the event carries exactly the values the caller chose.
std::optional<corvanta_core::TriageEvent> MessageService::triageEvent(
    const Message& message, const QString& verb, TriageOrigin origin, bool wasUnread,
    std::optional<Instant> snoozeUntil, Instant now, const QUuid& id) {
    if (!message.channelId) {
        return std::nullopt;
    }
    const QString sender = message.sender.value_or(QString());
    const qsizetype open = sender.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = sender.lastIndexOf(QLatin1Char('>'));
    QString address =
        (open >= 0 && close >= 0 && open < close) ? sender.mid(open + 1, close - open - 1) : sender;
    address = address.toLower().trimmed();
    if (address.isEmpty()) {
        return std::nullopt;
    }
    // An address without an @ splits into one piece, so the domain then equals the whole address.
    const QString domain = address.split(QLatin1Char('@')).last();

    corvanta_core::TriageEvent event;
    event.id = uuidUpper(id).toStdString();
    event.verb = verb.toStdString();
    event.message_id = uuidUpper(message.id).toStdString();
    // The conversation key falls back from a non-empty thread id to the external id, and finally
    // to the message's own id, so it is always filled.
    if (message.threadId && !message.threadId->isEmpty()) {
        event.conversation_key = message.threadId->toStdString();
    } else if (auto external = messageServiceExternalId(message.key)) {
        event.conversation_key = external->toStdString();
    } else {
        event.conversation_key = uuidLower(message.id).toStdString();
    }
    // Letter case differs by field: the event and message ids are written in uppercase, while the
    // channel id and the fallback conversation key are lowercase. Comparing these as text has to
    // allow for that.
    event.channel_id = uuidLower(*message.channelId).toStdString();
    event.sender_email = address.toStdString();
    event.sender_domain = domain.toStdString();
    event.was_unread = wasUnread;
    event.origin = toText(origin).toStdString();
    if (snoozeUntil) {
        event.snooze_until = snoozeUntil->secondsSince1970;
    }
    event.occurred_at = now.secondsSince1970;
    return event;
}

void MessageService::recordTriageEvents(QList<corvanta_core::TriageEvent> events) {
    // The callable gives its list away by move, so it yields the events only on its first call.
    recordTriageEvents([events = std::move(events)]() mutable { return std::move(events); });
}

void MessageService::recordTriageEvents(std::function<QList<corvanta_core::TriageEvent>()> build) {
    // Without a row store the events are dropped and `build` is never called.
    if (options_.triageRows == nullptr) {
        return;
    }
    // The account open now is the one the events belong to: they are written only while no
    // other database has been opened since.
    options_.triageRows->recordTriageEvents(
        DataManager::storageGeneration(), std::move(build),
        options_.log ? options_.log : std::function<void(const QString&)>(&appLogText));
}

void MessageService::recordTrackEvent(const MessageThread& thread, TriageOrigin origin) {
    // One clock reading both selects the latest message and stamps the event, so the two cannot
    // disagree.
    const Instant at = now();
    const Message latest = thread.latestMessage(at);
    if (auto event = triageEvent(latest, QStringLiteral("track"), origin, !latest.isRead,
                                 std::nullopt, at)) {
        recordTriageEvents({std::move(*event)});
    }
}

// Queues the reverse of an earlier change. Channel and connection come from the recorded
// reference, not from a fresh lookup as in providerAction. `done` is called directly on the early
// exits, and otherwise once the queueing future has finished.
void MessageService::enqueueCompensation(const Message& snapshot, MessageUndoVerb undoing,
                                         const MessageProviderActionReference& provider,
                                         const AccountFence& expectedCore,
                                         std::function<void(bool)> done) {
    // Tested before the action types, so an unrecoverable key reports false even for a snooze,
    // which would have nothing to queue.
    const std::optional<QString> externalId = messageServiceExternalId(snapshot.key);
    if (!externalId) {
        done(false);
        return;
    }
    const QList<ActionType> types =
        compensatingActionTypes(undoing, provider.isGoogle, snapshot.status);
    if (types.isEmpty()) {
        done(true);
        return;
    }
    // All entries are converted before any is handed over, so a failed conversion on the second of
    // two leaves the first unqueued as well.
    std::vector<corvanta_core::ActionQueueEntry> entries;
    for (ActionType type : types) {
        const Action action = messageAction(QUuid::createUuid(), type, snapshot.id,
                                            provider.channelId, provider.connectionId, *externalId);
        auto entry = Conversions::coreActionQueueEntry(action);
        if (!entry) {
            done(false);
            return;
        }
        entries.push_back(std::move(*entry));
    }
    if (options_.outboxRows == nullptr) {
        done(false);
        return;
    }
    options_.outboxRows->queueEntriesIn(expectedCore, std::move(entries), this,
                                        [done = std::move(done)](const QFuture<bool>& finished) {
                                            // As with the commit, a future that finished without a
                                            // result counts as failure.
                                            done(finished.resultCount() > 0 && finished.result());
                                        });
}

}  // namespace corvanta::desktop

#include "moc_message_service.cpp"
