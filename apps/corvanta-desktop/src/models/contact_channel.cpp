#include "models/contact_channel.hpp"

namespace corvanta::desktop {

JsonResult<ContactChannel> readContactChannel(const QJsonValue& v, const JsonCoder& coder,
                                              Instant now) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    ContactChannel link;
    link.id = r->uuid(QStringLiteral("id"));
    link.contactId = r->uuid(QStringLiteral("contactId"));
    link.channelId = r->uuid(QStringLiteral("channelId"));
    link.externalId = r->text(QStringLiteral("externalId"));
    link.externalEtag = r->optText(QStringLiteral("externalEtag"));
    link.isPrimary = r->optBool(QStringLiteral("isPrimary")).value_or(false);
    link.lastSyncedAt = r->optInstant(QStringLiteral("lastSyncedAt"));
    link.createdAt = r->optInstant(QStringLiteral("createdAt")).value_or(now);
    link.updatedAt = r->optInstant(QStringLiteral("updatedAt")).value_or(now);
    link.status = r->optText(QStringLiteral("status")).value_or(QStringLiteral("active"));
    return r->finish(std::move(link));
}

QJsonObject writeContactChannel(const ContactChannel& link, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), link.id);
    w.put(QStringLiteral("contactId"), link.contactId);
    w.put(QStringLiteral("channelId"), link.channelId);
    w.put(QStringLiteral("externalId"), link.externalId);
    w.put(QStringLiteral("externalEtag"), link.externalEtag);
    w.put(QStringLiteral("isPrimary"), link.isPrimary);
    w.put(QStringLiteral("lastSyncedAt"), link.lastSyncedAt);
    w.put(QStringLiteral("createdAt"), link.createdAt);
    w.put(QStringLiteral("updatedAt"), link.updatedAt);
    w.put(QStringLiteral("status"), link.status);
    return w.take();
}

}  // namespace corvanta::desktop
