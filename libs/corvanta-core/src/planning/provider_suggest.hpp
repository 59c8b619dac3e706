#pragma once

// Which mail providers to propose first for a new account: guessed from the address's domain,
// limited to the catalogue's offer and to providers not yet connected. Pure.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::planning {

// Provider slugs, most likely first (at most two). Slugs compare exactly, byte for byte. Empty
// for a missing or malformed address.
[[nodiscard]] std::vector<std::string> suggest_providers(
    std::optional<std::string_view> email, std::span<const std::string> available_slugs,
    std::span<const std::string> connected_slugs);

}  // namespace corvanta_core::planning
