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
// ("=?charset?B|Q?...?="). The angle-addr is the first "<" outside quoted strings and comments
// together with the ">" that closes it; what a quoted string or a comment holds never counts as
// the address.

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
// whole text (closed comments dropped when an "@" stays). Trimmed of spaces and tabs only,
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

// The external id of a "{channel}:{external id}" key: everything after the first ":", when
// not empty.
[[nodiscard]] std::optional<std::string> recover_external_id(
    std::optional<std::string_view> from_key);

// `self_addresses` are the user's own addresses, already bare and lower-cased.
[[nodiscard]] std::vector<std::string> reply_recipients(
    std::optional<std::string_view> from, std::span<const std::string> to,
    std::span<const std::string> self_addresses);

[[nodiscard]] std::vector<std::string> reply_all_recipients(
    std::optional<std::string_view> from, std::span<const std::string> to,
    std::span<const std::string> cc, std::span<const std::string> self_addresses);

// The lower-cased domain of an address with exactly one "@" and both sides non-empty.
[[nodiscard]] std::optional<std::string> email_domain(std::optional<std::string_view> email);

}  // namespace corvanta_core::message_text
