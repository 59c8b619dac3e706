#pragma once

// The de-duplication keys of stored messages ("{channel}:{external id}"), for callers outside
// the library that read them the way the store does.

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core {

// Everything after the first ":" of the key; none for an absent or empty key, a key without a
// colon, or nothing after the colon.
[[nodiscard]] std::optional<std::string> recover_external_id(
    std::optional<std::string_view> from_key);

}  // namespace corvanta_core
