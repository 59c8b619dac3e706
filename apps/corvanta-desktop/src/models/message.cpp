/*
 * Converts messages and their attachments to and from JSON and derives a message's modification
 * time. Three tables pair enumerators with their JSON text and serve both directions, so reading
 * and writing cannot drift apart. The readers open a JsonReader, pull out one field after another
 * and let finish decide between a value and an error; the writers put the same keys through a
 * JsonWriter. The coder is handed down to the attachments too, and it sets the date form, so a
 * message has to be read with the form it was written in.
 */
#include "models/message.hpp"

#include <algorithm>

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

using raw::enumReader;
using raw::fromRaw;
using raw::rawOf;
using raw::RawTable;
using raw::with;
using raw::writeList;

// The size in the type matches the number of rows, so a new enumerator needs both a row and a
// larger count. Changing a spelling changes what is written and also what is still accepted when
// reading.
constexpr RawTable<Message::MessageType, 5> kMessageTypes{{
    {Message::MessageType::email, "email"},
    {Message::MessageType::message, "message"},
    {Message::MessageType::notification, "notification"},
    {Message::MessageType::task, "task"},
    {Message::MessageType::reminder, "reminder"},
}};
constexpr RawTable<Message::Priority, 3> kMessagePriorities{{
    {Message::Priority::high, "high"},
    {Message::Priority::normal, "normal"},
    {Message::Priority::low, "low"},
}};
// Status is a required field, so text outside these four rows, such as "sent", makes readMessage
// fail as a whole.
constexpr RawTable<Message::Status, 4> kMessageStatuses{{
    {Message::Status::draft, "draft"},
    {Message::Status::pending, "pending"},
    {Message::Status::archived, "archived"},
    {Message::Status::deleted, "deleted"},
}};

}  // namespace

QString toText(Message::MessageType v) {
    return rawOf(kMessageTypes, v);
}
QString toText(Message::Priority v) {
    return rawOf(kMessagePriorities, v);
}
QString toText(Message::Status v) {
    return rawOf(kMessageStatuses, v);
}
std::optional<Message::MessageType> messageTypeFromText(const QString& text) {
    return fromRaw(kMessageTypes, text);
}
std::optional<Message::Priority> messagePriorityFromText(const QString& text) {
    return fromRaw(kMessagePriorities, text);
}
std::optional<Message::Status> messageStatusFromText(const QString& text) {
    return fromRaw(kMessageStatuses, text);
}

Instant Message::updatedAt() const {
    // A stored time wins even when it is earlier than the others: with a creation time of 100, a
    // timestamp of 200, a snooze end of 500 and a stored time of 50, the result is 50.
    if (persistedUpdatedAt) {
        return *persistedUpdatedAt;
    }
    Instant latest = std::max(createdAt, timestamp);
    // The snooze end can only raise the result. With 100 and 200 above, a snooze end of 500 gives
    // 500, while one of 150 leaves 200.
    if (snoozedUntil) {
        latest = std::max(latest, *snoozedUntil);
    }
    return latest;
}

JsonResult<MessageFileAttachment> readMessageFileAttachment(const QJsonValue& v,
                                                            const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    // Without an opened reader there is nothing to read fields from, so the error is passed on
    // before any field is touched.
    if (!r) {
        return std::unexpected(r.error());
    }
    MessageFileAttachment a;
    // The field calls return plain values, not results. A missing or mistyped field therefore does
    // not stop the sequence here; it surfaces in finish.
    a.id = r->text(QStringLiteral("id"));
    a.filename = r->text(QStringLiteral("filename"));
    // A missing or null size reads as no value, but a present one has to be whole: 1.5 fails the
    // attachment.
    a.size = r->optInteger(QStringLiteral("size"));
    a.mimeType = r->text(QStringLiteral("mime_type"));
    a.contentId = r->optText(QStringLiteral("content_id"));
    // Required in the JSON although the struct defaults it to false; an attachment without this
    // key is rejected.
    a.isInline = r->boolean(QStringLiteral("inline"));
    return r->finish(std::move(a));
}

QJsonObject writeMessageFileAttachment(const MessageFileAttachment& a, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), a.id);
    w.put(QStringLiteral("filename"), a.filename);
    // An absent size or content id leaves its key out, so an attachment with neither is written
    // with four keys.
    w.put(QStringLiteral("size"), a.size);
    w.put(QStringLiteral("mime_type"), a.mimeType);
    w.put(QStringLiteral("content_id"), a.contentId);
    w.put(QStringLiteral("inline"), a.isInline);
    return w.take();
}

JsonResult<Message> readMessage(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    // Binds the coder, so that the attachment list can be read by a function of the JSON value
    // alone. The coder is captured by reference, which holds because the lambda is used only
    // within this call. One unreadable attachment fails the whole message.
    const auto attachments = [&coder](const QJsonValue& x) {
        return readArray<MessageFileAttachment>(x, with(coder, readMessageFileAttachment));
    };
    Message m;
    m.id = r->uuid(QStringLiteral("id"));
    m.channelId = r->optUuid(QStringLiteral("channelId"));
    m.key = r->optText(QStringLiteral("key"));
    m.threadId = r->optText(QStringLiteral("threadId"));
    m.sender = r->optText(QStringLiteral("sender"));
    m.title = r->text(QStringLiteral("title"));
    m.preview = r->text(QStringLiteral("preview"));
    m.data = r->optText(QStringLiteral("data"));
    m.metadata = r->optional(QStringLiteral("metadata"), readAnyMap);
    // The struct's default type, priority and status do not stand in for bad input: a missing key,
    // a null or an unknown text in any of these three is an error.
    m.type = r->required(QStringLiteral("type"), enumReader(kMessageTypes));
    m.priority = r->required(QStringLiteral("priority"), enumReader(kMessagePriorities));
    m.status = r->required(QStringLiteral("status"), enumReader(kMessageStatuses));
    m.attachments = r->optional(QStringLiteral("attachments"), attachments);
    m.isRead = r->boolean(QStringLiteral("isRead"));
    m.isFavorited = r->boolean(QStringLiteral("isFavorited"));
    m.timestamp = r->instant(QStringLiteral("timestamp"));
    m.createdAt = r->instant(QStringLiteral("createdAt"));
    m.sourceId = r->optUuid(QStringLiteral("sourceId"));
    m.persistedUpdatedAt = r->optInstant(QStringLiteral("updatedAt"));
    m.snoozedUntil = r->optInstant(QStringLiteral("snoozedUntil"));
    m.universalReference = r->optText(QStringLiteral("universalReference"));
    return r->finish(std::move(m));
}

QJsonObject writeMessage(const Message& m, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), m.id);
    w.put(QStringLiteral("channelId"), m.channelId);
    w.put(QStringLiteral("key"), m.key);
    w.put(QStringLiteral("threadId"), m.threadId);
    w.put(QStringLiteral("sender"), m.sender);
    w.put(QStringLiteral("title"), m.title);
    w.put(QStringLiteral("preview"), m.preview);
    w.put(QStringLiteral("data"), m.data);
    // writeAnyMap takes the map itself, so the optional is unwrapped here; without metadata the
    // key is left out.
    if (m.metadata) {
        w.put(QStringLiteral("metadata"), writeAnyMap(*m.metadata));
    }
    w.put(QStringLiteral("type"), toText(m.type));
    w.put(QStringLiteral("priority"), toText(m.priority));
    w.put(QStringLiteral("status"), toText(m.status));
    // Keeps absent and empty apart: no list writes no key, while an empty list writes an empty
    // array and reads back as an empty list.
    if (m.attachments) {
        w.put(QStringLiteral("attachments"),
              writeList(*m.attachments, coder, writeMessageFileAttachment));
    }
    w.put(QStringLiteral("isRead"), m.isRead);
    w.put(QStringLiteral("isFavorited"), m.isFavorited);
    w.put(QStringLiteral("timestamp"), m.timestamp);
    w.put(QStringLiteral("createdAt"), m.createdAt);
    w.put(QStringLiteral("sourceId"), m.sourceId);
    // Writes the stored field, not the result of updatedAt(). Otherwise a derived time would come
    // back as a stored one and hide later changes to the snooze end.
    w.put(QStringLiteral("updatedAt"), m.persistedUpdatedAt);
    w.put(QStringLiteral("snoozedUntil"), m.snoozedUntil);
    w.put(QStringLiteral("universalReference"), m.universalReference);
    return w.take();
}

}  // namespace corvanta::desktop
