#pragma once

// Authenticated envelope encryption (ChaCha20-Poly1305) for the application: an envelope is
// nonce(12) || ciphertext || tag(16) under a 32-byte key, without associated data.

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace corvanta_core {

enum class CoreEnvelopeErrorKind {
    // "master key must be 32 bytes, got <n>".
    InvalidKeyLength,
    // "ciphertext too short — needs at least 28 bytes (nonce + tag), got <n>".
    CiphertextTooShort,
    // "decryption failed (bad key, tampered ciphertext, or wrong wrap version)".
    DecryptionFailed,
    // "OS CSPRNG failed: <system text>".
    NonceGenerationFailed,
};

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(CoreEnvelopeErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct CoreEnvelopeError : corvanta_base::error::Error<CoreEnvelopeErrorKind> {
    // InvalidKeyLength: the key's length; CiphertextTooShort: the data's length.
    std::size_t length = 0;
    // NonceGenerationFailed: the operating system's error text.
    std::string os_error;
};

template <class T>
using EnvelopeResult = std::expected<T, CoreEnvelopeError>;

// A fresh random nonce, then the sealed plaintext.
[[nodiscard]] EnvelopeResult<std::vector<std::uint8_t>> encrypt_envelope(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext);

// The plaintext of an envelope sealed under `key`.
[[nodiscard]] EnvelopeResult<std::vector<std::uint8_t>> decrypt_envelope(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> combined);

// 32 random bytes from the operating system.
[[nodiscard]] EnvelopeResult<std::vector<std::uint8_t>> generate_master_key();

}  // namespace corvanta_core
