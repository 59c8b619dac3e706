#pragma once

// A connection's provider tokens as stored and uploaded: the token blob, standard Base64 of the
// "oauth"-purpose envelope (nonce, ciphertext, tag) of the tokens' compact JSON. The core opens
// the same blob with the same key when it syncs, so the JSON form below is shared with it:
// {"accessToken", "refreshToken"?, "tokenType", "expiresAt"? (whole-second UTC "...Z"),
// "scope"?} written in that order, absent fields left out.

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <expected>
#include <optional>

#include "base/error.hpp"
#include "data/cloud_services.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class EncryptionService;

// Tokens with this many seconds left or fewer are refreshed before use.
inline constexpr double kTokenExpirySkewSeconds = 300.0;

// True when `tokens` expire at or before `now` + 300 s; never without an expiry.
[[nodiscard]] bool tokensExpired(const OAuthTokens& tokens, Instant now);

enum class TokenStorageErrorKind {
    storageFailed,
    retrievalFailed,
    refreshFailed,
    authorizationExpired,
    notFound,
    encryptionNotReady,
};
[[nodiscard]] corvanta_base::error::Format error_format(TokenStorageErrorKind kind) noexcept;

// `display()` is the user-facing sentence; `connectionId` is set for `authorizationExpired`.
struct TokenStorageError : corvanta_base::error::Error<TokenStorageErrorKind> {
    QUuid connectionId;

    static TokenStorageError storageFailed(QString message);
    static TokenStorageError retrievalFailed(QString message);
    static TokenStorageError refreshFailed(QString message);
    static TokenStorageError authorizationExpired(const QUuid& connectionId);
    static TokenStorageError notFound();
    static TokenStorageError encryptionNotReady();

    [[nodiscard]] QString text() const { return QString::fromStdString(display()); }
};

// The compact JSON text of the tokens (the blob's plaintext).
[[nodiscard]] QByteArray encodeOAuthTokensJson(const OAuthTokens& tokens);
// Keys in any order; "accessToken" and "tokenType" required strings, the others may be missing
// or null; "expiresAt" RFC 3339 with "Z" or an hours-and-minutes offset and no fraction. The
// error is a short reason naming the key, never a value.
[[nodiscard]] std::expected<OAuthTokens, QString> decodeOAuthTokensJson(const QByteArray& json);

// Seals the tokens under the "oauth" key: the blob. `encryptionNotReady` without keys,
// `storageFailed` when sealing fails.
[[nodiscard]] std::expected<QString, TokenStorageError> sealOAuthTokens(
    EncryptionService& encryption, const OAuthTokens& tokens);
// Opens a blob: `encryptionNotReady` without keys; `retrievalFailed` with "Invalid base64 token
// data" for text that is not strict Base64, else with the opening or decoding failure.
[[nodiscard]] std::expected<OAuthTokens, TokenStorageError> openOAuthTokens(
    EncryptionService& encryption, const QString& blob);

}  // namespace corvanta::desktop
