#pragma once

// Base64 (RFC 4648): the standard alphabet with padding, and the URL-safe alphabet without
// padding. Decoding is strict: only the canonical encoding of some byte string is accepted.

#include "base/error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_base::base64 {

enum class Base64ErrorKind {
    InvalidCharacter,  // a byte outside the alphabet (white space, other alphabet, ...)
    InvalidLength,     // a length no encoding can have
    InvalidPadding,    // missing, misplaced or excess '=' (or any '=' in base64url)
    NonCanonical,      // unused trailing bits of the last symbol are not zero
};
// Display text, e.g. "invalid base64: invalid character at offset 3".
[[nodiscard]] constexpr corvanta_base::error::Format error_format(Base64ErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct Base64Error : corvanta_base::error::Error<Base64ErrorKind> {};

// Standard alphabet (A-Z a-z 0-9 + /) with '=' padding to a multiple of 4.
[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string encode(std::string_view bytes);

// Strict standard decoding: length a multiple of 4, padding exactly as the encoder writes it,
// zero unused bits, no white space, no '-' or '_'.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base64Error> decode(std::string_view text);

// URL-safe alphabet (A-Z a-z 0-9 - _), no padding.
[[nodiscard]] std::string encode_url(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string encode_url(std::string_view bytes);

// Strict base64url decoding: no '=', length mod 4 != 1, zero unused bits, no '+' or '/'.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base64Error> decode_url(
    std::string_view text);

// base64url as providers send payloads: every Unicode White_Space character is removed (line
// breaks included), then every trailing '=', and the rest is decoded with `decode_url`.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base64Error> decode_url_lenient(
    std::string_view text);

}  // namespace corvanta_base::base64
