// Address texts of stored messages ("Name <addr>", address-list headers, "{channel}:{ext}" keys)
// and the reply-recipient rules. Pure functions; none fails.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::message_text {

// Mailbox texts are read as mail headers write them: "name" <address>, with quoted strings
// (a backslash escapes the next character), comments in parentheses and encoded words
// ("=?charset?B|Q?...?="). The angle-addr is the first "<" outside quoted strings, comments and
// encoded words together with the ">" that closes it; what a quoted string, a comment or an
// encoded word holds never counts as the address.

// For display: the phrase in front of the angle-addr with its quoted strings unquoted, comments
// dropped, encoded words decoded, trimmed (Unicode White_Space), on one line
// (single_line_display_text). When that name is empty, or holds an address other than the real
// one (so that it cannot pass for someone else), or when another angle-addr or mailbox follows,
// the real address instead. Without an angle-addr: for two or more mailboxes the first one's
// address; when a quote or comment is never closed, the address of the last "<...>" holding an
// "@" (what the text was meant to carry, though by the grammar it is quoted); for an address
// with comments, the address; otherwise `raw` itself on one line (otherwise unchanged). With
// nothing in front of the angle-addr, `raw` itself on one line.
[[nodiscard]] std::string extract_name(std::string_view raw);

// The address inside the angle-addr, comments and an obsolete route dropped; without one, the
// whole text (closed comments dropped when an "@" stays). Of a list of mailboxes or a group, the
// first mailbox's. Trimmed of spaces and tabs only,
// Unicode lower-cased. Empty means no usable address.
[[nodiscard]] std::string extract_email(std::string_view raw);

// extract_email in the case the text writes it.
[[nodiscard]] std::string extract_address_as_written(std::string_view raw);

// Splits an address-list header at commas outside quoted strings, comments, angle brackets and
// domain literals; a group ("name: a@x, b@y;") gives its members, its name and ";" dropped.
// Quotes and brackets stay in the entries; entries are not trimmed; the last entry is always
// present (the empty text gives one empty entry) unless a group ends the header.
[[nodiscard]] std::vector<std::string> parse_email_addresses(std::string_view header);

// parse_email_addresses with every entry trimmed (Unicode White_Space) and empty ones dropped.
[[nodiscard]] std::vector<std::string> split_address_header(std::string_view header);

// One mailbox as read: the display name decoded, on one line and trimmed (empty: none), and
// the address as written.
struct Mailbox {
    std::string name;
    std::string address;

    friend bool operator==(const Mailbox&, const Mailbox&) = default;
};

// The mailboxes of a received address-list header (groups give their members), read as a
// strict reader does: quoted strings and encoded words are single words, so what they hold
// never counts as an address; the address is the angle-addr after the phrase (the first one
// when another follows), comments dropped; encoded words of the phrase are decoded once its
// structure is read. The name is left out when it is empty, spells another address, or when a
// second angle-addr follows (so it cannot pass for someone else, as extract_name shows it).
// Entries without a usable address ("<>", blanks) give nothing; text that is no mailbox at all
// gives itself as the address (an address check then refuses it).
[[nodiscard]] std::vector<Mailbox> read_mailboxes(std::string_view header);

// One recipient entry as the application and a person write it, each entry one mailbox: the
// address is the angle-addr that ends the entry (only comments may follow it), else the last
// one in it, found outside quoted strings, comments and encoded words (a quote or parenthesis
// never closed is a character of the name); the name is everything before it as typed, a name
// that is one whole quoted-string unquoted and unescaped, any other with its encoded words
// decoded. Without an angle-addr, the entry without its comments is the address. None when no
// address is left.
[[nodiscard]] std::optional<Mailbox> read_recipient_entry(std::string_view entry);

// The mailbox as one entry of an address list: the bare address without a name, else the name
// (as plain words when it is atoms separated by single spaces and holds no "=?", otherwise as
// a quoted-string) and the address in angle brackets. read_mailboxes and read_recipient_entry
// read it back as the same mailbox.
[[nodiscard]] std::string mailbox_text(const Mailbox& mailbox);

// Recipients as a person types them into a To, Cc or Bcc field: split at commas and
// semicolons outside quoted strings, comments, encoded words, angle brackets and domain
// literals (a group gives its members), each trimmed, empty ones dropped.
[[nodiscard]] std::vector<std::string> split_typed_recipients(std::string_view text);

// The entry still being typed: the text after the last separator split_typed_recipients
// splits at, untrimmed; empty when a group ends the text.
[[nodiscard]] std::string last_typed_recipient(std::string_view text);

// The external id of a "{channel}:{external id}" key: everything after the first ":", when
// not empty.
[[nodiscard]] std::optional<std::string> recover_external_id(
    std::optional<std::string_view> from_key);

// Whom a reply goes to: the sender's mailboxes (read_mailboxes) that are not the user's, or
// for the user's own message the others of `to`, or else the sender. `self_addresses` are the
// user's own addresses, already bare and lower-cased. Every entry is written by mailbox_text,
// its name decoded, so it goes out as the name and address a reader found.
[[nodiscard]] std::vector<std::string> reply_recipients(
    std::optional<std::string_view> from, std::span<const std::string> to,
    std::span<const std::string> self_addresses);

// The sender's and every `to` and `cc` mailbox but the user's, the first of each address (case
// not minded), each written by mailbox_text.
[[nodiscard]] std::vector<std::string> reply_all_recipients(
    std::optional<std::string_view> from, std::span<const std::string> to,
    std::span<const std::string> cc, std::span<const std::string> self_addresses);

// The lower-cased domain of an address with exactly one "@" and both sides non-empty.
[[nodiscard]] std::optional<std::string> email_domain(std::optional<std::string_view> email);

}  // namespace corvanta_core::message_text
