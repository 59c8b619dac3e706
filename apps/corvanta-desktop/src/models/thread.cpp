#include "models/thread.hpp"

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

constexpr raw::RawTable<ObligationStatus, 3> kObligations{{
    {ObligationStatus::needsReply, "needs_reply"},
    {ObligationStatus::awaitingThem, "awaiting_them"},
    {ObligationStatus::none, "none"},
}};

}  // namespace

QString toText(ObligationStatus v) {
    return raw::rawOf(kObligations, v);
}
std::optional<ObligationStatus> obligationStatusFromText(const QString& text) {
    return raw::fromRaw(kObligations, text);
}

JsonResult<Thread> readThread(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    Thread t;
    t.id = r->uuid(QStringLiteral("id"));
    t.channelId = r->optUuid(QStringLiteral("channelId"));
    t.sourceId = r->optUuid(QStringLiteral("sourceId"));
    t.externalId = r->optText(QStringLiteral("externalId"));
    t.key = r->optText(QStringLiteral("key"));
    t.subject = r->text(QStringLiteral("subject"));
    t.preview = r->optText(QStringLiteral("preview"));
    t.participants = r->optional(QStringLiteral("participants"), raw::readTextList);
    t.messageCount = r->integer(QStringLiteral("messageCount"));
    t.isAllRead = r->boolean(QStringLiteral("isAllRead"));
    t.hasFavorited = r->boolean(QStringLiteral("hasFavorited"));
    t.latestMessageAt = r->instant(QStringLiteral("latestMessageAt"));
    t.firstMessageAt = r->instant(QStringLiteral("firstMessageAt"));
    t.createdAt = r->instant(QStringLiteral("createdAt"));
    t.updatedAt = r->instant(QStringLiteral("updatedAt"));
    t.obligationStatus =
        r->required(QStringLiteral("obligationStatus"), raw::enumReader(kObligations));
    t.priority =
        r->required(QStringLiteral("priority"), raw::parsedReader(messagePriorityFromText));
    return r->finish(std::move(t));
}

QJsonObject writeThread(const Thread& t, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), t.id);
    w.put(QStringLiteral("channelId"), t.channelId);
    w.put(QStringLiteral("sourceId"), t.sourceId);
    w.put(QStringLiteral("externalId"), t.externalId);
    w.put(QStringLiteral("key"), t.key);
    w.put(QStringLiteral("subject"), t.subject);
    w.put(QStringLiteral("preview"), t.preview);
    if (t.participants) {
        w.put(QStringLiteral("participants"), QJsonValue(raw::writeTextList(*t.participants)));
    }
    w.put(QStringLiteral("messageCount"), t.messageCount);
    w.put(QStringLiteral("isAllRead"), t.isAllRead);
    w.put(QStringLiteral("hasFavorited"), t.hasFavorited);
    w.put(QStringLiteral("latestMessageAt"), t.latestMessageAt);
    w.put(QStringLiteral("firstMessageAt"), t.firstMessageAt);
    w.put(QStringLiteral("createdAt"), t.createdAt);
    w.put(QStringLiteral("updatedAt"), t.updatedAt);
    w.put(QStringLiteral("obligationStatus"), toText(t.obligationStatus));
    w.put(QStringLiteral("priority"), toText(t.priority));
    return w.take();
}

}  // namespace corvanta::desktop
