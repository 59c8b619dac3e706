// The Outbox side of the message service: a draft becomes one queued send (or draft-saving)
// action, a notification's quick reply is addressed, signed and quoted, and a waiting
// scheduled send is rewritten in place.

#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <corvanta/compose.hpp>
#include <corvanta/text_keys.hpp>
#include <memory>
#include <string>
#include <vector>

#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_rows.hpp"
#include "data/outbox_rows.hpp"
#include "data/provider_action_queue.hpp"
#include "messages/message_service.hpp"
#include "messages/reply_parts.hpp"

namespace corvanta::desktop {

namespace {

// The four metadata entries that may travel with a send. Anything else in the draft's metadata
// stays behind, so a new threading field has to be named here before it can reach the Outbox.
const char* const kPayloadThreadingKeys[] = {"threadId", "inReplyTo", "references",
                                             "threadingIntent"};

QJsonArray sendTexts(const QStringList& list) {
    QJsonArray out;
    for (const QString& s : list) {
        out.push_back(s);
    }
    return out;
}

}  // namespace

// A channel together with the connection it sends through. The connection's id is null when the
// channel is known but its connection is not, so test connection.id before using it.
struct MessageService::SendRoute {
    Channel channel;
    Connection connection;
};

// Gives two kinds of miss: nullopt for an unknown channel, and a route with a null connection id
// for a channel whose connection is not listed. send() turns them into different errors, so they
// must not be merged.
std::optional<MessageService::SendRoute> MessageService::sendRoute(const QUuid& channelId) const {
    const DataManager& dm = *options_.dataManager;
    for (const Channel& channel : dm.channels()) {
        if (channel.id != channelId) {
            continue;
        }
        for (const Connection& connection : dm.connections()) {
            if (connection.id == channel.connectionId) {
                return SendRoute{channel, connection};
            }
        }
        // The channel matched, so the search ends here even without a connection. Going on would
        // end in nullopt and report a missing channel instead.
        return SendRoute{channel, Connection{}};
    }
    return std::nullopt;
}

void MessageService::wakeQueue() {
    if (options_.queue != nullptr) {
        options_.queue->wakeAfterQueuedActions(now());
    }
}

// Runs on a pool thread and works from its arguments alone, so it must not reach into the
// service's state. It either returns a complete payload or an error; a message is not built with
// some of its attachments left out.
std::expected<AnyMap, ScheduledSendEditError> MessageService::sendPayload(
    const MessageDraft& draft, const QString& senderName) {
    AnyMap payload;
    // The key is left out for a blank name, not stored as an empty text. Otherwise inner runs of
    // blanks shrink too: " Ann  Example " is stored as "Ann Example".
    if (!senderName.trimmed().isEmpty()) {
        payload.insert(QStringLiteral("senderName"),
                       AnyCodable(QJsonValue(senderName.simplified())));
    }
    payload.insert(QStringLiteral("recipients"),
                   AnyCodable(QJsonValue(sendTexts(draft.recipients))));
    payload.insert(QStringLiteral("ccRecipients"),
                   AnyCodable(QJsonValue(sendTexts(draft.ccRecipients))));
    payload.insert(QStringLiteral("bccRecipients"),
                   AnyCodable(QJsonValue(sendTexts(draft.bccRecipients))));
    payload.insert(QStringLiteral("subject"), AnyCodable(QJsonValue(draft.subject)));
    payload.insert(QStringLiteral("body"), AnyCodable(QJsonValue(draft.body)));
    payload.insert(QStringLiteral("isHtml"), AnyCodable(QJsonValue(draft.isHtml)));
    if (!draft.attachments.isEmpty()) {
        QJsonArray entries;
        for (const MessageAttachment& a : draft.attachments) {
            QFile file(a.url.toLocalFile());
            // A URL that is not a local file is refused before open() is tried. The first
            // attachment that fails ends the whole payload.
            if (!a.url.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
                return std::unexpected(ScheduledSendEditError::invalidAttachment);
            }
            const QByteArray bytes = file.readAll();
            // readAll() has no failure result of its own and may return fewer bytes. Without this
            // check a file that broke off midway would be sent short, and one that failed at once
            // would look like an empty file.
            if (file.error() != QFileDevice::NoError) {
                return std::unexpected(ScheduledSendEditError::invalidAttachment);
            }
            QJsonObject entry;
            entry.insert(u"filename", a.filename);
            entry.insert(u"mimeType", a.mimeType);
            // What travels is what was read, whatever size the attachment was declared with.
            entry.insert(u"size", static_cast<qint64>(bytes.size()));
            // JSON cannot carry raw bytes, hence Base64, which grows them by a third: 512 bytes
            // become 684 characters.
            entry.insert(u"data", QString::fromLatin1(bytes.toBase64()));
            entries.push_back(entry);
        }
        payload.insert(QStringLiteral("attachments"), AnyCodable(QJsonValue(entries)));
    }
    for (const char* key : kPayloadThreadingKeys) {
        const auto it = draft.metadata.constFind(QLatin1String(key));
        // Only text values pass. A threadId of "t-1" is copied, while an inReplyTo holding the
        // number 42 is dropped without failing the send.
        if (it != draft.metadata.cend() && it->value().isString()) {
            payload.insert(QLatin1String(key), *it);
        }
    }
    return payload;
}

// Checks the route at once, then reads the attachments, writes the row and wakes the queue, each
// step starting only after the one before it succeeded. Failures come back through the future as
// well, and the value on success is the id of the stored action.
QFuture<MessageService::SendResult> MessageService::send(const MessageDraft& draft,
                                                         ActionType actionType) {
    const std::optional<SendRoute> route = sendRoute(draft.channelId);
    if (!route) {
        log(QStringLiteral("[MessageService] No channel found for draft"));
        return QtFuture::makeReadyFuture<SendResult>(
            std::unexpected(MessageServiceError::noChannel()));
    }
    if (route->connection.id.isNull()) {
        log(QStringLiteral("[MessageService] No connection found for channel"));
        return QtFuture::makeReadyFuture<SendResult>(
            std::unexpected(MessageServiceError::noConnection()));
    }
    // Filled in completely before the asynchronous part starts, except for the payload. The id
    // chosen here is the one the caller gets back, and the times are those of the call, not of the
    // later write.
    Action action;
    action.id = QUuid::createUuid();
    action.actionType = actionType;
    action.entityType = QStringLiteral("message");
    action.channelId = route->channel.id;
    action.connectionId = route->connection.id;
    action.status = ActionStatus::queued;
    action.retries = 0;
    action.maxRetries = 3;
    action.scheduledFor = draft.scheduledFor;
    action.createdAt = now();
    action.updatedAt = action.createdAt;
    action.queue = QStringLiteral("provider");

    // Keeps two failures apart: payloadError means an attachment could not be read, while stored
    // == false without an error means there was no Outbox or the row was not written.
    struct Stored {
        std::optional<ScheduledSendEditError> payloadError;
        bool stored = false;
    };
    OutboxRows* outbox = options_.outboxRows;
    // The account open at the call is the one the message is sent from: the row is written
    // only while no other database has been opened since.
    const std::int64_t generation = DataManager::storageGeneration();
    // The files are read on a pool thread, and the row is then queued for the database queue
    // from this thread, so that neither the GUI thread nor a pool thread waits for either.
    const QString senderName = options_.senderName ? options_.senderName() : QString();
    // The lambda owns copies of the draft and the name, because the caller's draft may be gone by
    // the time the pool thread gets to it.
    QFuture<std::expected<AnyMap, ScheduledSendEditError>> read =
        QtConcurrent::run(QThreadPool::globalInstance(),
                          [draft, senderName] { return sendPayload(draft, senderName); });
    // The continuation returns a future of its own, so unwrap() is needed to wait for the write
    // too and not just for the read. It is mutable because the payload is moved into the captured
    // action.
    QFuture<Stored> work =
        thenOn(this, std::move(read),
               [outbox, action,
                generation](std::expected<AnyMap, ScheduledSendEditError> payload) mutable {
                   if (!payload) {
                       return QtFuture::makeReadyFuture(Stored{payload.error(), false});
                   }
                   if (outbox == nullptr) {
                       return QtFuture::makeReadyFuture(Stored{std::nullopt, false});
                   }
                   action.payload = std::move(*payload);
                   // The inline continuation runs on whatever thread completes the insert. It must
                   // therefore stay free of service state; logging and waking wait for the
                   // thenOn() below.
                   return outbox->insertActionInOpen(action, generation)
                       .then(QtFuture::Launch::Sync, [](bool stored) {
                           return Stored{std::nullopt, stored};
                       });
               })
            .unwrap();
    const QString typeText = toText(actionType);
    return thenOn(this, work,
                  [this, id = action.id, typeText](const Stored& outcome) -> SendResult {
                      // Has to come before the test of stored, which is false here as well.
                      // Otherwise an unreadable attachment would be reported as a message that
                      // could not be saved.
                      if (outcome.payloadError) {
                          const QString why = description(*outcome.payloadError);
                          log(QStringLiteral("[MessageService] Aborting ") + typeText +
                              QStringLiteral(" \u2014 ") + why);
                          return std::unexpected(MessageServiceError::sendFailed(why));
                      }
                      if (!outcome.stored) {
                          return std::unexpected(MessageServiceError::sendFailed(
                              QStringLiteral("The message could not be saved to the Outbox.")));
                      }
                      // Woken only now that the row exists. An earlier wake could let the queue
                      // look before there is anything to find.
                      wakeQueue();
                      return id;
                  });
}

// Signs replies on e-mail channels only, and returns other drafts unchanged. Being a reply is
// decided by inReplyTo holding a text, even an empty one; a number there does not count. Call it
// before appendQuotedMessage(), so that the signature stands between the reply and the quote.
MessageDraft MessageService::applySignature(const MessageDraft& draft) const {
    const auto it = draft.metadata.constFind(QStringLiteral("inReplyTo"));
    if (it == draft.metadata.cend() || !it->value().isString()) {
        return draft;
    }
    const std::optional<SendRoute> route = sendRoute(draft.channelId);
    if (!route || route->channel.capability != QLatin1String("email")) {
        return draft;
    }
    // A settings file named in the options is read as INI; without one, the application's default
    // settings are used.
    const std::unique_ptr<QSettings> settings =
        options_.settingsFile.isEmpty()
            ? std::make_unique<QSettings>()
            : std::make_unique<QSettings>(options_.settingsFile, QSettings::IniFormat);
    const std::optional<QString> signature = signatureHTML(route->channel, *settings);
    if (!signature) {
        return draft;
    }
    // Signing can turn a plain body into HTML: "a & b", a line break and "c" become "a &amp;
    // b<br>c<br><br>" plus the signature. The body and isHtml therefore have to be taken over
    // together.
    const corvanta_core::SignedBody signedBody = corvanta_core::append_signature(
        signature->toStdString(), draft.body.toStdString(), draft.isHtml);
    MessageDraft out = draft;
    out.body = QString::fromStdString(signedBody.body);
    out.isHtml = signedBody.is_html;
    return out;
}

// Returns the draft unchanged when nothing is quoted or the channel is not an e-mail one. The
// database is asked only if the quoted message came without its data, and then the future finishes
// later, without holding up the caller.
QFuture<MessageDraft> MessageService::appendQuotedMessage(const MessageDraft& draft) {
    if (!draft.quoting) {
        return QtFuture::makeReadyFuture(draft);
    }
    const std::optional<SendRoute> route = sendRoute(draft.channelId);
    if (!route || route->channel.capability != QLatin1String("email")) {
        return QtFuture::makeReadyFuture(draft);
    }
    // Holds its own copy of the draft, since it may run long after the call returned. The lookup
    // it passes on ignores the id and hands out the row already fetched, so building the quote
    // needs no database access.
    const auto quoted = [draft](const std::optional<Message>& stored) {
        MessageDraft out = draft;
        std::tie(out.body, out.isHtml) = quotedReplyBody(
            draft.body, draft.isHtml, *draft.quoting, [&stored](const QUuid&) { return stored; });
        return out;
    };
    MessageRows* rows = options_.messageRows;
    if (draft.quoting->data || rows == nullptr) {
        return QtFuture::makeReadyFuture(quoted(std::nullopt));
    }
    return thenOn(this, rows->queryMessage(draft.quoting->id), quoted);
}

// Builds a plain reply draft, signs it, quotes the message and sends the result. The checks come
// first, so an empty text, a missing channel or a missing address fails before anything is queued.
QFuture<MessageService::SendResult> MessageService::quickReply(const Message& message,
                                                               const QString& text) {
    const auto failed = [](MessageServiceError e) {
        return QtFuture::makeReadyFuture<SendResult>(std::unexpected(std::move(e)));
    };
    const QString body = text.trimmed();
    if (body.isEmpty()) {
        return failed(MessageServiceError::sendFailed(QStringLiteral("Reply text is empty")));
    }
    if (!message.channelId) {
        return failed(MessageServiceError::noChannel());
    }
    std::vector<std::string> own;
    for (const QString& a : options_.dataManager->ownEmailAddresses()) {
        own.push_back(a.toStdString());
    }
    std::sort(own.begin(), own.end());
    const std::optional<QString> sender = replySenderAddress(message);
    // A named string, because reply_recipients() gets only a view of it; a view of a temporary
    // would dangle. A missing sender is passed as nullopt, not as an empty address.
    const std::string senderUtf8 = sender ? sender->toStdString() : std::string();
    std::vector<std::string> to;
    for (const QString& a : metadataAddresses(message, {QStringLiteral("to")})) {
        to.push_back(a.toStdString());
    }
    const std::vector<std::string> recipients = corvanta_core::reply_recipients(
        sender ? std::optional<std::string_view>(senderUtf8) : std::nullopt, to, own);
    if (recipients.empty()) {
        return failed(MessageServiceError::sendFailed(
            QStringLiteral("The original sender has no reply address")));
    }
    MessageDraft draft;
    draft.channelId = *message.channelId;
    for (const std::string& r : recipients) {
        draft.recipients.push_back(QString::fromStdString(r));
    }
    // The test is exact and minds case: "Re:Lunch" is kept, "RE: Lunch" becomes "Re: RE: Lunch",
    // and a title with a blank before "Re:" gets a second prefix.
    draft.subject = message.title.startsWith(QLatin1String("Re:"))
                        ? message.title
                        : QStringLiteral("Re: ") + message.title;
    draft.body = body;
    draft.isHtml = false;
    // Must be set before applySignature() runs, which looks for inReplyTo in this metadata to
    // recognise a reply.
    draft.metadata = threadingMetadata(ComposeMode::reply, message, true);
    draft.quoting = message;
    QFuture<SendResult> queued =
        thenOn(this, appendQuotedMessage(applySignature(draft)), [this](const MessageDraft& ready) {
            return send(ready, ActionType::send);
        }).unwrap();
    return thenOn(this, std::move(queued), [this, message](const SendResult& result) -> SendResult {
        if (!result) {
            log(QStringLiteral("[MessageService] Quick reply was not queued: ") +
                result.error().description());
            return result;
        }
        // Reached only once the reply is stored, so a message whose reply failed stays unread. One
        // already read is not marked again.
        if (!message.isRead) {
            markRead({message}, true, TriageOrigin::notification);
        }
        return result;
    });
}

// Follows the same path as send(), but answers only yes or no: an unknown route, an unreadable
// attachment, a missing Outbox and a send that no longer waits all give false.
QFuture<bool> MessageService::updateScheduledSend(const QString& id, const MessageDraft& draft) {
    const std::optional<SendRoute> route = sendRoute(draft.channelId);
    if (!route || route->connection.id.isNull()) {
        return QtFuture::makeReadyFuture(false);
    }
    OutboxRows* outbox = options_.outboxRows;
    const QUuid channelId = route->channel.id;
    const QUuid connectionId = route->connection.id;
    // Taken before the files are read, so that opening another account during the read is noticed
    // at the write.
    const std::int64_t generation = DataManager::storageGeneration();
    const QString senderName = options_.senderName ? options_.senderName() : QString();
    QFuture<std::expected<AnyMap, ScheduledSendEditError>> read =
        QtConcurrent::run(QThreadPool::globalInstance(),
                          [draft, senderName] { return sendPayload(draft, senderName); });
    QFuture<bool> work =
        thenOn(this, std::move(read),
               [outbox, id, channelId, connectionId, generation, scheduledFor = draft.scheduledFor](
                   const std::expected<AnyMap, ScheduledSendEditError>& payload) {
                   if (!payload || outbox == nullptr) {
                       return QtFuture::makeReadyFuture(false);
                   }
                   // One conditional write, into the account open at the call only: a send
                   // claimed, released or cancelled since it was opened for editing stays as it
                   // is.
                   return outbox->updateScheduledSendInOpen(id, channelId, connectionId, *payload,
                                                            scheduledFor, generation);
               })
            .unwrap();
    return thenOn(this, work, [this](bool rewritten) {
        // The due time may have moved, so the queue has to look again. A refused edit changed
        // nothing and wakes nobody.
        if (rewritten) {
            wakeQueue();
        }
        return rewritten;
    });
}

}  // namespace corvanta::desktop
