/*
 * Converts UUIDs between 16 bytes and hyphenated text, and creates them from random bytes or from
 * a SHA-1 hash. Both generators fill all 16 bytes first and then overwrite the version and variant
 * bits through one shared helper. Failures to parse or to get random bytes are returned as
 * std::expected errors, whereas the name-based generator has no error path.
 */
#include "base/uuid.hpp"

#include <cstring>

#include "base/hash.hpp"

namespace corvanta_base::uuid {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Each offset counts the earlier hyphens: 8, 8+1+4 = 13, then 18 and 23.
bool is_hyphen_position(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

UuidError invalid(std::string detail) {
    return UuidError{UuidError::Kind::InvalidFormat, "invalid UUID: " + std::move(detail)};
}

// Overwrites six bits and keeps the rest, so it must run after the bytes are filled. With version
// 4, byte 6 goes from 0xd5 to 0x45; in byte 8 the top two bits become 10, so 0xff turns into 0xbf.
void set_version_and_variant(Uuid& u, int version) {
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | (version << 4));
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);
}

}  // namespace

std::string Uuid::to_string() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // These are byte indexes, not text offsets: 32 digits and 4 hyphens fill the 36 reserved
        // characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(kHexDigits[bytes[i] >> 4]);
        out.push_back(kHexDigits[bytes[i] & 0x0f]);
    }
    return out;
}

std::string format(const Uuid& uuid) {
    return uuid.to_string();
}

std::expected<Uuid, UuidError> parse(std::string_view text) {
    if (text.size() != 36) {
        return std::unexpected(
            invalid("expected 36 characters, got " + std::to_string(text.size())));
    }
    Uuid u;
    // Counts hex digits only, so hyphens don't shift the target: the digit at offset 9 is number 8
    // and goes to byte 4.
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_hyphen_position(i)) {
            if (text[i] != '-') {
                return std::unexpected(invalid("expected '-' at offset " + std::to_string(i)));
            }
            continue;
        }
        int v = hex_value(text[i]);
        if (v < 0) {
            return std::unexpected(invalid("invalid hex digit at offset " + std::to_string(i)));
        }
        auto& b = u.bytes[nibble / 2];
        // The first digit of a pair sets the high half and the second is OR-ed in: "6b" gives
        // 0x60, then 0x6b.
        b = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : b | v);
        ++nibble;
    }
    return u;
}

std::expected<Uuid, random::RandomError> new_v4() {
    Uuid u;
    if (auto filled = random::fill_random(u.bytes); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    set_version_and_variant(u, 4);
    return u;
}

std::expected<std::string, random::RandomError> new_v4_string() {
    auto u = new_v4();
    if (!u) {
        return std::unexpected(std::move(u.error()));
    }
    return u->to_string();
}

Uuid v5(const Uuid& name_space, std::string_view name) {
    hash::Sha1Digest digest;
    {
        // SHA-1 over the namespace bytes followed by the name bytes.
        std::string buf;
        buf.reserve(16 + name.size());
        buf.append(reinterpret_cast<const char*>(name_space.bytes.data()), name_space.bytes.size());
        buf.append(name);
        digest = hash::sha1(std::string_view(buf));
    }
    Uuid u;
    // A SHA-1 digest has 20 bytes; the last four are dropped.
    std::memcpy(u.bytes.data(), digest.data(), u.bytes.size());
    set_version_and_variant(u, 5);
    return u;
}

}  // namespace corvanta_base::uuid
