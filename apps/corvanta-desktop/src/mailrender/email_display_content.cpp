#include "mailrender/email_display_content.hpp"

#include <re2/re2.h>

#include <QJsonDocument>
#include <array>
#include <string>

#include "corvanta/conversation_text.hpp"
#include "corvanta/html_text.hpp"
#include "corvanta/mime_bodies.hpp"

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
    // A MIME part tree: each part in the character set its headers name.
    corvanta_core::MimeBodies bodies = corvanta_core::mime_part_bodies(
        QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
    if (bodies.text) {
        out.text = fromUtf8(*bodies.text);
    }
    if (bodies.html) {
        out.html = fromUtf8(*bodies.html);
    }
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
