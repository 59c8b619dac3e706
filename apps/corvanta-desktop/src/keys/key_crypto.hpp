#pragma once

// The key primitives of the application's end-to-end encryption, on OpenSSL 3: X25519 key
// agreement, HKDF-SHA256 (without salt) and PBKDF2-HMAC-SHA256. Derivations are slow on purpose
// (PBKDF2): call them off the GUI thread.

#include "base/error.hpp"
#include "keys/secret_bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace corvanta::desktop {

enum class KeyCryptoErrorKind {
    // An argument of the wrong size or range.
    invalidInput,
    // OpenSSL reported a failure (message: the failing step and OpenSSL's text).
    libraryFailure,
};
[[nodiscard]] corvanta_base::error::Format error_format(KeyCryptoErrorKind kind) noexcept;
struct KeyCryptoError : corvanta_base::error::Error<KeyCryptoErrorKind> {};

template <class T>
using KeyCryptoResult = std::expected<T, KeyCryptoError>;

inline constexpr std::size_t kX25519KeySize = 32;
using X25519PublicKey = std::array<std::uint8_t, kX25519KeySize>;

struct X25519KeyPair {
    SecretBytes privateKey;  // 32 bytes
    X25519PublicKey publicKey{};
};

// A fresh key pair from the system's random source.
[[nodiscard]] KeyCryptoResult<X25519KeyPair> generateX25519KeyPair();

// The public key of a 32-byte private key.
[[nodiscard]] KeyCryptoResult<X25519PublicKey> x25519PublicKey(const SecretBytes& privateKey);

// The shared secret of our private key and the peer's public key; an all-zero result (a
// low-order peer key) fails.
[[nodiscard]] KeyCryptoResult<SecretBytes> x25519SharedSecret(
    const SecretBytes& privateKey, std::span<const std::uint8_t> peerPublicKey);

// HKDF-SHA256 (RFC 5869) without salt: extract with a zero salt, expand with `info`.
[[nodiscard]] KeyCryptoResult<SecretBytes> hkdfSha256(std::span<const std::uint8_t> inputKey,
                                                      std::span<const std::uint8_t> info,
                                                      std::size_t length);
[[nodiscard]] KeyCryptoResult<SecretBytes> hkdfSha256(const SecretBytes& inputKey,
                                                      std::string_view info, std::size_t length);

// PBKDF2 (RFC 8018) with HMAC-SHA256.
[[nodiscard]] KeyCryptoResult<SecretBytes> pbkdf2Sha256(std::span<const std::uint8_t> password,
                                                        std::span<const std::uint8_t> salt,
                                                        std::uint32_t iterations,
                                                        std::size_t length);

}  // namespace corvanta::desktop
