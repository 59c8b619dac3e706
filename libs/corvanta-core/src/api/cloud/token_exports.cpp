// The OAuth token and wrapped-key functions of the public API: thin wrappers over the cloud
// request layer and the provider credentials.

#include "api/handle_impl.hpp"
#include "cloud/token_refresh.hpp"
#include "cloud/wrapped_keys.hpp"
#include "corvanta/oauth_tokens.hpp"
#include "corvanta/wrapped_keys.hpp"
#include "provider_sync/http/credentials.hpp"

#include <ostream>
#include <utility>

namespace corvanta_core {

namespace {

// Takes its argument by value so the strings can be moved out instead of copied; a caller that no
// longer needs its tokens passes them with std::move. The copy is written field by field, so a
// field added to the token types has to be added here and in http_tokens, or it is silently lost
// on the way through.
OAuthTokens public_tokens(provider_http::OAuthTokens tokens) {
    OAuthTokens out;
    out.access_token = std::move(tokens.access_token);
    out.refresh_token = std::move(tokens.refresh_token);
    out.token_type = std::move(tokens.token_type);
    out.expires_at = tokens.expires_at;
    out.scope = std::move(tokens.scope);
    return out;
}

// The reverse of public_tokens. It copies instead of moving because the caller keeps its tokens.
provider_http::OAuthTokens http_tokens(const OAuthTokens& tokens) {
    provider_http::OAuthTokens out;
    out.access_token = tokens.access_token;
    out.refresh_token = tokens.refresh_token;
    out.token_type = tokens.token_type;
    out.expires_at = tokens.expires_at;
    out.scope = tokens.scope;
    return out;
}

// The values are handed over by position, so their order has to follow the internal type; swapping
// two of the same type would still compile.
provider_http::OAuthRefreshResult http_refresh(const OAuthRefreshResult& result) {
    return {result.access_token, result.refresh_token, result.token_type, result.expires_in,
            result.scope};
}

}  // namespace

// Converts first and then prints with the provider layer's own operator, so both types give the
// same text and what is masked is decided there.
std::ostream& operator<<(std::ostream& out, const OAuthRefreshResult& result) {
    return out << http_refresh(result);
}

// The access token is masked without looking at it, while the refresh token shows whether one is
// present. Tokens of type Bearer with no other field set end in "refresh_token: none, token_type:
// Bearer, expires_at: none, scope: none}".
std::ostream& operator<<(std::ostream& out, const OAuthTokens& tokens) {
    out << "OAuthTokens{access_token: <redacted>, refresh_token: "
        << (tokens.refresh_token ? "<redacted>" : "none") << ", token_type: " << tokens.token_type
        << ", expires_at: ";
    if (tokens.expires_at) {
        out << *tokens.expires_at;
    } else {
        out << "none";
    }
    return out << ", scope: " << tokens.scope.value_or("none") << "}";
}

// Only the token type is written out; the access token's value must stay out of this text, since
// it may end up in logs or test output.
std::ostream& operator<<(std::ostream& out, const ProviderCredentials& credentials) {
    return out << "ProviderCredentials{access_token: <redacted>, token_type: "
               << credentials.token_type << "}";
}

std::expected<OAuthRefreshResult, ApiError> refresh_oauth_token(const std::string& token_url,
                                                                const std::string& client_id,
                                                                const std::string& refresh_token) {
    auto refreshed = cloud::refresh_oauth_token(token_url, client_id, refresh_token);
    if (!refreshed) {
        // The cloud layer's error goes to the caller unchanged.
        return std::unexpected(std::move(refreshed.error()));
    }
    // expires_in is passed on as received and is not turned into an expires_at here;
    // persist_refreshed_tokens is the function that also takes the current time.
    return OAuthRefreshResult{std::move(refreshed->access_token),
                              std::move(refreshed->refresh_token), std::move(refreshed->token_type),
                              refreshed->expires_in, std::move(refreshed->scope)};
}

// A blob that can't be decoded gives nullopt without a reason, so callers can't tell one cause
// from another.
std::optional<OAuthTokens> decode_token_blob(std::span<const std::uint8_t> oauth_key,
                                             std::string_view blob) {
    auto tokens = provider_http::decode_token_blob(oauth_key, blob);
    if (!tokens) {
        return std::nullopt;
    }
    return public_tokens(std::move(*tokens));
}

// Needs both the old tokens and the refresh result, and hands the provider layer converted copies,
// so the caller's objects stay as they were. Only the access token and its type come back; a new
// refresh token is not part of the result.
ProviderCredentials persist_refreshed_tokens(std::span<const std::uint8_t> oauth_key,
                                             const StorageHandle& storage,
                                             const Connection& connection,
                                             const OAuthTokens& old_tokens,
                                             const OAuthRefreshResult& refreshed,
                                             std::int64_t now) {
    // Only the key and the handle's database are set; other members of the context keep their
    // defaults.
    provider_http::CredentialContext context;
    context.oauth_key = oauth_key;
    context.database = api::HandleFactory::impl(storage).database;
    auto credentials = provider_http::persist_refreshed_tokens(
        context, connection, http_tokens(old_tokens), http_refresh(refreshed), now);
    return ProviderCredentials{std::move(credentials.access_token),
                               std::move(credentials.token_type)};
}

std::expected<std::vector<WrappedKeySummaryDto>, ApiError> list_wrapped_keys(
    std::string_view base_url, std::string_view auth_token) {
    return cloud::list_wrapped_keys(base_url, auth_token);
}

std::expected<WrappedKeyBlobDto, ApiError> fetch_wrapped_key(std::string_view base_url,
                                                             std::string_view auth_token,
                                                             std::string_view kind) {
    return cloud::fetch_wrapped_key(base_url, auth_token, kind);
}

// Success carries no value. The kind, blob and version are forwarded without any check at this
// level.
std::expected<void, ApiError> upload_wrapped_key(std::string_view base_url,
                                                 std::string_view auth_token, std::string_view kind,
                                                 std::span<const std::uint8_t> blob,
                                                 std::int32_t version) {
    return cloud::upload_wrapped_key(base_url, auth_token, kind, blob, version);
}

// Has two levels of result: an error if the call failed, otherwise a bool. Testing the expected
// alone is not enough, because one that holds false still converts to true; callers have to read
// the value as well.
std::expected<bool, ApiError> claim_wrapped_key(std::string_view base_url,
                                                std::string_view auth_token, std::string_view kind,
                                                std::span<const std::uint8_t> blob,
                                                std::int32_t version) {
    return cloud::claim_wrapped_key(base_url, auth_token, kind, blob, version);
}

std::expected<void, ApiError> remove_wrapped_key(std::string_view base_url,
                                                 std::string_view auth_token,
                                                 std::string_view kind) {
    return cloud::remove_wrapped_key(base_url, auth_token, kind);
}

}  // namespace corvanta_core
