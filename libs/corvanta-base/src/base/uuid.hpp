#pragma once

// UUIDs (RFC 9562, formerly RFC 4122): random version 4, name-based version 5 (SHA-1), parsing
// and the canonical text form (36 lower-case characters, hyphenated 8-4-4-4-12).

#include "base/error.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/random.hpp"

namespace corvanta_base::uuid {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Canonical lower-case hyphenated text, e.g. "6ba7b810-9dad-11d1-80b4-00c04fd430c8".
    [[nodiscard]] std::string to_string() const;
    // The version nibble (4 for random, 5 for name-based SHA-1, 0 for the nil UUID).
    [[nodiscard]] constexpr int version() const noexcept { return bytes[6] >> 4; }
    [[nodiscard]] constexpr bool is_nil() const noexcept { return *this == Uuid{}; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
};

enum class UuidErrorKind {
    InvalidFormat,  // not 36 characters of hex digits hyphenated 8-4-4-4-12
};
// Display text, e.g. "invalid UUID: expected 36 characters, got 35".
[[nodiscard]] constexpr corvanta_base::error::Format error_format(UuidErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct UuidError : corvanta_base::error::Error<UuidErrorKind> {};

// The namespaces of RFC 9562 appendix C.
inline constexpr Uuid kNamespaceDns{{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4,
                                     0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
inline constexpr Uuid kNamespaceUrl{{0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4,
                                     0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
inline constexpr Uuid kNamespaceOid{{0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4,
                                     0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
inline constexpr Uuid kNamespaceX500{{0x6b, 0xa7, 0xb8, 0x14, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4,
                                      0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};

// Parses the hyphenated 8-4-4-4-12 form; hex digits in either case. Braces, "urn:uuid:" and the
// 32-digit form without hyphens are rejected.
[[nodiscard]] std::expected<Uuid, UuidError> parse(std::string_view text);

// Same as uuid.to_string().
[[nodiscard]] std::string format(const Uuid& uuid);

// A random version 4 UUID from the CSPRNG.
[[nodiscard]] std::expected<Uuid, random::RandomError> new_v4();
// Text form of a new random version 4 UUID.
[[nodiscard]] std::expected<std::string, random::RandomError> new_v4_string();

// Name-based version 5 UUID: SHA-1 over the 16 namespace bytes followed by the name's bytes,
// first 16 bytes of the digest with version 5 and the RFC variant set. Gives the same result
// as other conforming implementations (e.g. Python's uuid.uuid5).
[[nodiscard]] Uuid v5(const Uuid& name_space, std::string_view name);

}  // namespace corvanta_base::uuid
