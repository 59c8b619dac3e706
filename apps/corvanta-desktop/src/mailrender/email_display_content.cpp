#include "mailrender/email_display_content.hpp"

#include <re2/re2.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <array>
#include <string>

#include "corvanta/conversation_text.hpp"
#include "corvanta/html_text.hpp"
#include "models/strict_base64.hpp"

namespace corvanta::desktop {

namespace {

bool nonEmpty(const std::optional<QString>& s) {
    return s.has_value() && !s->isEmpty();
}

std::optional<QString> nonEmptyString(const QJsonValue& v) {
    if (v.isString() && !v.toString().isEmpty()) {
        return v.toString();
    }
    return std::nullopt;
}

// URL-safe Base64 with or without its padding; any other character, line breaks included,
// fails, and so do bytes that are not UTF-8.
std::optional<QString> decodePartData(QString data) {
    data.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (data.size() % 4 != 0) {
        data.append(QLatin1Char('='));
    }
    const std::optional<QByteArray> bytes = decodeStrictBase64(data);
    if (!bytes) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

void collectMIMEBodies(const QJsonObject& part, std::optional<QString>& text,
                       std::optional<QString>& html) {
    const QJsonValue mime = part.value(QLatin1String("mimeType"));
    const QString type = mime.isString() ? mime.toString().toLower() : QString();
    const QJsonValue bodyValue = part.value(QLatin1String("body"));
    if (bodyValue.isObject()) {
        const QJsonObject body = bodyValue.toObject();
        const QJsonValue data = body.value(QLatin1String("data"));
        if (!body.contains(QLatin1String("attachmentId")) && data.isString()) {
            if (std::optional<QString> decoded = decodePartData(data.toString())) {
                if (type == QLatin1String("text/plain")) {
                    if (!text) {
                        text = std::move(decoded);
                    }
                } else if (type == QLatin1String("text/html")) {
                    if (!html) {
                        html = std::move(decoded);
                    }
                } else if (type.isEmpty()) {
                    if (looksLikeHTML(*decoded) && !html) {
                        html = std::move(decoded);
                    } else if (!text) {
                        text = std::move(decoded);
                    }
                }
            }
        }
    }
    const QJsonValue parts = part.value(QLatin1String("parts"));
    if (!parts.isArray()) {
        return;
    }
    const QJsonArray list = parts.toArray();
    for (const QJsonValue& child : list) {
        if (!child.isObject()) {
            // A list with anything but objects is not a part list.
            return;
        }
    }
    for (const QJsonValue& child : list) {
        if (text && html) {
            return;
        }
        collectMIMEBodies(child.toObject(), text, html);
    }
}

bool containsAny(const QString& lower, const auto& markers) {
    for (const char* m : markers) {
        if (lower.contains(QLatin1String(m))) {
            return true;
        }
    }
    return false;
}

std::string utf8(const QString& s) {
    return s.toStdString();
}
QString fromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

MessageBodies messageTextAndHTML(const QJsonObject& body) {
    MessageBodies out;
    out.text = nonEmptyString(body.value(QLatin1String("text")));
    out.html = nonEmptyString(body.value(QLatin1String("html")));
    if (out.text || out.html) {
        return out;
    }
    if (std::optional<QString> content = nonEmptyString(body.value(QLatin1String("content")))) {
        const QJsonValue kindValue = body.value(QLatin1String("contentType"));
        const QString kind =
            kindValue.isString() ? kindValue.toString().toLower() : QStringLiteral("text");
        if (kind.contains(QLatin1String("html"))) {
            out.html = std::move(content);
        } else {
            out.text = std::move(content);
        }
        return out;
    }
    collectMIMEBodies(body, out.text, out.html);
    return out;
}

std::optional<QJsonObject> decodeBodyDictionary(const std::optional<QString>& data) {
    if (!data) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

bool looksLikeHTML(const QString& text) {
    static constexpr std::array markers{"<html", "<div", "<p>", "<body", "<table", "<br"};
    return containsAny(text.toLower(), markers);
}

bool messageBodyIsEmpty(const std::optional<QString>& text, const std::optional<QString>& html) {
    return !nonEmpty(text) && !nonEmpty(html);
}

QString escapeHtml(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

std::optional<EmailDisplayContent> EmailDisplayContent::create(const std::optional<QString>& text,
                                                               const std::optional<QString>& html) {
    if (nonEmpty(html)) {
        const std::string source =
            nonEmpty(text) ? utf8(*text) : corvanta_core::html_to_plain_text(utf8(*html));
        const corvanta_core::QuotedReplyText stripped =
            corvanta_core::strip_quoted_reply_text(source);
        EmailDisplayContent content;
        content.fullHTML = *html;
        if (stripped.did_strip && !fromUtf8(stripped.text).trimmed().isEmpty()) {
            if (containsKnownQuoteContainer(*html)) {
                content.hidesKnownHTMLQuoteContainers = true;
            } else {
                content.collapsedHTML =
                    fromUtf8(corvanta_core::plain_text_as_html_fragment(stripped.text));
            }
        }
        return content;
    }
    if (nonEmpty(text)) {
        const std::string whole = utf8(*text);
        const corvanta_core::QuotedReplyText stripped =
            corvanta_core::strip_quoted_reply_text(whole);
        EmailDisplayContent content;
        if (stripped.did_strip && !fromUtf8(stripped.text).trimmed().isEmpty()) {
            content.collapsedHTML =
                fromUtf8(corvanta_core::plain_text_as_html_fragment(stripped.text));
        }
        content.fullHTML = fromUtf8(corvanta_core::plain_text_as_html_fragment(whole));
        return content;
    }
    return std::nullopt;
}

bool EmailDisplayContent::containsKnownQuoteContainer(const QString& html) {
    static constexpr std::array markers{"gmail_quote",     "gmail_extra",   "yahoo_quoted",
                                        "moz-cite-prefix", "divrplyfwdmsg", "outlookmessageheader",
                                        "type=\"cite\"",   "type='cite'"};
    return containsAny(html.toLower(), markers);
}

bool EmailDisplayContent::containsRemoteContent(const QString& html) {
    static constexpr std::array markers{"src=\"http", "src='http",  "background=\"http",
                                        "url(http",   "url(\"http", "url('http"};
    return containsAny(html.toLower(), markers);
}

QString EmailDisplayContent::upgradeProtocolRelativeURLs(const QString& html) {
    static const std::array<RE2*, 7> patterns = [] {
        static const std::array<const char*, 7> texts{
            R"((?i)(src\s*=\s*")//)",        R"((?i)(src\s*=\s*')//)",
            R"((?i)(background\s*=\s*")//)", R"((?i)(background\s*=\s*')//)",
            R"((?i)(url\(\s*)//)",           R"((?i)(url\(\s*")//)",
            R"((?i)(url\(\s*')//)"};
        std::array<RE2*, 7> out{};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            out[i] = new RE2(texts[i]);  // NOLINT: process-lifetime patterns
        }
        return out;
    }();
    std::string text = utf8(html);
    for (RE2* re : patterns) {
        RE2::GlobalReplace(&text, *re, R"(\1https://)");
    }
    return fromUtf8(text);
}

}  // namespace corvanta::desktop
