#pragma once

// The keys under which the core files addresses, for callers outside the library that match
// records the same way the store does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// recover_external_id of a stored message key is in message_keys.hpp.

namespace corvanta_core {

// The address key: trimmed, lower-cased, "+tag" of the local part dropped, the consumer alias
// domain folded into the main one and dots of the main domain's local part removed. None when
// the input is absent or no usable address.
[[nodiscard]] std::optional<std::string> canonical_email(std::optional<std::string_view> raw);

// The display name of a sender or participant such as "Ann <ann@example.com>", read as a mail
// header writes it (quoted strings, comments, encoded words), on one line
// (single_line_display_text); the real address when the name is empty or spells another
// address; the whole text when there is no angle-addr.
[[nodiscard]] std::string extract_name(std::string_view raw);

// The number key: "+" and the ASCII digits; ten digits without a "+" get the "+1" prefix. None
// when there is no digit.
[[nodiscard]] std::optional<std::string> canonical_phone(std::optional<std::string_view> raw);

// Lenient address check: a local part and a host without spaces, and a top-level domain of at
// least two alphabetic characters after the host's last dot.
[[nodiscard]] bool is_valid_email(std::optional<std::string_view> raw);

// Lenient number check: only digits, spaces and "()+-." and at least seven digits.
[[nodiscard]] bool is_valid_phone(std::optional<std::string_view> raw);

// True when the title's first word reports something already done ("sent", "uploaded", ...).
[[nodiscard]] bool is_completed_report(std::string_view title);

// The address of the angle-addr (the first "<" outside quoted strings and comments and the ">"
// that closes it; the whole text without one), trimmed of spaces and tabs, lower-cased. Empty
// means no usable address.
[[nodiscard]] std::string extract_email(std::string_view raw);

// An address-list header split at commas outside quotes, comments and angle brackets (a group
// gives its members), each entry trimmed, empty ones dropped.
[[nodiscard]] std::vector<std::string> split_address_header(std::string_view header);

// Recipients as a person types them into a To, Cc or Bcc field: split at commas and semicolons
// outside quoted strings, comments, encoded words and angle brackets (a group gives its
// members), each trimmed, empty ones dropped.
[[nodiscard]] std::vector<std::string> split_typed_recipients(std::string_view text);

// The entry still being typed in such a field: the text after its last separator, untrimmed.
[[nodiscard]] std::string last_typed_recipient(std::string_view text);

// The address a recipient entry is sent to, as the mail builder reads the entry (the
// angle-addr that ends it, found outside quoted strings, comments and encoded words; without
// one, the entry without its comments); empty when it holds none.
[[nodiscard]] std::string recipient_address(std::string_view entry);

// The mailboxes of an address header as they are shown and written back: each its decoded
// name and address ("Name <address>", the name quoted when it needs it), or the bare address
// when the name is empty or could pass for someone else.
[[nodiscard]] std::vector<std::string> readable_mailboxes(std::string_view header);

// Whom a reply goes to, each entry a decoded name and an address as readable_mailboxes writes
// them. `self_addresses` are the user's own addresses, bare and lower-cased.
[[nodiscard]] std::vector<std::string> reply_recipients(
    std::optional<std::string_view> from, const std::vector<std::string>& to,
    const std::vector<std::string>& self_addresses);

// Whom a reply-all goes to, written the same way.
[[nodiscard]] std::vector<std::string> reply_all_recipients(
    std::optional<std::string_view> from, const std::vector<std::string>& to,
    const std::vector<std::string>& cc, const std::vector<std::string>& self_addresses);

// The lower-cased domain of an address with exactly one "@" and both sides non-empty.
[[nodiscard]] std::optional<std::string> email_domain(std::optional<std::string_view> email);

}  // namespace corvanta_core
