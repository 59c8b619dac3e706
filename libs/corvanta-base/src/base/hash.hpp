#pragma once

// SHA-256, SHA-1 and HMAC-SHA256 (OpenSSL 3 EVP, kept out of this header) and strict hex.
//
// The digest functions cannot fail for valid arguments; an internal OpenSSL failure (memory
// exhaustion) aborts the process rather than returning a wrong digest.

#include "base/error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_base::hash {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha1Digest = std::array<std::uint8_t, 20>;

// ---- Hex ----------------------------------------------------------------------------------

enum class HexErrorKind {
    OddLength,         // an odd number of digits
    InvalidCharacter,  // a byte that is not 0-9, a-f, A-F
};
// Display text, e.g. "invalid hex: invalid character at offset 4".
[[nodiscard]] constexpr corvanta_base::error::Format error_format(HexErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct HexError : corvanta_base::error::Error<HexErrorKind> {};

// Lower-case hex, two digits per byte.
[[nodiscard]] std::string hex_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string hex_encode(std::string_view bytes);

// Strict hex decoding: an even number of digits 0-9 a-f A-F, nothing else (no "0x", no spaces).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view text);

// ---- Digests ------------------------------------------------------------------------------

[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> data);
[[nodiscard]] Sha256Digest sha256(std::string_view data);
// Lower-case hex of the SHA-256 digest (64 characters).
[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> data);
[[nodiscard]] std::string sha256_hex(std::string_view data);

[[nodiscard]] Sha1Digest sha1(std::span<const std::uint8_t> data);
[[nodiscard]] Sha1Digest sha1(std::string_view data);
// Lower-case hex of the SHA-1 digest (40 characters).
[[nodiscard]] std::string sha1_hex(std::span<const std::uint8_t> data);
[[nodiscard]] std::string sha1_hex(std::string_view data);

// HMAC-SHA256 (RFC 2104) of `data` under `key` (any length).
[[nodiscard]] Sha256Digest hmac_sha256(std::span<const std::uint8_t> key,
                                       std::span<const std::uint8_t> data);
[[nodiscard]] Sha256Digest hmac_sha256(std::string_view key, std::string_view data);

// Incremental SHA-256 for digests over a stream of pieces. Feeding pieces one by one gives the
// digest of their concatenation (add your own separators or length prefixes where fields must
// not run together). finish() returns the digest and resets the hasher for a new digest.
class Sha256Hasher {
  public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    Sha256Hasher& update(std::span<const std::uint8_t> data);
    Sha256Hasher& update(std::string_view data);

    [[nodiscard]] Sha256Digest finish();
    [[nodiscard]] std::string finish_hex();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_base::hash
