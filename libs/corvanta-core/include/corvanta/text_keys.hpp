#pragma once

// The keys under which the core files addresses, for callers outside the library that match
// records the same way the store does.

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core {

// The address key: trimmed, lower-cased, "+tag" of the local part dropped, the consumer alias
// domain folded into the main one and dots of the main domain's local part removed. None when
// the input is absent or no usable address.
[[nodiscard]] std::optional<std::string> canonical_email(std::optional<std::string_view> raw);

// The display name of a sender or participant such as "Ann <ann@example.com>": the text before
// the first "<", trimmed and without double quotes; the whole text when there is none.
[[nodiscard]] std::string extract_name(std::string_view raw);

}  // namespace corvanta_core
