#pragma once

// Provider OAuth tokens on the device: the refresh-token grant POSTed straight to a provider's
// token endpoint with a public client id (never a client secret), opening a connection's sealed
// token blob, and storing the tokens of a refresh. Types holding tokens print them as
// "<redacted>"; no token, blob or token URL reaches a log line or an error text.

#include "corvanta/cloud_records.hpp"
#include "corvanta/connection_records.hpp"

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanta_core {

class StorageHandle;

// A token endpoint's answer to a refresh-token grant.
struct OAuthRefreshResult {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> token_type;
    // Seconds.
    std::optional<std::int64_t> expires_in;
    std::optional<std::string> scope;

    friend bool operator==(const OAuthRefreshResult&, const OAuthRefreshResult&) = default;
};
std::ostream& operator<<(std::ostream& out, const OAuthRefreshResult& result);

// An opened token blob.
struct OAuthTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
    // "Bearer" when the blob names none.
    std::string token_type = "Bearer";
    // Seconds since the epoch; none: no known expiry.
    std::optional<std::int64_t> expires_at;
    std::optional<std::string> scope;

    friend bool operator==(const OAuthTokens&, const OAuthTokens&) = default;
};
std::ostream& operator<<(std::ostream& out, const OAuthTokens& tokens);

// What a provider request carries.
struct ProviderCredentials {
    std::string access_token;
    std::string token_type;

    friend bool operator==(const ProviderCredentials&, const ProviderCredentials&) = default;
};
std::ostream& operator<<(std::ostream& out, const ProviderCredentials& credentials);

// One refresh-token grant (form fields grant_type, refresh_token, client_id) to `token_url`:
// https only, no redirects. Transport failures and answers outside 200-299 are `Http`
// ("<code> <reason>: <body>" for a status); an answer without a string "access_token" is
// `Decode`.
[[nodiscard]] std::expected<OAuthRefreshResult, ApiError> refresh_oauth_token(
    const std::string& token_url, const std::string& client_id, const std::string& refresh_token);

// Standard base64, the envelope opened with the 32-byte `oauth_key`, the JSON object
// {"accessToken", "refreshToken"?, "tokenType"?, "expiresAt"? (RFC 3339), "scope"?}. Any
// failure gives none; nothing is logged.
[[nodiscard]] std::optional<OAuthTokens> decode_token_blob(std::span<const std::uint8_t> oauth_key,
                                                           std::string_view blob);

// Seals the tokens of a direct refresh into the connection's blob (keeping the old refresh token
// when the answer has none; the expiry now + `expires_in`), stores it and marks the connection
// active, and returns the new credentials: also when storing fails or the connection is no
// longer active (then they are used once and discarded).
[[nodiscard]] ProviderCredentials persist_refreshed_tokens(std::span<const std::uint8_t> oauth_key,
                                                           const StorageHandle& storage,
                                                           const Connection& connection,
                                                           const OAuthTokens& old_tokens,
                                                           const OAuthRefreshResult& refreshed,
                                                           std::int64_t now);

}  // namespace corvanta_core
