#pragma once

// The recovery code: the account's offline unlock secret. 24 symbols of a 32-symbol alphabet
// (digits and capital letters without I, L, O and U; 120 bits), shown in six groups of four. A
// key derived from it (PBKDF2-HMAC-SHA256, 310,000 iterations) seals the 32-byte master key as a
// 60-byte ChaCha20-Poly1305 box (nonce, ciphertext, tag) for the cloud's copy. Pure functions;
// derivation, wrap and unwrap are slow on purpose: call them off the GUI thread.

#include "base/error.hpp"
#include "keys/secret_bytes.hpp"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <expected>
#include <span>

namespace corvanta::desktop {

enum class RecoveryCodeErrorKind {
    wrappingFailed,
    unwrappingFailed,
    invalidCode,
    tooShort,
    tooLong
};
[[nodiscard]] corvanta_base::error::Format error_format(RecoveryCodeErrorKind kind) noexcept;
// `display()` is the user-facing text; the two failures carry the cause's text as the message.
struct RecoveryCodeError : corvanta_base::error::Error<RecoveryCodeErrorKind> {
    [[nodiscard]] static RecoveryCodeError of(RecoveryCodeErrorKind kind, std::string message = {});
};

template <class T>
using RecoveryCodeResult = std::expected<T, RecoveryCodeError>;

struct RecoveryCode {
    static constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    static constexpr int length = 24;
    static constexpr std::string_view kdfSalt = "tavesko-unwrap-kdf-2";
    static constexpr std::uint32_t kdfIterations = 310'000;
    static constexpr std::size_t wrappedSize = 60;

    // A new code: 15 random bytes encoded.
    [[nodiscard]] static RecoveryCodeResult<QString> generate();
    // Five bits a symbol, most significant first; left-over bits (fewer than 5) are dropped.
    [[nodiscard]] static QString encode(std::span<const std::uint8_t> bytes);
    // Drops every White_Space character and every U+002D, then upper-cases (full mapping: one
    // character may become several). Never fails, checks nothing.
    [[nodiscard]] static QString normalize(const QString& text);
    // The normalized code of typed text: exactly 24 user-perceived characters (length first),
    // each an alphabet symbol or one of the look-alikes O, I and L, which stay as typed.
    [[nodiscard]] static RecoveryCodeResult<QString> validate(const QString& text);
    // The normalized text with "-" before every fourth character; no validation.
    [[nodiscard]] static QString displayForm(const QString& text);
    // The 32-byte wrapping key of a validated code (O read as 0, I and L as 1).
    [[nodiscard]] static RecoveryCodeResult<SecretBytes> deriveWrappingKey(
        const QString& normalizedCode);
    // Seals a 32-byte master key under a code in any typed form: 60 bytes, fresh nonce.
    [[nodiscard]] static RecoveryCodeResult<QByteArray> wrap(const SecretBytes& masterKey,
                                                             const QString& code);
    // Opens a sealed copy with a typed code.
    [[nodiscard]] static RecoveryCodeResult<SecretBytes> unwrap(const QByteArray& sealed,
                                                                const QString& code);
};

}  // namespace corvanta::desktop
