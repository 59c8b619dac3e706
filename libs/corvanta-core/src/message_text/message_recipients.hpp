// Address texts of stored messages ("Name <addr>", address-list headers, "{channel}:{ext}" keys)
// and the reply-recipient rules. Pure functions; none fails.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::message_text {

// The display name before the first "<", trimmed (Unicode White_Space) and without any double
// quote; `raw` unchanged when there is no "<" or nothing stands before it.
[[nodiscard]] std::string extract_name(std::string_view raw);

// The address between the first "<" and the next ">" (the whole text when there is no such
// pair), trimmed of spaces and tabs only, Unicode lower-cased. Empty means no usable address.
[[nodiscard]] std::string extract_email(std::string_view raw);

// Splits an address-list header at commas outside double quotes and angle brackets. Quotes and
// brackets stay in the entries; entries are not trimmed; the last entry is always present (the
// empty text gives one empty entry).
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
