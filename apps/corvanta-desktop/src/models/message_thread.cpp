/*
 * Derives what a conversation shows from whatever part of it is at hand: the loaded messages, a
 * summary message or the stored row. The readers share one helper that picks the latest loaded
 * message, so title, preview and time come from the same message while messages are loaded. The
 * summary message is read in latestMessage alone, and so reaches isDone, while the other readers
 * go straight from the messages to the row. These readers change nothing, so they may be called in
 * any order.
 */
#include "models/message_thread.hpp"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <corvanta/message_keys.hpp>
#include <corvanta/text_keys.hpp>
#include <string>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

// The first message with the latest timestamp; null when there are none.
const Message* newest(const QList<Message>& messages) {
    // Points into the caller's list, so it is valid only until that list is changed or destroyed.
    const Message* kept = nullptr;
    for (const Message& m : messages) {
        if (kept == nullptr || m.timestamp > kept->timestamp) {
            kept = &m;
        }
    }
    return kept;
}

QString displayName(const QString& raw) {
    return QString::fromStdString(corvanta_core::extract_name(raw.toStdString()));
}

Message fromRow(const Thread& row, Instant now) {
    Message m;
    m.id = row.id;
    m.channelId = row.channelId;
    m.key = row.key;
    m.threadId = row.externalId;
    // The list may be absent or present but empty; first() needs at least one element, so both are
    // ruled out and the sender then stays unset.
    if (row.participants && !row.participants->isEmpty()) {
        m.sender = row.participants->first();
    }
    m.title = row.subject;
    m.preview = row.preview.value_or(QString());
    m.type = Message::MessageType::email;
    m.priority = Message::Priority::normal;
    m.status = Message::Status::pending;
    m.isRead = row.isAllRead;
    m.isFavorited = row.hasFavorited;
    m.timestamp = row.latestMessageAt;
    m.createdAt = row.createdAt;
    m.persistedUpdatedAt = now;
    m.channel = row.channel;
    m.connection = row.connection;
    m.source = row.source;
    return m;
}

Message placeholder(Instant now) {
    Message m;
    m.id = QUuid::createUuid();
    m.type = Message::MessageType::notification;
    m.priority = Message::Priority::normal;
    m.status = Message::Status::pending;
    m.isRead = true;
    m.isFavorited = false;
    m.timestamp = MessageThread::kDistantPast;
    m.createdAt = MessageThread::kDistantPast;
    m.persistedUpdatedAt = now;
    return m;
}

}  // namespace

MessageThread MessageThread::fromSingleMessage(const Message& message) {
    MessageThread t;
    t.id = message.threadId ? *message.threadId : uuidUpper(message.id);
    // An empty thread id is kept as `id` above but cannot name a conversation, so it goes on to
    // the key.
    if (message.threadId && !message.threadId->isEmpty()) {
        t.conversationExternalId = *message.threadId;
    } else {
        // A key "c1:t9" yields "t9"; "c1:" and "c1" yield nothing, and the message's own id in
        // lower case is used.
        std::optional<std::string> key;
        if (message.key) {
            key = message.key->toStdString();
        }
        const std::optional<std::string> recovered = corvanta_core::recover_external_id(key);
        t.conversationExternalId =
            recovered ? QString::fromStdString(*recovered) : uuidLower(message.id);
    }
    t.messages = {message};
    t.loadState = message.threadId ? LoadState::summary : LoadState::complete;
    return t;
}

Message MessageThread::latestMessage(Instant now) const {
    if (const Message* m = newest(messages)) {
        return *m;
    }
    if (summaryMessage) {
        return *summaryMessage;
    }
    if (threadRow) {
        return fromRow(*threadRow, now);
    }
    return placeholder(now);
}

bool MessageThread::isDone(Instant now) const {
    if (latestMessage(now).status != Message::Status::archived) {
        return false;
    }
    if (messages.isEmpty()) {
        // An archived status can only come from the summary message here, since messages made from
        // a row or as a placeholder are pending.
        return !threadRow;
    }
    return std::ranges::none_of(
        messages, [](const Message& m) { return m.status == Message::Status::pending; });
}

QString MessageThread::subject() const {
    if (const Message* m = newest(messages)) {
        return m->title;
    }
    return threadRow ? threadRow->subject : QString();
}

QString MessageThread::preview() const {
    if (const Message* m = newest(messages)) {
        return m->preview;
    }
    return threadRow ? threadRow->preview.value_or(QString()) : QString();
}

std::optional<QUuid> MessageThread::channelId() const {
    // A row without a channel does not end the search; the newest message is asked next.
    if (threadRow && threadRow->channelId) {
        return threadRow->channelId;
    }
    if (const Message* m = newest(messages)) {
        return m->channelId;
    }
    return std::nullopt;
}

Instant MessageThread::latestTimestamp() const {
    if (const Message* m = newest(messages)) {
        return m->timestamp;
    }
    return threadRow ? threadRow->latestMessageAt : kDistantPast;
}

QString MessageThread::participantNames() const {
    QStringList names;
    // Loaded messages without any sender give an empty text; the row's participants are not used
    // instead.
    if (!messages.isEmpty()) {
        for (const Message& m : messages) {
            if (m.sender) {
                names << displayName(*m.sender);
            }
        }
    } else if (threadRow && threadRow->participants) {
        for (const QString& p : *threadRow->participants) {
            names << displayName(p);
        }
    }
    // Compares shown names, not addresses, so two people with the same name appear once.
    names.removeDuplicates();  // keeps the first of each
    return names.join(QStringLiteral(", "));
}

}  // namespace corvanta::desktop
