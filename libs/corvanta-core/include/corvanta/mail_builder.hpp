#pragma once

// Outgoing mail in the wire formats providers accept, the same builders the core's provider
// write-back uses: a whole RFC 5322 MIME message (base64url-encoded for raw-message endpoints)
// and Microsoft Graph JSON (the sendMail payload and the draft message object). None fails. No
// input can add a header or end one early: control bytes in header values become spaces, and a
// malformed Message-ID or boundary is replaced by a generated one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

struct EmailAttachment {
    std::string filename;
    // "type/subtype"; anything else is sent as "application/octet-stream".
    std::string mime_type;
    std::vector<std::uint8_t> data;

    friend bool operator==(const EmailAttachment&, const EmailAttachment&) = default;
};

// One outgoing mail, independent of the wire format.
struct EmailEnvelope {
    std::string from_display_name;
    // None: a placeholder sender address.
    std::optional<std::string> from_email;
    // Each a bare address or a display name followed by the address in angle brackets.
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    // Plain text, or HTML when `is_html`.
    std::string body;
    bool is_html = false;
    // Written unchanged.
    std::optional<std::string> in_reply_to;
    std::optional<std::string> references;
    std::vector<EmailAttachment> attachments;
    // The domain of a generated Message-ID; empty: a placeholder domain.
    std::string message_id_domain;

    friend bool operator==(const EmailEnvelope&, const EmailEnvelope&) = default;
};

// The whole message dated `now_epoch_ms` (Unix milliseconds, UTC). Without `message_id` one is
// generated from the envelope's domain; the boundary is used as given when it is valid.
[[nodiscard]] std::string build_rfc5322_message(const EmailEnvelope& envelope,
                                                std::int64_t now_epoch_ms,
                                                std::optional<std::string_view> message_id,
                                                std::string_view boundary);

// The message's bytes in base64url without padding or line breaks.
[[nodiscard]] std::string email_to_base64url(std::string_view rfc5322);

// The compact JSON of the Graph sendMail payload, and of the bare message object (draft create).
[[nodiscard]] std::string build_graph_send_mail_json(const EmailEnvelope& envelope,
                                                     bool save_to_sent_items);
[[nodiscard]] std::string build_graph_draft_json(const EmailEnvelope& envelope);

// A fresh "<32 hex digits@domain>" (an empty domain: the placeholder domain).
[[nodiscard]] std::string email_generate_message_id(std::string_view domain);

// A fresh multipart boundary.
[[nodiscard]] std::string email_default_boundary();

// Quoted-printable (RFC 2045) with CR LF line breaks, no line over 76 characters.
[[nodiscard]] std::string email_quoted_printable_encode(std::string_view text);

// Header text as RFC 2047 encoded-words; short pure ASCII without "=?" is returned unchanged.
[[nodiscard]] std::string email_rfc2047_encode(std::string_view text);

// The Date header value, e.g. "Wed, 31 Dec 1969 23:59:59 +0000".
[[nodiscard]] std::string email_rfc5322_date(std::int64_t now_epoch_ms);

}  // namespace corvanta_core
