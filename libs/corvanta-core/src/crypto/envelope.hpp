// Authenticated envelope encryption (ChaCha20-Poly1305) and the device-sync key rule.
//
// Unversioned envelope: nonce(12) || ciphertext || tag(16), no associated data.
// Versioned envelope:   0x01 || nonce(12) || ciphertext || tag(16), associated data = the
//                       encoded EnvelopeContext.
#pragma once

#include "base/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace corvanta_core::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kNonceLen = 12;
inline constexpr std::size_t kTagLen = 16;
inline constexpr std::size_t kMinEnvelopeLen = kNonceLen + kTagLen;  // 28
inline constexpr std::uint8_t kVersionByte = 0x01;
inline constexpr std::size_t kMinVersionedLen = 1 + kMinEnvelopeLen;  // 29

enum class EnvelopeErrorKind {
    InvalidKeyLength,
    CiphertextTooShort,
    DecryptionFailed,
    NonceGenerationFailed
};

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(EnvelopeErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

// Internal error of the envelope functions; other core subsystems embed display() in their
// own messages.
struct EnvelopeError : corvanta_base::error::Error<EnvelopeErrorKind> {
    std::size_t length = 0;  // InvalidKeyLength: key length; CiphertextTooShort: data length
    std::string os_error;    // NonceGenerationFailed: the operating system's error text

    static EnvelopeError invalid_key_length(std::size_t len);
    static EnvelopeError ciphertext_too_short(std::size_t len);
    static EnvelopeError decryption_failed();
    static EnvelopeError nonce_generation_failed(std::string os_text);
};

// Error of the functions exported to the application (same cases and payloads as
// EnvelopeError, different wording).
struct CoreEnvelopeError : corvanta_base::error::Error<EnvelopeErrorKind> {
    std::size_t length = 0;
    std::string os_error;

    static CoreEnvelopeError from(const EnvelopeError& e);
};

// Binds a versioned envelope to what it carries. Never stored or sent; both sides rebuild it.
struct EnvelopeContext {
    std::string label;
    std::string entity_id;
    std::uint64_t version = 0;
    Bytes site_id;

    // The associated data: 0x01, then (len, bytes) of label, (len, bytes) of entity_id,
    // version, (len, bytes) of site_id; every length and the version 8-byte little-endian.
    [[nodiscard]] Bytes encode() const;
};

// Internal functions (device sync, provider sync).
[[nodiscard]] std::expected<Bytes, EnvelopeError> encrypt_envelope(ByteView key,
                                                                   ByteView plaintext);
[[nodiscard]] std::expected<Bytes, EnvelopeError> decrypt_envelope(ByteView key, ByteView data);
[[nodiscard]] std::expected<Bytes, EnvelopeError> encrypt_with_context(
    ByteView key, ByteView plaintext, const EnvelopeContext& context);
[[nodiscard]] std::expected<Bytes, EnvelopeError> decrypt_with_context(
    ByteView key, ByteView data, const EnvelopeContext& context);
// HKDF-SHA256, no salt, info "sync", 32-byte output. Cannot fail for this output length.
[[nodiscard]] std::array<std::uint8_t, kKeyLen> derive_sync_key(ByteView master);

// Functions exported to the application.
namespace exported {
[[nodiscard]] std::expected<Bytes, CoreEnvelopeError> encrypt_envelope(ByteView key,
                                                                       ByteView plaintext);
[[nodiscard]] std::expected<Bytes, CoreEnvelopeError> decrypt_envelope(ByteView key,
                                                                       ByteView combined);
[[nodiscard]] std::expected<Bytes, CoreEnvelopeError> generate_master_key();
}  // namespace exported

namespace detail {
// Seals `plaintext` under a 32-byte key and 12-byte nonce with `aad`; returns ciphertext || tag.
// Fresh nonces come from the public functions; this form exists for known-answer checks.
[[nodiscard]] Bytes seal(std::span<const std::uint8_t, kKeyLen> key,
                         std::span<const std::uint8_t, kNonceLen> nonce, ByteView aad,
                         ByteView plaintext);
// Fills `out` from the operating system's entropy source (getentropy, at most 256 bytes a call).
// Returns the error text on failure.
[[nodiscard]] std::expected<void, std::string> os_random(std::span<std::uint8_t> out);
}  // namespace detail

}  // namespace corvanta_core::crypto
