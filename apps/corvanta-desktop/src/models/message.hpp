#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"
#include "models/shared_optional.hpp"

namespace corvanta::desktop {

// One attachment of a message. Travels as {"id", "filename", "size", "mime_type",
// "content_id", "inline"}.
struct MessageFileAttachment {
    QString id;
    QString filename;
    QString mimeType;
    std::optional<qint64> size;
    std::optional<QString> contentId;
    bool isInline = false;

    friend bool operator==(const MessageFileAttachment&, const MessageFileAttachment&) = default;
};

// One message of any channel: mail, chat, notification, or a task or reminder item.
struct Message {
    enum class MessageType { email, message, notification, task, reminder };
    enum class Priority { high, normal, low };
    enum class Status { draft, pending, archived, deleted };

    QUuid id;
    std::optional<QUuid> channelId;
    std::optional<QString> key;
    std::optional<QString> threadId;
    std::optional<QString> sender;
    QString title;
    QString preview;
    std::optional<QString> data;
    std::optional<AnyMap> metadata;
    // Absent: never recorded; empty: inspected and none found.
    std::optional<QList<MessageFileAttachment>> attachments;
    MessageType type = MessageType::email;
    Priority priority = Priority::normal;
    Status status = Status::pending;
    bool isRead = false;
    bool isFavorited = false;
    Instant timestamp;
    Instant createdAt;
    std::optional<Instant> persistedUpdatedAt;
    std::optional<QUuid> sourceId;
    std::optional<Instant> snoozedUntil;
    std::optional<QString> universalReference;
    // Attached by the data layer after loading; never part of the JSON form.
    SharedOptional<Channel> channel;
    SharedOptional<Connection> connection;
    SharedOptional<Source> source;

    // The stored modification time when present; else the latest of the creation time, the
    // message's own time and the snooze end.
    [[nodiscard]] Instant updatedAt() const;

    friend bool operator==(const Message&, const Message&) = default;
};

QString toText(Message::MessageType v);
QString toText(Message::Priority v);
QString toText(Message::Status v);
// Exact, case-sensitive raw values; any other text is no value.
std::optional<Message::MessageType> messageTypeFromText(const QString& text);
std::optional<Message::Priority> messagePriorityFromText(const QString& text);
std::optional<Message::Status> messageStatusFromText(const QString& text);

JsonResult<MessageFileAttachment> readMessageFileAttachment(const QJsonValue& v,
                                                            const JsonCoder& coder);
QJsonObject writeMessageFileAttachment(const MessageFileAttachment& a, const JsonCoder& coder);
// `persistedUpdatedAt` travels as "updatedAt"; the attached channel, connection and source
// are neither written nor read.
JsonResult<Message> readMessage(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeMessage(const Message& m, const JsonCoder& coder);

}  // namespace corvanta::desktop
