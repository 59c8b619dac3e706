#pragma once

// Provider OAuth credentials: the connection's sealed token blob opened with the engine's OAuth
// key, the access token used while it is comfortably valid, and otherwise refreshed, directly at
// the provider's token endpoint when the source publishes one without a client secret, or
// through the application's `TokenRefresher` (which holds the secrets) when it does not. Every
// outcome is some credentials for the request (fresh ones, or the expired ones so the attempt
// fails visibly and is retried next pass) plus the connection's status: "needs_reconnection"
// when no refresh can succeed, back to "active" when one does.
//
// Stored token blob: standard base64 of the envelope (nonce, ciphertext, tag; key = the OAuth
// key) of the UTF-8 JSON object {"accessToken", "refreshToken"?, "tokenType"?, "expiresAt"?
// (RFC 3339), "scope"?}. No token, blob or token URL reaches a log line or an error text.

#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/clock.hpp"
#include "corvanta/connection_records.hpp"
#include "db/database.hpp"
#include "provider_sync/http/http_client.hpp"
#include "provider_sync/http/provider_requests.hpp"

namespace corvanta_core::provider_http {

// An access token expiring at or before now + this is refreshed before use.
inline constexpr std::int64_t kExpirySkewSeconds = 300;
inline constexpr std::string_view kDefaultTokenType = "Bearer";

// The opened token blob. Never printed.
struct OAuthTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::string token_type = std::string(kDefaultTokenType);
    std::optional<std::int64_t> expires_at;  // seconds since the epoch; none: no known expiry
    std::optional<std::string> scope;
};

// The application's refresh of a confidential client: a fresh, re-sealed token blob (which the
// application stores itself), or none. Called synchronously; it may block.
class TokenRefresher {
  public:
    virtual ~TokenRefresher() = default;
    [[nodiscard]] virtual std::optional<std::string> refresh_tokens(
        const std::string& connection_id) = 0;
};

// A token endpoint's answer to a refresh-token grant.
struct OAuthRefreshResult {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> token_type;
    std::optional<std::int64_t> expires_in;  // seconds
    std::optional<std::string> scope;
};

// The answer with both tokens shown as "<redacted>" (log lines, test failure output).
std::ostream& operator<<(std::ostream& out, const OAuthRefreshResult& result);

// (token_url, client_id, refresh_token) -> the answer, or a failure text naming no secret.
using TokenEndpoint = std::function<std::expected<OAuthRefreshResult, std::string>(
    const std::string& token_url, const std::string& client_id, const std::string& refresh_token)>;

// Why a token refresh failed: the exchange (transport, or a status outside 200-299), or the
// answer's decoding.
enum class TokenRefreshFailure { Http, Decode };

struct TokenRefreshError {
    TokenRefreshFailure failure = TokenRefreshFailure::Http;
    // No token and no token URL; a non-2xx answer gives "<code> <reason>: <body>", the body
    // repaired to UTF-8 and cut to kMaxEchoedBodyBytes.
    std::string message;
    // The answer's status when the endpoint answered outside 200-299 (log lines show this, not
    // the body).
    std::optional<long> status;
};

// The failure as a log line may show it: the status line for an error answer (whose body is
// the provider's text), else the message.
[[nodiscard]] std::string loggable_text(const TokenRefreshError& error);

// The most of an error answer's body kept in a message.
inline constexpr std::size_t kMaxEchoedBodyBytes = 2048;

// A refresh-token grant POSTed as a form (grant_type, refresh_token, client_id; no client
// secret) to `token_url`: https only (plain http only to a loopback host when `options` allow
// it), no redirects, 30 s / 10 s time-outs. The answer must be one JSON object with a string
// "access_token"; "refresh_token", "token_type", "scope" (strings) and "expires_in" (an integer)
// may be absent or null; other members are skipped.
[[nodiscard]] std::expected<OAuthRefreshResult, TokenRefreshError> request_token_refresh(
    const std::string& token_url, const std::string& client_id, const std::string& refresh_token,
    const HttpClientOptions& options = {});

// What opening and refreshing credentials needs.
struct CredentialContext {
    std::span<const std::uint8_t> oauth_key;  // 32 bytes
    std::shared_ptr<db::Database> database;
    std::shared_ptr<TokenRefresher> refresher;                 // none: no platform fallback
    TokenEndpoint token_endpoint;                              // empty: request_token_refresh
    std::shared_ptr<const corvanta_base::clock::Clock> clock;  // none: the system clock
};

// Standard base64, envelope open, strict JSON of the whole plaintext, fields as described
// above. Any failure gives none, and nothing is logged.
[[nodiscard]] std::optional<OAuthTokens> decode_token_blob(std::span<const std::uint8_t> oauth_key,
                                                           std::string_view blob);

// The stored form of a token object (the inverse of decode_token_blob): its JSON with members in
// the object's order, sealed with `oauth_key`, in standard base64. None when writing or sealing
// fails.
[[nodiscard]] std::optional<std::string> seal_token_blob(std::span<const std::uint8_t> oauth_key,
                                                         const corvanta_base::json::Value& tokens);

[[nodiscard]] ProviderCredentials credentials_from_tokens(const OAuthTokens& tokens);

// Credentials for a request on `connection`; none only when it has no blob or the blob cannot
// be opened.
[[nodiscard]] std::optional<ProviderCredentials> valid_provider_credentials(
    const CredentialContext& context, const Connection& connection);

// Seals and stores the tokens of a direct refresh (keeping the old refresh token when the
// answer has none) and returns the new credentials, also when storing fails or the connection
// is no longer active (then the tokens are used once and discarded).
[[nodiscard]] ProviderCredentials persist_refreshed_tokens(const CredentialContext& context,
                                                           const Connection& connection,
                                                           const OAuthTokens& old_tokens,
                                                           const OAuthRefreshResult& refreshed,
                                                           std::int64_t now);

// "active" (or no status) -> "needs_reconnection"; failures are logged, never returned.
void flag_needs_reconnection(const std::shared_ptr<db::Database>& database,
                             const std::string& connection_id);
// "needs_reconnection" -> "active"; failures are logged, never returned.
void clear_needs_reconnection(const std::shared_ptr<db::Database>& database,
                              const std::string& connection_id);

}  // namespace corvanta_core::provider_http
