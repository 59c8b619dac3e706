#include "mailrender/email_document_template.hpp"

#include <re2/re2.h>

#include <string>

#include "mailrender/email_display_content.hpp"

namespace corvanta::desktop::EmailDocumentTemplate {

const QString baseStyleSheet = QStringLiteral(
    "    :root { color-scheme: light only; }\n"
    "    html, body {\n"
    "        background: #ffffff;\n"
    "        color: #1d2733;\n"
    "        font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Helvetica, "
    "Arial, sans-serif;\n"
    "        font-size: 14px;\n"
    "        line-height: 1.5;\n"
    "        margin: 0;\n"
    "        padding: 0;\n"
    "        -webkit-user-select: text;\n"
    "        user-select: text;\n"
    "    }\n"
    "    img { max-width: 100%; height: auto; }\n"
    "    ");

const QString quotedContentStyleSheet = QStringLiteral(
    "    .gmail_quote,\n"
    "    .gmail_extra,\n"
    "    .yahoo_quoted,\n"
    "    .moz-cite-prefix,\n"
    "    .moz-cite-prefix ~ blockquote,\n"
    "    blockquote[type=\"cite\"],\n"
    "    blockquote[cite],\n"
    "    div[id^=\"divRplyFwdMsg\" i],\n"
    "    div[id^=\"divRplyFwdMsg\" i] ~ *,\n"
    "    .OutlookMessageHeader,\n"
    "    .OutlookMessageHeader ~ * {\n"
    "        display: none !important;\n"
    "    }");

namespace {

const QString kHead = QStringLiteral(
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<style>");
const QString kMiddle = QStringLiteral("</style>\n</head>\n<body>");
const QString kTail = QStringLiteral("</body>\n</html>");

// Inserts `insertion` after the first case-insensitive match of `pattern` in `text`.
std::optional<QString> insertAfterFirst(const QString& text, const RE2& pattern,
                                        const QString& insertion) {
    const std::string utf8 = text.toStdString();
    re2::StringPiece match;
    if (!pattern.Match(utf8, 0, utf8.size(), RE2::UNANCHORED, &match, 1)) {
        return std::nullopt;
    }
    const std::size_t end = std::size_t(match.data() - utf8.data()) + match.size();
    return QString::fromStdString(utf8.substr(0, end)) + insertion +
           QString::fromStdString(utf8.substr(end));
}

}  // namespace

QString document(const QString& html, bool hideQuotedContent) {
    const QString t = EmailDisplayContent::upgradeProtocolRelativeURLs(html).trimmed();
    const QString s = hideQuotedContent ? baseStyleSheet + quotedContentStyleSheet : baseStyleSheet;
    const QString lower = t.toLower();
    if (!lower.contains(QLatin1String("<html"))) {
        return kHead + s + kMiddle + t + kTail;
    }
    static const RE2 headTag(R"((?i)<head[^>]*>)");
    static const RE2 htmlTag(R"((?i)<html[^>]*>)");
    if (lower.contains(QLatin1String("<head"))) {
        if (auto out = insertAfterFirst(
                t, headTag, QStringLiteral("<style>") + s + QStringLiteral("</style>"))) {
            return *out;
        }
    }
    if (auto out = insertAfterFirst(
            t, htmlTag, QStringLiteral("<head><style>") + s + QStringLiteral("</style></head>"))) {
        return *out;
    }
    return t;
}

}  // namespace corvanta::desktop::EmailDocumentTemplate
