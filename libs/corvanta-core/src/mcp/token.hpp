#pragma once

// Bearer tokens of the loopback HTTP access: "corv_" and 64 lower-case hex digits encoding 32
// bytes from the CSPRNG. The token is handed out once; only its SHA-256 is stored.

#include "base/random.hpp"
#include "store/mcp/mcp_client.hpp"

#include <cstddef>
#include <expected>
#include <string_view>

namespace corvanta_core::mcp {

inline constexpr std::string_view kTokenPrefix = "corv_";
inline constexpr std::size_t kTokenLength = 5 + 2 * store::kTokenBytes;

// Fails only when the CSPRNG cannot produce bytes; never falls back to a weaker source.
[[nodiscard]] std::expected<store::BearerToken, corvanta_base::random::RandomError>
generate_token();

}  // namespace corvanta_core::mcp
