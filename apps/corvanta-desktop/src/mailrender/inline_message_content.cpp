/*
 * Message data travels through these functions as JSON text: it is decoded to a body object, one
 * field is rewritten, and the object is encoded again. A caller first asks which image attachments
 * the HTML names, then embeds those by content id and can append the remaining ones as figures.
 * Both rewriting functions return nothing when they have no change to make, so the caller keeps
 * the data it had. A data URI reaches the markup only after passing the same form check.
 */
#include "mailrender/inline_message_content.hpp"

#include <re2/re2.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "mailrender/email_display_content.hpp"
#include "models/display/bidi_text.hpp"
#include "models/strict_base64.hpp"

namespace corvanta::desktop::InlineMessageContent {

namespace {

std::optional<QString> encode(const QJsonObject& body) {
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    if (json.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromUtf8(json);
}

// Both fields must be strings; "TEXT/HTML" and "html" both count, since the type is lowered and
// searched for "html".
bool isHtmlContent(const QJsonObject& body) {
    const QJsonValue kind = body.value(QLatin1String("contentType"));
    return body.value(QLatin1String("content")).isString() && kind.isString() &&
           kind.toString().toLower().contains(QLatin1String("html"));
}

QString insertBeforeLastBodyClose(const QString& html, const QString& figures) {
    // The search runs backwards from the end, so with several closing tags the figures go before
    // the final one.
    const qsizetype at = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    if (at < 0) {
        return html + figures;
    }
    QString out = html;
    out.insert(at, figures);
    return out;
}

const QString kPreOpen = QStringLiteral("<div style=\"white-space:pre-wrap;\">");

// A file name for a caption: bidirectional controls and marks removed (a name with a
// right-to-left override would read in another order than stored), control characters and
// line breaks a space.
QString captionText(const QString& filename) {
    QString out;
    out.reserve(filename.size());
    for (const QChar c : filename) {
        const char16_t u = c.unicode();
        if (isBidiControl(u)) {
            continue;
        }
        // Besides the ASCII control characters this covers DEL, the range up to 0x9F, and the
        // Unicode line and paragraph separators.
        out.append(u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 ? QChar(u' ')
                                                                                      : c);
    }
    return out;
}

}  // namespace

QSet<QString> referencedInlineImages(const QList<MessageFileAttachment>& attachments,
                                     const std::optional<QString>& messageData) {
    QSet<QString> out;
    if (!messageData) {
        return out;
    }
    const std::optional<QJsonObject> body = decodeBodyDictionary(messageData);
    if (!body) {
        return out;
    }
    // The HTML comes from the same selection that display uses, so a message shown as plain text
    // yields no references.
    const std::optional<QString> html = messageTextAndHTML(*body).html;
    if (!html) {
        return out;
    }
    for (const MessageFileAttachment& a : attachments) {
        if (!a.isInline || !a.mimeType.toLower().startsWith(QLatin1String("image/")) ||
            !a.contentId || a.contentId->isEmpty()) {
            continue;
        }
        // Compared without regard to case: "CID:Logo@X" in the body matches the content id
        // "logo@x".
        if (html->contains(QLatin1String("cid:") + *a.contentId, Qt::CaseInsensitive)) {
            out.insert(a.id);
        }
    }
    return out;
}

// Inline images that the body does not name are included too, as only the MIME type and the
// excluded ids decide.
QSet<QString> unreferencedImageAttachments(const QList<MessageFileAttachment>& attachments,
                                           const QSet<QString>& excluding) {
    QSet<QString> out;
    for (const MessageFileAttachment& a : attachments) {
        if (!excluding.contains(a.id) && a.mimeType.toLower().startsWith(QLatin1String("image/"))) {
            out.insert(a.id);
        }
    }
    return out;
}

std::optional<QString> embedInlineImages(const std::optional<QString>& messageData,
                                         const QHash<QString, QString>& dataURIsByContentId) {
    if (dataURIsByContentId.isEmpty() || !messageData) {
        return std::nullopt;
    }
    std::optional<QJsonObject> body = decodeBodyDictionary(messageData);
    if (!body) {
        return std::nullopt;
    }
    QString key;
    // A string "html" field goes before "content", and just that one field is rewritten.
    if (body->value(QLatin1String("html")).isString()) {
        key = QStringLiteral("html");
    } else if (isHtmlContent(*body)) {
        key = QStringLiteral("content");
    } else {
        return std::nullopt;
    }
    const QString before = body->value(key).toString();
    QString rewritten = before;
    // Longer content ids first, so that an id that is a prefix of another cannot take the
    // longer one's references.
    QList<QString> ids = dataURIsByContentId.keys();
    // Ids of equal length are ordered by text, so the replacement order does not depend on the
    // hash table's order.
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    for (const QString& id : ids) {
        if (id.isEmpty() || !isSafeImageDataURI(dataURIsByContentId.value(id))) {
            continue;
        }
        // An accepted data URI cannot contain "cid:", so a later pass does not alter what an
        // earlier one inserted.
        rewritten.replace(QLatin1String("cid:") + id, dataURIsByContentId.value(id),
                          Qt::CaseInsensitive);
    }
    // Encoding the body again could change its JSON text even without a replacement, so an
    // unchanged field is reported as nothing.
    if (rewritten == before) {
        return std::nullopt;
    }
    body->insert(key, rewritten);
    return encode(*body);
}

bool isSafeImageDataURI(const QString& dataURI) {
    // The type as the attachment cache writes it (lower case), then strict Base64.
    static const RE2 prefix(R"(^data:image/[a-z0-9.+-]+;base64,)");
    const std::string text = dataURI.toStdString();
    re2::StringPiece input(text);
    // Consume moves the input past the matched prefix, leaving just the Base64 payload for the
    // strict decoder. The decoded bytes are dropped; only success matters.
    if (!RE2::Consume(&input, prefix)) {
        return false;
    }
    return decodeStrictBase64(QString::fromUtf8(input.data(), qsizetype(input.size()))).has_value();
}

std::optional<QString> figureHTML(const QString& filename, const QString& dataURI) {
    if (!isSafeImageDataURI(dataURI)) {
        return std::nullopt;
    }
    // A name made up of control characters or spaces is empty after trimming and gets the fallback
    // caption.
    const QString shown = captionText(filename).trimmed();
    const QString caption = escapeHtml(shown.isEmpty() ? QStringLiteral("Attached image") : shown);
    // The data URI goes in unescaped, which relies on the check above: the accepted form has no
    // quote or angle bracket.
    return QStringLiteral("<figure style=\"margin:20px 0 0;max-width:100%;\">\n  ") +
           QStringLiteral("<img src=\"") + dataURI + QStringLiteral("\"") +
           QStringLiteral(" alt=\"") + caption + QStringLiteral("\"") +
           QStringLiteral(
               " style=\"display:block;max-width:100%;height:auto;margin:0 auto;\">\n  ") +
           QStringLiteral(
               "<figcaption style=\"margin-top:6px;color:#666;font:12px "
               "-apple-system,sans-serif;\">") +
           caption + QStringLiteral("</figcaption>\n</figure>");
}

std::optional<QString> appendImageFigures(const std::optional<QString>& messageData,
                                          const QList<EmbeddedImage>& images) {
    if (images.isEmpty() || !messageData) {
        return std::nullopt;
    }
    std::optional<QJsonObject> body = decodeBodyDictionary(messageData);
    if (!body) {
        return std::nullopt;
    }
    QString figures;
    for (const EmbeddedImage& image : images) {
        // A refused image is skipped and the others are still appended.
        if (const std::optional<QString> figure = figureHTML(image.filename, image.dataURI)) {
            figures += *figure;
        }
    }
    if (figures.isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue html = body->value(QLatin1String("html"));
    const QJsonValue content = body->value(QLatin1String("content"));
    const QJsonValue text = body->value(QLatin1String("text"));
    // The order matters: existing HTML is extended first, and plain text is turned into HTML only
    // when there is none.
    if (html.isString()) {
        body->insert(QStringLiteral("html"), insertBeforeLastBodyClose(html.toString(), figures));
    } else if (isHtmlContent(*body)) {
        body->insert(QStringLiteral("content"),
                     insertBeforeLastBodyClose(content.toString(), figures));
    } else if (text.isString()) {
        // The "text" field stays as it was; a new "html" field carries the escaped text and the
        // figures.
        body->insert(QStringLiteral("html"),
                     kPreOpen + escapeHtml(text.toString()) + QStringLiteral("</div>") + figures);
    } else if (content.isString()) {
        // The type must change together with the content, or the markup would be read as plain
        // text. Escaping keeps "a<b" as the characters the writer typed.
        body->insert(QStringLiteral("contentType"), QStringLiteral("html"));
        body->insert(QStringLiteral("content"), kPreOpen + escapeHtml(content.toString()) +
                                                    QStringLiteral("</div>") + figures);
    } else {
        return std::nullopt;
    }
    return encode(*body);
}

}  // namespace corvanta::desktop::InlineMessageContent
