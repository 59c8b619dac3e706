#include "models/message_group.hpp"

#include <QJsonArray>

#include "models/raw_values.hpp"

namespace corvanta::desktop {

MessageGroup MessageGroup::create(QUuid id, std::optional<QUuid> sourceId, QString title,
                                  Instant createdAt, std::optional<Instant> persistedUpdatedAt,
                                  QList<QUuid> messageIds, std::optional<QList<Message>> messages,
                                  Instant now) {
    return MessageGroup{id,
                        sourceId,
                        std::move(title),
                        createdAt,
                        persistedUpdatedAt.value_or(now),
                        std::move(messageIds),
                        std::move(messages)};
}

JsonResult<MessageGroup> readMessageGroup(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    MessageGroup g;
    g.id = r->uuid(QStringLiteral("id"));
    g.sourceId = r->optUuid(QStringLiteral("sourceId"));
    g.title = r->text(QStringLiteral("title"));
    g.createdAt = r->instant(QStringLiteral("createdAt"));
    g.persistedUpdatedAt = r->optInstant(QStringLiteral("updatedAt"));
    g.messageIds = r->required(QStringLiteral("messageIds"), [](const QJsonValue& ids) {
        return readArray<QUuid>(ids, readUuid);
    });
    g.messages = r->optional(QStringLiteral("messages"), [&coder](const QJsonValue& list) {
        return readArray<Message>(list, raw::with(coder, readMessage));
    });
    return r->finish(std::move(g));
}

QJsonObject writeMessageGroup(const MessageGroup& g, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), g.id);
    w.put(QStringLiteral("sourceId"), g.sourceId);
    w.put(QStringLiteral("title"), g.title);
    w.put(QStringLiteral("createdAt"), g.createdAt);
    w.put(QStringLiteral("updatedAt"), g.persistedUpdatedAt);
    QJsonArray ids;
    for (const QUuid& id : g.messageIds) {
        ids.append(writeUuid(id));
    }
    w.put(QStringLiteral("messageIds"), QJsonValue(ids));
    if (g.messages) {
        w.put(QStringLiteral("messages"),
              QJsonValue(raw::writeList(*g.messages, coder, writeMessage)));
    }
    return w.take();
}

}  // namespace corvanta::desktop
