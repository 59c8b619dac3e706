#pragma once

// What the compose flow adds to an outgoing reply, reply-all or forward: the threading fields,
// the quoted original and the signature. Never fail.

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core {

// Absent fields are left out of the outgoing message.
struct ComposeThreadingMetadata {
    std::optional<std::string> thread_id;
    // The In-Reply-To header value.
    std::optional<std::string> in_reply_to;
    // The References header value.
    std::optional<std::string> references;

    friend bool operator==(const ComposeThreadingMetadata&,
                           const ComposeThreadingMetadata&) = default;
};

struct QuotedReplyBody {
    std::string body;
    bool is_html = false;

    friend bool operator==(const QuotedReplyBody&, const QuotedReplyBody&) = default;
};

struct SignedBody {
    std::string body;
    // Always true.
    bool is_html = true;

    friend bool operator==(const SignedBody&, const SignedBody&) = default;
};

// `mode` is "reply", "replyAll", "forward" or "new" (exactly); the other arguments belong to the
// message being answered. Replies carry the thread, In-Reply-To and References; forwards the
// thread only; anything else nothing.
[[nodiscard]] ComposeThreadingMetadata compose_threading_metadata(
    std::string_view mode, std::optional<std::string_view> thread_id,
    std::optional<std::string_view> message_id, std::optional<std::string_view> references_header);

// Appends the answered message (its HTML body, else its escaped plain text) below `body` as a
// blockquote introduced by the escaped `attribution`; without quotable content the body comes
// back unchanged.
[[nodiscard]] QuotedReplyBody append_reply_quote(std::string_view body, bool is_html,
                                                 std::string_view attribution,
                                                 std::optional<std::string_view> original_html,
                                                 std::optional<std::string_view> original_text);

// Escapes "&", "<", ">" and the double quote; the apostrophe stays.
[[nodiscard]] std::string signature_html_escape(std::string_view text);

// The built-in signature: "Sent via" and a link to the product's web site.
[[nodiscard]] std::string default_signature_html();

// The body (escaped, line feeds as "<br>", when plain text), "<br><br>" and the signature, which
// is HTML and goes in unescaped.
[[nodiscard]] SignedBody append_signature(std::string_view signature, std::string_view body,
                                          bool is_html);

}  // namespace corvanta_core
