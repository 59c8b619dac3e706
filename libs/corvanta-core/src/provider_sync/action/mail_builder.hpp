#pragma once

// Outgoing mail in the two wire formats providers accept: a whole RFC 5322 MIME message (for
// raw-message endpoints, base64url-encoded) and Microsoft Graph JSON (the sendMail payload and
// the draft message object). Pure functions: none fails, every envelope yields a message; only
// a generated Message-ID or boundary draws random bytes, and a date outside the years
// 0000-9999 is replaced by the current time.
//
// No input can add a header or end one early: in every value that goes into a header (subject,
// sender, recipients, In-Reply-To, References, Message-ID, attachment file name and type) each
// C0 control byte but TAB (CR, LF and NUL included) becomes a space; an attachment type that is
// not "token/token" becomes "application/octet-stream"; a Message-ID that is not "<local@domain>"
// is replaced by a generated one; a boundary that is not 1-70 boundary characters is replaced by
// a fresh default one. A recipient entry holding a control byte (any byte below 0x20, TAB
// included, or DEL) is left out of its list altogether, in both formats, since blanked it
// could still read as an address group naming more recipients. Every line break written is CR LF.
//
// Every text reads back as it went in: a display name (sender and recipients) goes as plain
// words, a quoted-string or encoded-words, so commas, quotes and backslashes stay inside its one
// mailbox (a name the caller quoted is read as that quoted-string); text that could be taken for
// an encoded-word is encoded; a non-ASCII or long attachment name goes in RFC 2231 form. Header
// lines fold at white space within 78 bytes where the value allows it, and no line is longer
// than 998 bytes: a run without white space longer than that is broken where it reaches the
// limit, and a supplied Message-ID or a media type too long for its line is replaced.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/rfc3339.hpp"

namespace corvanta_core::provider_action {

// The domain of generated Message-IDs when the envelope names none, and the sender address used
// when the envelope has none. ".invalid" names no real host.
inline constexpr std::string_view kPlaceholderDomain = "corvanta.invalid";
inline constexpr std::string_view kPlaceholderSender = "sender@corvanta.invalid";

struct EmailAttachment {
    std::string filename;
    std::string mime_type;
    std::vector<std::uint8_t> data;
};

// One outgoing mail, independent of the wire format.
struct EmailEnvelope {
    std::string from_display_name;
    std::optional<std::string> from_email;  // none: kPlaceholderSender
    // Each a bare address or a display name followed by the address in angle brackets; the name
    // as typed, or as a quoted-string.
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;  // written into the message as a Bcc header
    std::string subject;
    std::string body;  // plain text, or HTML when is_html
    bool is_html = false;
    std::optional<std::string> in_reply_to;
    std::optional<std::string> references;
    std::vector<EmailAttachment> attachments;
    std::string message_id_domain;  // empty: kPlaceholderDomain
};

// ---- Encodings -------------------------------------------------------------------------------

// Header text as RFC 2047 encoded-words: pure ASCII of at most 60 bytes without "=?" is returned
// unchanged; anything else is cut into chunks of whole characters of at most 42 bytes, each
// written "=?UTF-8?B?<base64>?=", joined with one space.
[[nodiscard]] std::string rfc2047_encode(std::string_view text);

// Quoted-printable (RFC 2045) with CR LF line breaks; no line longer than 76 characters
// including a soft break's "=".
[[nodiscard]] std::string quoted_printable_encode(std::string_view text);

// The text's bytes in base64url without padding or line breaks.
[[nodiscard]] std::string to_base64url(std::string_view text);

// "<" + 32 lower-case hex digits of a random UUID + "@" + domain + ">" (an empty domain:
// kPlaceholderDomain).
[[nodiscard]] std::string generate_message_id(std::string_view domain);

// "=_corvanta_" + 32 lower-case hex digits of a random UUID.
[[nodiscard]] std::string default_boundary();

// "Wed, 31 Dec 1969 23:59:59 +0000" for an instant; milliseconds are floored to seconds. An
// instant outside the years 0000-9999 gives the current time.
[[nodiscard]] std::string rfc5322_date(corvanta_base::rfc3339::UnixTime date);
[[nodiscard]] std::string rfc5322_date(std::int64_t epoch_ms);

// ---- Builders --------------------------------------------------------------------------------

// The whole RFC 5322 message. Without `message_id` one is generated from the envelope's domain.
[[nodiscard]] std::string build_rfc5322(const EmailEnvelope& envelope,
                                        corvanta_base::rfc3339::UnixTime date,
                                        std::optional<std::string_view> message_id,
                                        std::string_view boundary);
// The same for a time in Unix-epoch milliseconds.
[[nodiscard]] std::string build_rfc5322_message(const EmailEnvelope& envelope,
                                                std::int64_t now_epoch_ms,
                                                std::optional<std::string_view> message_id,
                                                std::string_view boundary);

// The Graph sendMail payload {"message": ..., "saveToSentItems": ...} and the bare message
// object (draft create). Members are held in ascending byte order of their names.
[[nodiscard]] corvanta_base::json::Value build_graph_message(const EmailEnvelope& envelope,
                                                             bool save_to_sent_items);
[[nodiscard]] corvanta_base::json::Value build_graph_draft_message(const EmailEnvelope& envelope);
// Their compact JSON texts.
[[nodiscard]] std::string build_graph_send_mail_json(const EmailEnvelope& envelope,
                                                     bool save_to_sent_items);
[[nodiscard]] std::string build_graph_draft_json(const EmailEnvelope& envelope);

}  // namespace corvanta_core::provider_action
