/*
 * Builds the parts of an outgoing message by plain string assembly: threading fields taken from
 * the answered message, and a body to which a quote or a signature is appended. A plain body is
 * escaped and its line feeds become breaks when it is turned into HTML. Both append functions
 * therefore return a new is_html, which the caller must pass on with the body to the next append,
 * or the markup would be escaped as text.
 */
#include "message_text/compose.hpp"

#include "base/text.hpp"

// The product's web site named by the default signature; a build-time setting.
#ifndef CORVANTA_WEBSITE_URL
#define CORVANTA_WEBSITE_URL "https://corvanta.app"
#endif

namespace corvanta_core::message_text {

namespace {

namespace text = corvanta_base::text;

// Escaped text with every line feed written as "<br>".
std::string escaped_with_breaks(std::string_view s) {
    // Escaping comes first; the other way round the inserted break tags would themselves be
    // escaped.
    const std::string escaped = signature_html_escape(s);
    std::string out;
    out.reserve(escaped.size());
    for (const char c : escaped) {
        if (c == '\n') {
            out.append("<br>");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The content of the body element of an HTML document, trimmed; the whole (trimmed) HTML when
// there is no body tag.
std::string_view body_content(std::string_view html) {
    const std::string lower = text::ascii_lower(html);
    // The search runs on a lower-cased copy so that BODY matches too. Its offsets are then used on
    // html, so lower-casing must not change the byte length.
    const std::size_t open = html.size() < 5 ? std::string::npos : lower.find("<body");
    if (open == std::string::npos) {
        return html;
    }
    const std::size_t gt = lower.find('>', open);
    if (gt == std::string::npos) {
        return html;
    }
    const std::size_t start = gt + 1;
    std::size_t end = lower.rfind("</body");
    // The last closing tag may be missing or stand before the opening one; the content then runs
    // to the end of the text.
    if (end == std::string::npos || end < start) {
        end = html.size();
    }
    return text::trim_unicode_whitespace(html.substr(start, end - start));
}

}  // namespace

ComposeThreadingMetadata compose_threading_metadata(
    std::string_view mode, std::optional<std::string_view> thread_id,
    std::optional<std::string_view> message_id, std::optional<std::string_view> references_header) {
    ComposeThreadingMetadata out;
    const bool reply = mode == "reply" || mode == "replyAll";
    if (!reply && mode != "forward") {
        return out;
    }
    if (thread_id) {
        out.thread_id = std::string(*thread_id);
    }
    if (!reply || !message_id) {
        return out;
    }
    out.in_reply_to = std::string(*message_id);
    std::string references;
    // The order matters: the ids of the header come first and the answered message's id last. An
    // id the header already ends with is added again.
    for (const std::optional<std::string_view> part : {references_header, message_id}) {
        if (!part) {
            continue;
        }
        const std::string_view trimmed = text::trim_unicode_whitespace(*part);
        if (trimmed.empty()) {
            continue;
        }
        if (!references.empty()) {
            references.push_back(' ');
        }
        references.append(trimmed);
    }
    // Set even when both parts were blank, so the field is then present and empty, not absent.
    out.references = std::move(references);
    return out;
}

QuotedReplyBody append_reply_quote(std::string_view body, bool is_html,
                                   std::string_view attribution,
                                   std::optional<std::string_view> original_html,
                                   std::optional<std::string_view> original_text) {
    std::string quote;
    const std::string_view html =
        original_html ? text::trim_unicode_whitespace(*original_html) : std::string_view();
    const std::string_view plain =
        original_text ? text::trim_unicode_whitespace(*original_text) : std::string_view();
    if (!html.empty()) {
        quote = std::string(body_content(html));
    } else if (!plain.empty()) {
        quote = escaped_with_breaks(plain);
    } else {
        // Nothing was added, so a plain body stays plain and keeps its flag.
        return QuotedReplyBody{std::string(body), is_html};
    }

    QuotedReplyBody out;
    out.is_html = true;
    out.body = is_html ? std::string(body) : escaped_with_breaks(body);
    out.body.append("<br><br><div class=\"corvanta_quote\">");
    out.body.append(signature_html_escape(attribution));
    out.body.append(
        "<br><blockquote style=\"margin:0 0 0 0.8ex;border-left:1px solid "
        "#ccc;padding-left:1ex\">");
    out.body.append(quote);
    out.body.append("</blockquote></div>");
    return out;
}

std::string signature_html_escape(std::string_view s) {
    return corvanta_base::text::html_escape(s);
}

std::string default_signature_html() {
    return "Sent via <a href=\"" CORVANTA_WEBSITE_URL "\">Corvanta</a>";
}

SignedBody append_signature(std::string_view signature, std::string_view body, bool is_html) {
    SignedBody out;
    out.body = is_html ? std::string(body) : escaped_with_breaks(body);
    out.body.append("<br><br>");
    out.body.append(signature);
    out.is_html = true;
    return out;
}

}  // namespace corvanta_core::message_text
