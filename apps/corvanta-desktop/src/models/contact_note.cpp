#include "models/contact_note.hpp"

#include "models/raw_values.hpp"

namespace corvanta::desktop {

size_t qHash(const ContactNote& n, size_t seed) {
    raw::FieldHasher h{seed};
    h.add(n.id);
    h.add(n.contactId);
    h.add(n.userId);
    h.add(n.title);
    h.add(n.content);
    h.add(n.noteType);
    h.add(n.tags);
    h.add(n.attachments);
    h.add(n.isPinned);
    h.add(n.reminderDate);
    h.add(n.createdAt);
    h.add(n.updatedAt);
    h.add(n.status);
    return h.seed;
}

JsonResult<ContactNote> readContactNote(const QJsonValue& v, const JsonCoder& coder, Instant now) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    ContactNote n;
    n.id = r->uuid(QStringLiteral("id"));
    n.contactId = r->uuid(QStringLiteral("contactId"));
    n.userId = r->uuid(QStringLiteral("userId"));
    n.title = r->optText(QStringLiteral("title"));
    n.content = r->text(QStringLiteral("content"));
    n.noteType = r->optText(QStringLiteral("noteType"));
    n.tags = r->optional(QStringLiteral("tags"), raw::readTextList).value_or(QList<QString>{});
    n.attachments =
        r->optional(QStringLiteral("attachments"), raw::readTextList).value_or(QList<QString>{});
    n.isPinned = r->optBool(QStringLiteral("isPinned")).value_or(false);
    n.reminderDate = r->optInstant(QStringLiteral("reminderDate"));
    n.createdAt = r->optInstant(QStringLiteral("createdAt")).value_or(now);
    n.updatedAt = r->optInstant(QStringLiteral("updatedAt")).value_or(now);
    n.status = r->optText(QStringLiteral("status")).value_or(QStringLiteral("active"));
    return r->finish(std::move(n));
}

QJsonObject writeContactNote(const ContactNote& n, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), n.id);
    w.put(QStringLiteral("contactId"), n.contactId);
    w.put(QStringLiteral("userId"), n.userId);
    w.put(QStringLiteral("title"), n.title);
    w.put(QStringLiteral("content"), n.content);
    w.put(QStringLiteral("noteType"), n.noteType);
    w.put(QStringLiteral("tags"), QJsonValue(raw::writeTextList(n.tags)));
    w.put(QStringLiteral("attachments"), QJsonValue(raw::writeTextList(n.attachments)));
    w.put(QStringLiteral("isPinned"), n.isPinned);
    w.put(QStringLiteral("reminderDate"), n.reminderDate);
    w.put(QStringLiteral("createdAt"), n.createdAt);
    w.put(QStringLiteral("updatedAt"), n.updatedAt);
    w.put(QStringLiteral("status"), n.status);
    return w.take();
}

}  // namespace corvanta::desktop
