#pragma once

// Which mail providers to propose first for a new account, guessed from the address's domain.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

// Provider slugs, most likely first (at most two), limited to `available_slugs` (what the
// integration catalogue offers) and leaving out `connected_slugs`; slugs compare byte for byte.
// Empty for a missing or malformed address.
[[nodiscard]] std::vector<std::string> suggest_providers(
    std::optional<std::string_view> email, const std::vector<std::string>& available_slugs,
    const std::vector<std::string>& connected_slugs);

}  // namespace corvanta_core
