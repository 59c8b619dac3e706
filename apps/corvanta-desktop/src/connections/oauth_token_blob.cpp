/*
 * Turns OAuth tokens into encrypted base64 text and back, and builds the errors that both
 * directions report. Sealing goes from tokens to JSON, then encryption, then base64; opening
 * undoes those steps in reverse and stops at the first that fails. Both need an initialized
 * encryption service and check for it before doing any work. The functions keep no state between
 * calls.
 */
#include "connections/oauth_token_blob.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <string>
#include <utility>

#include "base/json_escape.hpp"
#include "base/rfc3339.hpp"
#include "keys/encryption_service.hpp"
#include "models/strict_base64.hpp"

namespace corvanta::desktop {

// A token counts as expired kTokenExpirySkewSeconds early, and the boundary itself is included:
// with an expiry at 1000 and a skew of s, the result is true from 1000 - s on. Tokens without an
// expiry are not treated as expired.
bool tokensExpired(const OAuthTokens& tokens, Instant now) {
    if (!tokens.expiresAt) {
        return false;
    }
    return now.secondsSince1970 + kTokenExpirySkewSeconds >= tokens.expiresAt->secondsSince1970;
}

// The three kinds that carry a caller's detail get a prefix. The other three already hold a whole
// sentence as their message, so they are shown as they are.
corvanta_base::error::Format error_format(TokenStorageErrorKind kind) noexcept {
    switch (kind) {
        case TokenStorageErrorKind::storageFailed:
            return corvanta_base::error::prefixed("Failed to store OAuth tokens: ");
        case TokenStorageErrorKind::retrievalFailed:
            return corvanta_base::error::prefixed("Failed to retrieve OAuth tokens: ");
        case TokenStorageErrorKind::refreshFailed:
            return corvanta_base::error::prefixed("Failed to refresh OAuth tokens: ");
        case TokenStorageErrorKind::authorizationExpired:
        case TokenStorageErrorKind::notFound:
        case TokenStorageErrorKind::encryptionNotReady:
            break;
    }
    return corvanta_base::error::kPlain;
}

namespace {

TokenStorageError tokenStorageError(TokenStorageErrorKind kind, std::string message) {
    TokenStorageError error;
    error.kind = kind;
    error.message = std::move(message);
    return error;
}

// Expects out to start with the opening brace. A length above 1 means a member is already there,
// so a comma goes first: "{" gets none, while {"accessToken":"a" does.
void tokenJsonMember(std::string& out, std::string_view key, const QString& value) {
    if (out.size() > 1) {
        out.push_back(',');
    }
    corvanta_base::json::append_quoted(out, key);
    out.push_back(':');
    corvanta_base::json::append_quoted(out, value.toStdString());
}

// A present optional member must be a string; null and missing are both absent.
std::expected<std::optional<QString>, QString> tokenJsonOptionalText(const QJsonObject& object,
                                                                     const QString& key) {
    // The outer expected tells a wrong type from success; the inner optional tells an absent
    // member from a present one.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::optional<QString>{};
    }
    if (!value.isString()) {
        return std::unexpected(QStringLiteral("\"%1\" is not a string").arg(key));
    }
    return std::optional<QString>(value.toString());
}

}  // namespace

TokenStorageError TokenStorageError::storageFailed(QString message) {
    return tokenStorageError(TokenStorageErrorKind::storageFailed, message.toStdString());
}
TokenStorageError TokenStorageError::retrievalFailed(QString message) {
    return tokenStorageError(TokenStorageErrorKind::retrievalFailed, message.toStdString());
}
TokenStorageError TokenStorageError::refreshFailed(QString message) {
    return tokenStorageError(TokenStorageErrorKind::refreshFailed, message.toStdString());
}
// Unlike the other factories, this one also records which connection has to be reconnected.
TokenStorageError TokenStorageError::authorizationExpired(const QUuid& connectionId) {
    TokenStorageError error =
        tokenStorageError(TokenStorageErrorKind::authorizationExpired,
                          "Authorization expired. Please reconnect the account.");
    error.connectionId = connectionId;
    return error;
}
TokenStorageError TokenStorageError::notFound() {
    return tokenStorageError(TokenStorageErrorKind::notFound,
                             "OAuth tokens not found for this connection");
}
TokenStorageError TokenStorageError::encryptionNotReady() {
    return tokenStorageError(TokenStorageErrorKind::encryptionNotReady,
                             "Encryption service not initialized. Please log in.");
}

// Writes the members in a fixed order and leaves absent optional ones out instead of writing null.
// The decoder accepts both forms.
QByteArray encodeOAuthTokensJson(const OAuthTokens& tokens) {
    std::string out = "{";
    tokenJsonMember(out, "accessToken", tokens.accessToken);
    if (tokens.refreshToken) {
        tokenJsonMember(out, "refreshToken", *tokens.refreshToken);
    }
    tokenJsonMember(out, "tokenType", tokens.tokenType);
    if (tokens.expiresAt) {
        // Rounds down to whole seconds, so the stored expiry is never later than the real one:
        // 1000.9 becomes 1000.
        const auto seconds =
            static_cast<std::int64_t>(std::floor(tokens.expiresAt->secondsSince1970));
        tokenJsonMember(out, "expiresAt",
                        QString::fromStdString(corvanta_base::rfc3339::format_seconds(seconds)));
    }
    if (tokens.scope) {
        tokenJsonMember(out, "scope", *tokens.scope);
    }
    out.push_back('}');
    return QByteArray::fromStdString(out);
}

// Fails on the first bad member and returns no partial tokens. Members with other names are
// ignored, and empty strings are accepted.
std::expected<OAuthTokens, QString> decodeOAuthTokensJson(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::unexpected(QStringLiteral("the token data is not a JSON object"));
    }
    const QJsonObject object = document.object();
    OAuthTokens tokens;
    for (const auto* key : {"accessToken", "tokenType"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        // A missing member reads as undefined, which is not a string either, so both cases end in
        // the same error.
        if (!value.isString()) {
            return std::unexpected(
                QStringLiteral("\"%1\" is missing or not a string").arg(QLatin1String(key)));
        }
        (QLatin1String(key) == QLatin1String("accessToken") ? tokens.accessToken
                                                            : tokens.tokenType) = value.toString();
    }
    auto refresh = tokenJsonOptionalText(object, QStringLiteral("refreshToken"));
    auto scope = tokenJsonOptionalText(object, QStringLiteral("scope"));
    auto expires = tokenJsonOptionalText(object, QStringLiteral("expiresAt"));
    // All three must be checked before they are dereferenced below. If several are bad, the first
    // in this order is reported.
    for (const auto* part : {&refresh, &scope, &expires}) {
        if (!*part) {
            return std::unexpected(part->error());
        }
    }
    tokens.refreshToken = std::move(*refresh);
    tokens.scope = std::move(*scope);
    // The first dereference reaches the optional, the second its text. An unreadable date fails
    // the whole decode, because an empty expiresAt would make tokensExpired treat the tokens as
    // lasting forever.
    if (*expires) {
        tokens.expiresAt = parseRfc3339(**expires);
        if (!tokens.expiresAt) {
            return std::unexpected(QStringLiteral("\"expiresAt\" is not an ISO 8601 date"));
        }
    }
    return tokens;
}

std::expected<QString, TokenStorageError> sealOAuthTokens(EncryptionService& encryption,
                                                          const OAuthTokens& tokens) {
    if (!encryption.isInitialized()) {
        return std::unexpected(TokenStorageError::encryptionNotReady());
    }
    auto sealed = encryption.encrypt(encodeOAuthTokensJson(tokens), KeyPurpose::oauth);
    if (!sealed) {
        // Encryption can still report notInitialized after the check above. It is mapped to the
        // same error, so the caller sees the login message and not a storage failure.
        if (sealed.error().kind == EncryptionErrorKind::notInitialized) {
            return std::unexpected(TokenStorageError::encryptionNotReady());
        }
        return std::unexpected(
            TokenStorageError::storageFailed(QString::fromStdString(sealed.error().display())));
    }
    return encodeBase64(*sealed);
}

std::expected<OAuthTokens, TokenStorageError> openOAuthTokens(EncryptionService& encryption,
                                                              const QString& blob) {
    if (!encryption.isInitialized()) {
        return std::unexpected(TokenStorageError::encryptionNotReady());
    }
    // Text that is not strict base64 is rejected here, before any decryption is tried.
    const std::optional<QByteArray> sealed = decodeStrictBase64(blob);
    if (!sealed) {
        return std::unexpected(
            TokenStorageError::retrievalFailed(QStringLiteral("Invalid base64 token data")));
    }
    // The key purpose must match the one used in sealOAuthTokens.
    auto plain = encryption.decrypt(*sealed, KeyPurpose::oauth);
    if (!plain) {
        if (plain.error().kind == EncryptionErrorKind::notInitialized) {
            return std::unexpected(TokenStorageError::encryptionNotReady());
        }
        return std::unexpected(
            TokenStorageError::retrievalFailed(QString::fromStdString(plain.error().display())));
    }
    auto tokens = decodeOAuthTokensJson(*plain);
    // The decoder's plain text becomes the detail of a retrieval error, for example "Failed to
    // retrieve OAuth tokens: the token data is not a JSON object".
    if (!tokens) {
        return std::unexpected(TokenStorageError::retrievalFailed(tokens.error()));
    }
    // The tokens move into a new expected, because the decoder's error type is QString and this
    // function's is TokenStorageError.
    return std::move(*tokens);
}

}  // namespace corvanta::desktop
