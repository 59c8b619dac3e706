/*
 * Converts a compose draft to its stored form, that form to and from JSON, and the stored form to
 * a draft message row. The row carries the whole JSON in its data, while its title, preview and
 * times are derived copies. Writing and reading are a pair: the writer puts out each key the
 * reader insists on, even when the value is empty, and leaves out only the three threading values.
 * Reading is strict, and its errors are returned as text for the caller to log.
 */
#include "compose/persisted_draft.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTextBoundaryFinder>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

constexpr qsizetype kPreviewCharacters = 500;

// The value as text, or nothing when the key is missing or holds another type. A number such as 42
// is dropped, not turned into "42".
std::optional<QString> metadataText(const AnyMap& metadata, const QString& key) {
    const auto it = metadata.constFind(key);
    if (it == metadata.constEnd()) {
        return std::nullopt;
    }
    const QJsonValue value = it->toJson();
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

// An empty list gives an empty array, not a missing key; readTexts refuses a missing one.
QJsonArray textArray(const QStringList& list) {
    QJsonArray out;
    for (const QString& s : list) {
        out.append(s);
    }
    return out;
}

// One element that is not text fails the whole list, so no recipient is lost unnoticed. A missing
// key fails too, because its value is undefined and not an array. The error is the key's name.
std::expected<QStringList, QString> readTexts(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isArray()) {
        return std::unexpected(key);
    }
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString()) {
            return std::unexpected(key);
        }
        out.append(e.toString());
    }
    return out;
}

std::expected<QString, QString> readText(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) {
        return std::unexpected(key);
    }
    return v.toString();
}

// Three outcomes: missing or null gives an empty optional, text gives its value, and any other
// type is an error. The outer expected says whether the key was readable, the inner optional
// whether it was set.
std::expected<std::optional<QString>, QString> readOptionalText(const QJsonObject& o,
                                                                const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::optional<QString>();
    }
    if (!v.isString()) {
        return std::unexpected(key);
    }
    return std::optional<QString>(v.toString());
}

std::expected<QUuid, QString> readUuid(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) {
        return std::unexpected(key);
    }
    // Text that does not parse as a UUID fails just like a missing key.
    const auto id = parseUuid(QStringView(v.toString()));
    if (!id) {
        return std::unexpected(key);
    }
    return *id;
}

// The first `count` user-perceived characters of `text`, or all of it.
QString leadingCharacters(const QString& text, qsizetype count) {
    // Steps over whole graphemes, so a letter is not parted from its combining accent. With 501
    // times "e" plus an accent and a count of 500, the finder stops at code unit 1000 and the
    // first 1000 units are returned.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < count) {
        // A negative result means the text ended before `count` was reached; an empty text ends up
        // here at once.
        if (finder.toNextBoundary() < 0) {
            return text;
        }
        ++seen;
    }
    return text.left(finder.position());
}

}  // namespace

// Keeps less than the compose draft holds: attachments are reduced to their URLs, only three
// metadata keys are taken, and scheduledFor is not carried over. A new field must be added here,
// in toJson and in persistedDraftFromJson to survive a save.
PersistedDraft persistedDraft(const MessageDraft& draft, const QString& channelName,
                              const QUuid& id, Instant now) {
    PersistedDraft p;
    p.id = id;
    p.channelId = draft.channelId;
    p.channelName = channelName;
    p.recipients = draft.recipients;
    p.ccRecipients = draft.ccRecipients;
    p.bccRecipients = draft.bccRecipients;
    p.subject = draft.subject;
    p.body = draft.body;
    p.isHtml = draft.isHtml;
    for (const MessageAttachment& a : draft.attachments) {
        p.attachmentURLs.append(a.url);
    }
    p.threadId = metadataText(draft.metadata, QStringLiteral("threadId"));
    p.inReplyTo = metadataText(draft.metadata, QStringLiteral("inReplyTo"));
    p.references = metadataText(draft.metadata, QStringLiteral("references"));
    p.updatedAt = now;
    return p;
}

QJsonObject toJson(const PersistedDraft& d) {
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidUpper(d.id));
    o.insert(QStringLiteral("channelId"), uuidUpper(d.channelId));
    o.insert(QStringLiteral("channelName"), d.channelName);
    o.insert(QStringLiteral("recipients"), textArray(d.recipients));
    o.insert(QStringLiteral("ccRecipients"), textArray(d.ccRecipients));
    o.insert(QStringLiteral("bccRecipients"), textArray(d.bccRecipients));
    o.insert(QStringLiteral("subject"), d.subject);
    o.insert(QStringLiteral("body"), d.body);
    o.insert(QStringLiteral("isHtml"), d.isHtml);
    QJsonArray urls;
    for (const QUrl& u : d.attachmentURLs) {
        urls.append(u.toString(QUrl::FullyEncoded));
    }
    o.insert(QStringLiteral("attachmentURLs"), urls);
    // Unset threading values are left out instead of written as null; the reader takes both as
    // absent.
    if (d.threadId) {
        o.insert(QStringLiteral("threadId"), *d.threadId);
    }
    if (d.inReplyTo) {
        o.insert(QStringLiteral("inReplyTo"), *d.inReplyTo);
    }
    if (d.references) {
        o.insert(QStringLiteral("references"), *d.references);
    }
    // Seconds since 2001, the same base the reader uses; changing one side alone would shift the
    // date of stored drafts.
    o.insert(QStringLiteral("updatedAt"), d.updatedAt.secondsSince2001());
    return o;
}

// Needs all keys except the three threading ones and ignores keys it does not know. The fields are
// read first and judged together afterwards, so with several bad keys the error names the first
// one in the order of the table.
std::expected<PersistedDraft, QString> persistedDraftFromJson(const QJsonObject& o) {
    PersistedDraft d;
    auto id = readUuid(o, QStringLiteral("id"));
    auto channelId = readUuid(o, QStringLiteral("channelId"));
    auto channelName = readText(o, QStringLiteral("channelName"));
    auto to = readTexts(o, QStringLiteral("recipients"));
    auto cc = readTexts(o, QStringLiteral("ccRecipients"));
    auto bcc = readTexts(o, QStringLiteral("bccRecipients"));
    auto subject = readText(o, QStringLiteral("subject"));
    auto body = readText(o, QStringLiteral("body"));
    auto urls = readTexts(o, QStringLiteral("attachmentURLs"));
    auto threadId = readOptionalText(o, QStringLiteral("threadId"));
    auto inReplyTo = readOptionalText(o, QStringLiteral("inReplyTo"));
    auto references = readOptionalText(o, QStringLiteral("references"));
    // clang-format off
    const std::pair<bool, const char*> checks[] = {
        {id.has_value(), "id"}, {channelId.has_value(), "channelId"}, {channelName.has_value(), "channelName"},
        {to.has_value(), "recipients"}, {cc.has_value(), "ccRecipients"},
        {bcc.has_value(), "bccRecipients"}, {subject.has_value(), "subject"},
        {body.has_value(), "body"}, {urls.has_value(), "attachmentURLs"},
        {threadId.has_value(), "threadId"}, {inReplyTo.has_value(), "inReplyTo"},
        {references.has_value(), "references"},
    };
    // clang-format on
    for (const auto& [ok, key] : checks) {
        if (!ok) {
            return std::unexpected(
                QStringLiteral("missing or invalid \"%1\"").arg(QLatin1String(key)));
        }
    }
    const QJsonValue html = o.value(QStringLiteral("isHtml"));
    // Only a JSON boolean will do; 0, 1 or "true" are refused.
    if (!html.isBool()) {
        return std::unexpected(QStringLiteral("missing or invalid \"isHtml\""));
    }
    const QJsonValue updated = o.value(QStringLiteral("updatedAt"));
    if (!updated.isDouble()) {
        return std::unexpected(QStringLiteral("missing or invalid \"updatedAt\""));
    }
    // The values may be dereferenced from here on, since the table above has checked each of them.
    d.id = *id;
    d.channelId = *channelId;
    d.channelName = *channelName;
    d.recipients = *to;
    d.ccRecipients = *cc;
    d.bccRecipients = *bcc;
    d.subject = *subject;
    d.body = *body;
    d.isHtml = html.toBool();
    for (const QString& u : *urls) {
        const QUrl url(u, QUrl::StrictMode);
        // A URL without a scheme, such as "report.pdf", is relative and fails the whole draft.
        if (!url.isValid() || url.isRelative()) {
            return std::unexpected(QStringLiteral("missing or invalid \"attachmentURLs\""));
        }
        d.attachmentURLs.append(url);
    }
    d.threadId = *threadId;
    d.inReplyTo = *inReplyTo;
    d.references = *references;
    d.updatedAt = Instant::fromSecondsSince2001(updated.toDouble());
    return d;
}

// Returns every draft or none: the first bad element ends the read with its index, counted from 0,
// and the reason, as in: element 0: missing or invalid "updatedAt". An empty array is valid and
// gives an empty list, while empty bytes are a parse error.
std::expected<QList<PersistedDraft>, QString> persistedDraftsFromJson(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::unexpected(error.errorString());
    }
    if (!doc.isArray()) {
        return std::unexpected(QStringLiteral("not an array of drafts"));
    }
    QList<PersistedDraft> out;
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject()) {
            return std::unexpected(QStringLiteral("element %1 is not an object").arg(i));
        }
        auto draft = persistedDraftFromJson(array.at(i).toObject());
        if (!draft) {
            return std::unexpected(QStringLiteral("element %1: %2").arg(i).arg(draft.error()));
        }
        out.append(std::move(*draft));
    }
    return out;
}

QByteArray persistedDraftsToJson(const QList<PersistedDraft>& drafts) {
    QJsonArray array;
    for (const PersistedDraft& d : drafts) {
        array.append(toJson(d));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The id is lower case here but upper case in the JSON, so the two can't be compared as plain
// text.
QString localDraftKey(const QUuid& id) {
    return QStringLiteral("local-draft:") + uuidLower(id);
}

// The key and id depend on the draft's id alone, so saving a draft again addresses the same row.
Message localDraftMessage(const PersistedDraft& draft, Instant persistedAt) {
    Message m;
    m.id = draft.id;
    m.channelId = draft.channelId;
    m.key = localDraftKey(draft.id);
    m.threadId = draft.threadId;
    m.title = draft.subject;
    // Only the preview is cut; the full body stays in the JSON below.
    m.preview = leadingCharacters(draft.body, kPreviewCharacters);
    m.data = QString::fromUtf8(QJsonDocument(toJson(draft)).toJson(QJsonDocument::Compact));
    m.type = Message::MessageType::email;
    m.priority = Message::Priority::normal;
    m.status = Message::Status::draft;
    m.isRead = true;
    m.isFavorited = false;
    // Both times come from the draft itself, so a migrated draft keeps its old date. Only
    // persistedUpdatedAt tells when the row was written.
    m.timestamp = draft.updatedAt;
    m.createdAt = draft.updatedAt;
    m.persistedUpdatedAt = persistedAt;
    return m;
}

}  // namespace corvanta::desktop
