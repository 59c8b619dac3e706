#include "provider_sync/http/credentials.hpp"

#include <utility>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "base/rfc3339.hpp"
#include "crypto/envelope.hpp"
#include "provider_config/request.hpp"
#include "provider_sync/http/transfer.hpp"
#include "store/accounts/connection.hpp"
#include "store/catalogue/source.hpp"
#include "store/common/query.hpp"

namespace corvanta_core::provider_http {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;

namespace {

constexpr std::string_view kLogTarget = "corvanta_core::bridge::provider_sync";
// The last second RFC 3339 can write (9999-12-31T23:59:59Z).
constexpr std::int64_t kLastRfc3339Second = 253402300799;

std::optional<std::string> string_member(const json::Object& o, std::string_view name) {
    const json::Value* v = o.find(name);
    const std::string* s = v != nullptr ? v->if_string() : nullptr;
    return s != nullptr ? std::optional<std::string>(*s) : std::nullopt;
}

std::int64_t now_seconds(const CredentialContext& context) {
    const double now = context.clock ? context.clock->now() : corvanta_base::clock::now_seconds();
    return static_cast<std::int64_t>(now);
}

// now + seconds when that is a writable RFC 3339 instant.
std::optional<std::int64_t> checked_expiry(std::int64_t now, std::int64_t seconds) {
    std::int64_t at = 0;
    if (__builtin_add_overflow(now, seconds, &at) || at > kLastRfc3339Second || at < 0) {
        return std::nullopt;
    }
    return at;
}

// The direct route's token URL and client id, when the source publishes both.
std::optional<std::pair<std::string, std::string>> direct_config(const CredentialContext& context,
                                                                 const Connection& connection) {
    store::SourceRepository sources(context.database);
    auto source = sources.get(connection.source_id);
    if (!source || !source->oauth_config) {
        return std::nullopt;
    }
    auto token_url = store::oauth_token_url(*source->oauth_config);
    if (!token_url || !*token_url) {
        return std::nullopt;
    }
    auto parsed = json::parse(*source->oauth_config);
    const json::Object* object = parsed ? parsed->if_object() : nullptr;
    if (object == nullptr) {
        return std::nullopt;
    }
    auto client_id = string_member(*object, "client_id");
    if (!client_id) {
        return std::nullopt;
    }
    return std::pair{std::move(**token_url), std::move(*client_id)};
}

std::string form_value(std::string_view name, std::string_view value) {
    return provider_config::encode_query_component(name) + "=" +
           provider_config::encode_query_component(value);
}

}  // namespace

std::expected<OAuthRefreshResult, std::string> refresh_oauth_token(
    const std::string& token_url, const std::string& client_id, const std::string& refresh_token,
    const HttpClientOptions& options) {
    const bool https = store::is_acceptable_token_url(token_url);
    if (!https && !(options.allow_loopback_http &&
                    provider_config::is_acceptable_base_url(token_url, true))) {
        return std::unexpected(std::string("token endpoint is not an https address"));
    }
    detail::Exchange exchange;
    exchange.method = "POST";
    exchange.url = token_url;
    exchange.protocols = options.allow_loopback_http ? "http,https" : "https";
    exchange.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                        {"Accept", "application/json"}};
    exchange.body = form_value("grant_type", "refresh_token") + "&" +
                    form_value("refresh_token", refresh_token) + "&" +
                    form_value("client_id", client_id);
    auto reply = detail::perform(exchange);
    if (!reply) {
        return std::unexpected(std::move(reply.error().text));
    }
    if (reply->status < 200 || reply->status > 299) {
        return std::unexpected("token endpoint answered status " + std::to_string(reply->status));
    }
    auto parsed = json::parse(reply->body);
    const json::Object* object = parsed ? parsed->if_object() : nullptr;
    if (object == nullptr) {
        return std::unexpected(std::string("token endpoint response is not a JSON object"));
    }
    OAuthRefreshResult result;
    auto access = string_member(*object, "access_token");
    if (!access || access->empty()) {
        return std::unexpected(std::string("token endpoint response has no access_token"));
    }
    result.access_token = std::move(*access);
    result.refresh_token = string_member(*object, "refresh_token");
    result.token_type = string_member(*object, "token_type");
    result.scope = string_member(*object, "scope");
    if (const json::Value* expires = object->find("expires_in")) {
        if (auto seconds = json::as_integer<std::int64_t>(*expires); seconds && *seconds >= 0) {
            result.expires_in = *seconds;
        }
    }
    return result;
}

std::optional<OAuthTokens> decode_token_blob(std::span<const std::uint8_t> oauth_key,
                                             std::string_view blob) {
    auto sealed = corvanta_base::base64::decode(blob);
    if (!sealed) {
        return std::nullopt;
    }
    auto plain = crypto::decrypt_envelope(oauth_key, *sealed);
    if (!plain) {
        return std::nullopt;
    }
    auto parsed =
        json::parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    const json::Object* object = parsed ? parsed->if_object() : nullptr;
    if (object == nullptr) {
        return std::nullopt;
    }
    auto access = string_member(*object, "accessToken");
    if (!access) {
        return std::nullopt;
    }
    OAuthTokens tokens;
    tokens.access_token = std::move(*access);
    tokens.refresh_token = string_member(*object, "refreshToken");
    if (auto type = string_member(*object, "tokenType")) {
        tokens.token_type = std::move(*type);
    }
    if (auto expires = string_member(*object, "expiresAt")) {
        if (auto at = corvanta_base::rfc3339::parse(*expires)) {
            tokens.expires_at = at->seconds;
        }
    }
    tokens.scope = string_member(*object, "scope");
    return tokens;
}

ProviderCredentials credentials_from_tokens(const OAuthTokens& tokens) {
    return ProviderCredentials{tokens.access_token, tokens.token_type};
}

void flag_needs_reconnection(const std::shared_ptr<db::Database>& database,
                             const std::string& connection_id) {
    if (auto done = store::ConnectionRepository(database).mark_needs_reconnection(connection_id);
        !done) {
        log::debug(kLogTarget,
                   "failed to flag connection needs-reconnection: " + done.error().display(),
                   {{"connection", connection_id}});
    }
}

void clear_needs_reconnection(const std::shared_ptr<db::Database>& database,
                              const std::string& connection_id) {
    if (auto done = store::ConnectionRepository(database).clear_needs_reconnection(connection_id);
        !done) {
        log::debug(kLogTarget,
                   "failed to clear connection needs-reconnection flag: " + done.error().display(),
                   {{"connection", connection_id}});
    }
}

ProviderCredentials persist_refreshed_tokens(const CredentialContext& context,
                                             const Connection& connection,
                                             const OAuthTokens& old_tokens,
                                             const OAuthRefreshResult& refreshed,
                                             std::int64_t now) {
    const std::string token_type =
        refreshed.token_type ? *refreshed.token_type : std::string(kDefaultTokenType);
    ProviderCredentials fresh{refreshed.access_token, token_type};

    json::Value object = json::Value::object({{"accessToken", refreshed.access_token}});
    if (refreshed.refresh_token) {
        object.set("refreshToken", *refreshed.refresh_token);
    } else if (old_tokens.refresh_token) {
        object.set("refreshToken", *old_tokens.refresh_token);
    }
    object.set("tokenType", token_type);
    if (refreshed.expires_in) {
        // An expiry that no date-time can hold is left out: the token then counts as valid
        // until the provider refuses it.
        if (auto at = checked_expiry(now, *refreshed.expires_in)) {
            object.set("expiresAt", corvanta_base::rfc3339::format_seconds(*at));
        }
    }
    if (refreshed.scope) {
        object.set("scope", *refreshed.scope);
    }
    auto text = json::write_ordered(object);
    std::optional<crypto::Bytes> sealed;
    if (text) {
        auto bytes = crypto::encrypt_envelope(
            context.oauth_key,
            std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
        if (bytes) {
            sealed = std::move(*bytes);
        }
    }
    if (!sealed) {
        log::warn(kLogTarget, "failed to re-encrypt refreshed OAuth tokens",
                  {{"connection", connection.id}});
        return fresh;
    }
    const std::string blob = corvanta_base::base64::encode(*sealed);

    store::ConnectionRepository connections(context.database);
    db::DatabaseResult<std::int64_t> changed;
    {
        const db::BatchGuard batch = connections.begin_batch();
        changed = store::write_count(
            *context.database,
            "UPDATE connection SET tokens = ?2, updated_at = ?3, status = CASE WHEN status = "
            "'needs_reconnection' THEN 'active' ELSE status END WHERE id = ?1 AND (status IS NULL "
            "OR status IN ('active', 'needs_reconnection'))",
            connection.id, blob, now);
        if (changed && *changed > 0) {
            if (auto notified = connections.refresh(); !notified) {
                changed = std::unexpected(std::move(notified.error()));
            }
        }
    }
    if (!changed) {
        log::warn(kLogTarget,
                  "failed to persist refreshed OAuth tokens: " + changed.error().display(),
                  {{"connection", connection.id}});
    } else if (*changed == 0) {
        log::info(kLogTarget,
                  "discarded refreshed OAuth tokens because connection is no longer active",
                  {{"connection", connection.id}});
    } else {
        log::info(kLogTarget, "refreshed expired OAuth access token",
                  {{"connection", connection.id}});
    }
    return fresh;
}

std::optional<ProviderCredentials> valid_provider_credentials(const CredentialContext& context,
                                                              const Connection& connection) {
    if (!connection.tokens) {
        return std::nullopt;
    }
    auto tokens = decode_token_blob(context.oauth_key, *connection.tokens);
    if (!tokens) {
        return std::nullopt;
    }
    const std::int64_t now = now_seconds(context);
    if (!tokens->expires_at || *tokens->expires_at > now + kExpirySkewSeconds) {
        return credentials_from_tokens(*tokens);
    }
    const ProviderCredentials current = credentials_from_tokens(*tokens);
    const std::string& id = connection.id;

    if (!tokens->refresh_token) {
        log::warn(kLogTarget,
                  "OAuth access token expired and no refresh token stored — reconnect needed",
                  {{"connection", id}});
        flag_needs_reconnection(context.database, id);
        return current;
    }

    store::ConnectionRepository connections(context.database);
    const auto via_proxy = connections.requires_proxy_refresh(id);
    const bool confidential = via_proxy && *via_proxy;
    if (confidential) {
        log::debug(kLogTarget,
                   "connection marked confidential — skipping direct refresh, using platform proxy",
                   {{"connection", id}});
    } else if (auto direct = direct_config(context, connection)) {
        const TokenEndpoint& endpoint = context.token_endpoint;
        std::expected<OAuthRefreshResult, std::string> refreshed =
            endpoint ? endpoint(direct->first, direct->second, *tokens->refresh_token)
                     : refresh_oauth_token(direct->first, direct->second, *tokens->refresh_token);
        if (refreshed) {
            return persist_refreshed_tokens(context, connection, *tokens, *refreshed, now);
        }
        log::debug(kLogTarget,
                   "direct OAuth token refresh failed (" + refreshed.error() +
                       "); trying platform refresh fallback",
                   {{"connection", id}});
    } else {
        log::debug(kLogTarget,
                   "no direct oauth_config (token_url/client_id); using platform refresh fallback",
                   {{"connection", id}, {"source", connection.source_id}});
    }

    if (!context.refresher) {
        log::warn(kLogTarget,
                  "OAuth token expired and no refresh succeeded (no platform fallback configured) "
                  "— reconnect needed",
                  {{"connection", id}});
        flag_needs_reconnection(context.database, id);
        return current;
    }
    std::optional<std::string> blob;
    try {
        blob = context.refresher->refresh_tokens(id);
    } catch (...) {
        log::error(kLogTarget, "platform OAuth refresh callback threw", {{"connection", id}});
        blob.reset();
    }
    if (!blob) {
        log::warn(kLogTarget,
                  "platform OAuth refresh fallback returned no tokens — reconnect needed",
                  {{"connection", id}});
        flag_needs_reconnection(context.database, id);
        return current;
    }
    auto fresh = decode_token_blob(context.oauth_key, *blob);
    if (!fresh) {
        log::warn(kLogTarget,
                  "platform refresh returned an undecodable token blob — retrying next tick",
                  {{"connection", id}});
        return current;
    }
    if (confidential) {
        log::debug(kLogTarget, "refreshed expired OAuth access token via platform proxy",
                   {{"connection", id}});
    } else {
        if (auto marked = connections.mark_proxy_refresh(id, static_cast<double>(now)); !marked) {
            log::debug(kLogTarget,
                       "failed to persist confidential-refresh marker: " + marked.error().display(),
                       {{"connection", id}});
        }
        log::info(kLogTarget,
                  "refreshed expired OAuth access token via platform fallback (confidential "
                  "client; future refreshes will skip the direct attempt)",
                  {{"connection", id}});
    }
    clear_needs_reconnection(context.database, id);
    return credentials_from_tokens(*fresh);
}

}  // namespace corvanta_core::provider_http
