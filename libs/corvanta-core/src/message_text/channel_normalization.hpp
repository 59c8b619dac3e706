// Comparison keys and plausibility checks for contact channels (e-mail addresses, phone
// numbers), and the "already done" test for task titles. Pure functions; none fails.
//
// Trimming here removes Unicode White_Space; lower-casing is full Unicode lower-casing.
// Stored keys on every device depend on these results: they must stay byte-stable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::message_text {

// The address key: trimmed, lower-cased, "+tag" of the local part dropped, the consumer
// alias domain folded into the main one and dots of the main domain's local part removed.
// None when the input is no usable address.
[[nodiscard]] std::optional<std::string> canonical_email(std::optional<std::string_view> raw);

// The number key: "+" and the ASCII digits; ten digits without a "+" get the "+1" prefix.
// None when there is no digit.
[[nodiscard]] std::optional<std::string> canonical_phone(std::optional<std::string_view> raw);

// Lenient address check: a local part and a host without spaces, and a top-level domain of at
// least two alphabetic characters after the host's last dot. A text holding a control character
// anywhere (C0, DEL or C1; a pasted CR or LF, at the ends too) is invalid, so that no checked
// address can end or add a mail header.
[[nodiscard]] bool is_valid_email(std::optional<std::string_view> raw);

// Lenient number check: only digits, spaces and "()+-." and at least seven digits.
[[nodiscard]] bool is_valid_phone(std::optional<std::string_view> raw);

// True when the title's first word reports something already done ("sent", "uploaded", ...).
[[nodiscard]] bool is_completed_report(std::string_view title);

}  // namespace corvanta_core::message_text
