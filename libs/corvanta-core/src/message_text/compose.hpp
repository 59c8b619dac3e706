// What the compose flow puts into an outgoing reply, reply-all or forward: the threading
// fields, the quoted history below the user's text, and the signature. Pure functions; none
// fails. Once a quote or a signature is attached the body is HTML.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::message_text {

// Absent fields are left out of the outgoing message.
struct ComposeThreadingMetadata {
    std::optional<std::string> thread_id;
    std::optional<std::string> in_reply_to;  // In-Reply-To header value
    std::optional<std::string> references;   // References header value

    bool operator==(const ComposeThreadingMetadata&) const = default;
};

// `mode` is "reply", "replyAll", "forward" or "new" (matched exactly); the other arguments
// belong to the message being answered. Replies carry the thread, In-Reply-To (the message id
// as given) and References (the trimmed header and message id joined by a space); forwards
// carry the thread only; anything else carries nothing.
[[nodiscard]] ComposeThreadingMetadata compose_threading_metadata(
    std::string_view mode, std::optional<std::string_view> thread_id,
    std::optional<std::string_view> message_id, std::optional<std::string_view> references_header);

struct QuotedReplyBody {
    std::string body;
    bool is_html = false;

    bool operator==(const QuotedReplyBody&) const = default;
};

// Appends the answered message (its HTML body content, else its escaped plain text) below
// `body` as a blockquote introduced by the escaped `attribution`. Without any quotable content
// the body comes back unchanged with its own `is_html`.
[[nodiscard]] QuotedReplyBody append_reply_quote(std::string_view body, bool is_html,
                                                 std::string_view attribution,
                                                 std::optional<std::string_view> original_html,
                                                 std::optional<std::string_view> original_text);

// Escapes "&", "<", ">" and the double quote (in that order); the apostrophe stays.
[[nodiscard]] std::string signature_html_escape(std::string_view text);

// "Sent via <a href="<web site>">Corvanta</a>".
[[nodiscard]] std::string default_signature_html();

struct SignedBody {
    std::string body;
    bool is_html = true;  // always true

    bool operator==(const SignedBody&) const = default;
};

// The body (escaped, line feeds as "<br>", when it is plain text), "<br><br>" and the
// signature, which is HTML and goes in unescaped.
[[nodiscard]] SignedBody append_signature(std::string_view signature, std::string_view body,
                                          bool is_html);

}  // namespace corvanta_core::message_text
