/*
 * Draws `store::kTokenBytes` random bytes, writes them as hex after `kTokenPrefix` and wraps the
 * text in a `store::BearerToken`; a failed draw is handed on to the caller as the error.
 */
#include "mcp/token.hpp"

#include "base/hash.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace corvanta_core::mcp {

std::expected<store::BearerToken, corvanta_base::random::RandomError> generate_token() {
    std::array<std::uint8_t, store::kTokenBytes> bytes{};
    if (auto filled = corvanta_base::random::fill_random(bytes); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    std::string text(kTokenPrefix);
    text += corvanta_base::hash::hex_encode(bytes);
    bytes.fill(0);
    return store::BearerToken(std::move(text));
}

}  // namespace corvanta_core::mcp
