/*
 * Turns random bytes into a typeable code, and a typed code into the key that seals or opens the
 * master key. wrap and unwrap share one path: validate normalizes and checks the text,
 * deriveWrappingKey folds look-alikes and stretches the result, and the envelope functions encrypt
 * or decrypt with that key. A change to the folding, the salt or the iteration count gives
 * existing codes a different key, so copies sealed earlier no longer open. Failures travel back as
 * RecoveryCodeError values, and the kind picks the user-facing text.
 */
#include "keys/recovery_code.hpp"

#include "corvanta/envelope.hpp"
#include "keys/key_crypto.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <QTextBoundaryFinder>

namespace corvanta::desktop {

corvanta_base::error::Format error_format(RecoveryCodeErrorKind kind) noexcept {
    using corvanta_base::error::prefixed;
    switch (kind) {
        case RecoveryCodeErrorKind::wrappingFailed:
            return prefixed("Failed to wrap key with recovery code: ");
        case RecoveryCodeErrorKind::unwrappingFailed:
            // The cause is always empty: the separator closes the parenthesis.
            return corvanta_base::error::with_cause(
                "We couldn't unlock with that recovery code. Make sure each character is correct. "
                "(",
                ")");
        case RecoveryCodeErrorKind::invalidCode:
            return prefixed(
                "Recovery code contains characters we don't recognise. Codes use only letters and "
                "digits \u2014 check for typos.");
        // Both length kinds leave the switch for the shared text below, which also gives the
        // function a return value on every path.
        case RecoveryCodeErrorKind::tooShort:
        case RecoveryCodeErrorKind::tooLong:
            break;
    }
    return prefixed(
        "Recovery code is the wrong length. It should be 24 characters (excluding dashes).");
}

RecoveryCodeError RecoveryCodeError::of(RecoveryCodeErrorKind kind, std::string message) {
    RecoveryCodeError error;
    error.kind = kind;
    error.message = std::move(message);
    return error;
}

namespace {

// The user-perceived characters of a text.
QStringList recoveryCodeGraphemes(const QString& text) {
    // Each boundary closes the piece that began at the previous one. "E" followed by U+0301 comes
    // out as one entry of two UTF-16 units, and an empty text gives an empty list.
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

bool recoveryCodeAccepts(const QString& character) {
    // A character of several UTF-16 units, such as a letter with a combining accent or a surrogate
    // pair, can't be a code symbol.
    if (character.size() != 1) {
        return false;
    }
    const char16_t c = character.front().unicode();
    return (c < 0x80 &&
            RecoveryCode::alphabet.find(static_cast<char>(c)) != std::string_view::npos) ||
           c == u'O' || c == u'I' || c == u'L';
}

}  // namespace

RecoveryCodeResult<QString> RecoveryCode::generate() {
    std::uint8_t bytes[15] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        const unsigned long code = ERR_get_error();
        // Empties this thread's OpenSSL error queue, so a later call doesn't report an entry left
        // over from this one.
        ERR_clear_error();
        return std::unexpected(
            RecoveryCodeError::of(RecoveryCodeErrorKind::wrappingFailed,
                                  "RAND_bytes failed (" + std::to_string(code) + ")"));
    }
    // 15 bytes are 120 bits, which is exactly 24 symbols of five bits, so nothing is dropped and
    // the code has the length validate asks for.
    QString code = encode(bytes);
    // These bytes are equivalent to the code itself, so they don't stay behind on the stack.
    wipe(std::span<std::uint8_t>(bytes));
    return code;
}

QString RecoveryCode::encode(std::span<const std::uint8_t> bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size() * 8 / 5));
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const std::uint8_t byte : bytes) {
        // At most 4 unread bits meet 8 new ones, so the buffer needs no more than 12 bits. For 00
        // 44, the first byte gives symbol 0 and leaves three bits; the second makes eleven, read
        // as 00001 and 00010 (symbols 1 and 2), with one bit left to drop.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31U]);
            bits -= 5;
        }
        buffer &= (1U << bits) - 1U;  // only the unread bits are kept
    }
    return out;
}

QString RecoveryCode::normalize(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    // Works on code points, so a character outside the 16-bit range is tested and kept whole
    // instead of as two surrogates.
    const QList<uint> scalars = text.toUcs4();
    for (const uint scalar : scalars) {
        const char32_t c = scalar;
        if (QChar::isSpace(c) || c == U'-') {
            continue;
        }
        kept += QString::fromUcs4(&c, 1);
    }
    // QString::toUpper doesn't depend on the system locale, so "i" becomes "I" under Turkish
    // settings too.
    return kept.toUpper();
}

RecoveryCodeResult<QString> RecoveryCode::validate(const QString& text) {
    const QString normalized = normalize(text);
    // Counting comes after normalization because upper-casing can lengthen the text: 22 symbols
    // and one sharp s count as 24.
    const QStringList characters = recoveryCodeGraphemes(normalized);
    if (characters.size() < length) {
        return std::unexpected(RecoveryCodeError::of(RecoveryCodeErrorKind::tooShort));
    }
    if (characters.size() > length) {
        return std::unexpected(RecoveryCodeError::of(RecoveryCodeErrorKind::tooLong));
    }
    // Once this loop passes, each character is a single ASCII unit, so the returned string is
    // exactly 24 units long.
    for (const QString& character : characters) {
        if (!recoveryCodeAccepts(character)) {
            return std::unexpected(RecoveryCodeError::of(RecoveryCodeErrorKind::invalidCode));
        }
    }
    return normalized;
}

QString RecoveryCode::displayForm(const QString& text) {
    QString out;
    const QStringList characters = recoveryCodeGraphemes(normalize(text));
    for (qsizetype i = 0; i < characters.size(); ++i) {
        // A 24-symbol code gets dashes before indexes 4, 8, 12, 16 and 20. The result can be given
        // back to validate, since normalize drops the dashes again.
        if (i > 0 && i % 4 == 0) {
            out += QLatin1Char('-');
        }
        out += characters[i];
    }
    return out;
}

RecoveryCodeResult<SecretBytes> RecoveryCode::deriveWrappingKey(const QString& normalizedCode) {
    QString password = normalizedCode;
    // Folding happens here and not in validate, so the user's text stays as typed while "O1" and
    // "0I" still lead to the same key. Only capitals are folded, hence the need for a normalized
    // code.
    password.replace(u'O', u'0').replace(u'I', u'1').replace(u'L', u'1');
    QByteArray passwordBytes = password.toUtf8();
    // With a constant salt the key depends on the code alone, so no further value has to be kept
    // to unlock.
    auto key =
        pbkdf2Sha256(std::span<const std::uint8_t>(
                         reinterpret_cast<const std::uint8_t*>(passwordBytes.constData()),
                         static_cast<std::size_t>(passwordBytes.size())),
                     std::span<const std::uint8_t>(
                         reinterpret_cast<const std::uint8_t*>(kdfSalt.data()), kdfSalt.size()),
                     kdfIterations, 32);
    // Comes before the result is checked, so the failure path clears the buffer as well.
    wipe(passwordBytes);
    password.fill(u'\0');
    // unwrap passes this error on unchanged, so it too can return wrappingFailed.
    if (!key) {
        return std::unexpected(RecoveryCodeError::of(RecoveryCodeErrorKind::wrappingFailed,
                                                     "PBKDF2 failed: " + key.error().display()));
    }
    return std::move(*key);
}

RecoveryCodeResult<QByteArray> RecoveryCode::wrap(const SecretBytes& masterKey,
                                                  const QString& code) {
    // The key length is checked before the code, so a call with both wrong reports the key.
    if (masterKey.size() != 32) {
        return std::unexpected(RecoveryCodeError::of(
            RecoveryCodeErrorKind::wrappingFailed,
            "master key must be 32 bytes, got " + std::to_string(masterKey.size())));
    }
    // Cheap validation comes before the slow derivation, so a typing mistake is answered at once.
    auto normalized = validate(code);
    if (!normalized) {
        return std::unexpected(normalized.error());
    }
    auto key = deriveWrappingKey(*normalized);
    if (!key) {
        return std::unexpected(key.error());
    }
    // For a 32-byte key the box is 12 bytes of nonce, 32 of ciphertext and 16 of tag, which makes
    // wrappedSize, 60.
    auto sealed = corvanta_core::encrypt_envelope(key->bytes(), masterKey.bytes());
    if (!sealed) {
        return std::unexpected(
            RecoveryCodeError::of(RecoveryCodeErrorKind::wrappingFailed, sealed.error().display()));
    }
    return QByteArray(reinterpret_cast<const char*>(sealed->data()),
                      static_cast<qsizetype>(sealed->size()));
}

RecoveryCodeResult<SecretBytes> RecoveryCode::unwrap(const QByteArray& sealed,
                                                     const QString& code) {
    auto normalized = validate(code);
    if (!normalized) {
        return std::unexpected(normalized.error());
    }
    auto key = deriveWrappingKey(*normalized);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto opened = corvanta_core::decrypt_envelope(
        key->bytes(),
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sealed.constData()),
                                      static_cast<std::size_t>(sealed.size())));
    // The tag check can't tell a wrong code from a truncated or altered copy, so all of them end
    // in unwrappingFailed.
    if (!opened) {
        return std::unexpected(RecoveryCodeError::of(RecoveryCodeErrorKind::unwrappingFailed,
                                                     opened.error().display()));
    }
    // SecretBytes takes its own copy first; only then can the decrypted buffer be wiped.
    SecretBytes plain(*opened);
    wipe(std::span<std::uint8_t>(*opened));
    return plain;
}

}  // namespace corvanta::desktop
