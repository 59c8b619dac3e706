#pragma once

// Cryptographically secure random bytes from the system CSPRNG (OpenSSL RAND_bytes). A failure
// is always reported; no caller ever gets unfilled or predictable bytes silently.

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace corvanta_base::random {

enum class RandomErrorKind {
    Unavailable,  // the CSPRNG could not produce bytes (not seeded, provider failure)
};
// Display text, e.g. "random source unavailable: RAND_bytes failed".
[[nodiscard]] constexpr corvanta_base::error::Format error_format(RandomErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct RandomError : corvanta_base::error::Error<RandomErrorKind> {};

// Fills `out` with random bytes. On error the contents of `out` are unspecified.
[[nodiscard]] std::expected<void, RandomError> fill_random(std::span<std::uint8_t> out);

// `n` random bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, RandomError> random_bytes(std::size_t n);

}  // namespace corvanta_base::random
