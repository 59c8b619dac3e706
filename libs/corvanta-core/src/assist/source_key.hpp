#pragma once

// The source message id inside an assist suggestion's `source_key` ("<message id>:<number>").

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::assist {

// The part before the last ":" when that part is not empty and the rest is an unsigned 64-bit
// decimal number (an optional leading "+", ASCII digits only, leading zeros allowed); otherwise
// none.
[[nodiscard]] std::optional<std::string> source_key_prefix(std::string_view key);

}  // namespace corvanta_core::assist
