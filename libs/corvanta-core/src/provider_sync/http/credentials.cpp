#include "provider_sync/http/credentials.hpp"

#include <ostream>
#include <utility>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "base/rfc3339.hpp"
#include "base/text.hpp"
#include "crypto/envelope.hpp"
#include "provider_config/request.hpp"
#include "provider_sync/http/status_text.hpp"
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
// A token endpoint's answer is a small JSON object; anything longer is abandoned.
constexpr std::size_t kMaxTokenAnswerBytes = 1024U * 1024U;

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

// application/x-www-form-urlencoded as browsers serialize it: letters, digits and "*-._" stay,
// a space becomes "+", every other byte is %XX.
std::string form_encode(std::string_view text) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4U]);
            out.push_back(kHex[c & 0x0FU]);
        }
    }
    return out;
}

std::string form_value(std::string_view name, std::string_view value) {
    return form_encode(name) + "=" + form_encode(value);
}

}  // namespace

std::string loggable_text(const TokenRefreshError& error) {
    return error.status ? status_text(*error.status) : error.message;
}

std::ostream& operator<<(std::ostream& out, const OAuthRefreshResult& result) {
    out << "OAuthRefreshResult{access_token: <redacted>, refresh_token: "
        << (result.refresh_token ? "<redacted>" : "none")
        << ", token_type: " << result.token_type.value_or("none") << ", expires_in: ";
    if (result.expires_in) {
        out << *result.expires_in;
    } else {
        out << "none";
    }
    return out << ", scope: " << result.scope.value_or("none") << "}";
}

std::expected<OAuthRefreshResult, TokenRefreshError> request_token_refresh(
    const std::string& token_url, const std::string& client_id, const std::string& refresh_token,
    const HttpClientOptions& options) {
    const auto http_failure = [](std::string text) {
        return std::unexpected(TokenRefreshError{TokenRefreshFailure::Http, std::move(text)});
    };
    const auto decode_failure = [](std::string text) {
        return std::unexpected(TokenRefreshError{TokenRefreshFailure::Decode, std::move(text)});
    };
    const bool https = store::is_acceptable_token_url(token_url);
    if (!https && !(options.allow_loopback_http &&
                    provider_config::is_acceptable_base_url(token_url, true))) {
        return http_failure("token endpoint is not an https address");
    }
    detail::Exchange exchange;
    exchange.method = "POST";
    exchange.url = token_url;
    exchange.protocols = options.allow_loopback_http ? "http,https" : "https";
    exchange.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    exchange.body = form_value("grant_type", "refresh_token") + "&" +
                    form_value("refresh_token", refresh_token) + "&" +
                    form_value("client_id", client_id);
    exchange.max_body_bytes = kMaxTokenAnswerBytes;
    auto reply = detail::perform(exchange);
    if (!reply) {
        return http_failure(std::move(reply.error().text));
    }
    if (reply->status < 200 || reply->status > 299) {
        const std::string body = corvanta_base::text::repair_utf8(reply->body);
        return std::unexpected(
            TokenRefreshError{TokenRefreshFailure::Http,
                              status_text(reply->status) + ": " +
                                  std::string(corvanta_base::text::truncate_bytes_at_boundary(
                                      body, kMaxEchoedBodyBytes)),
                              reply->status});
    }
    auto parsed = json::parse(reply->body);
    if (!parsed) {
        return decode_failure(parsed.error().display());
    }
    const json::Object* object = parsed->if_object();
    if (object == nullptr) {
        return decode_failure("token response: expected a JSON object");
    }
    std::optional<std::string> bad;
    const auto optional_text = [&](std::string_view name) -> std::optional<std::string> {
        const json::Value* v = object->find(name);
        if (v == nullptr || v->is_null()) {
            return std::nullopt;
        }
        if (const std::string* text = v->if_string()) {
            return *text;
        }
        bad = "token response: member \"" + std::string(name) + "\" must be a string";
        return std::nullopt;
    };
    const json::Value* access = object->find("access_token");
    if (access == nullptr || !access->is_string()) {
        return decode_failure("token response: member \"access_token\" must be a string");
    }
    OAuthRefreshResult result;
    result.access_token = *access->if_string();
    result.refresh_token = optional_text("refresh_token");
    result.token_type = optional_text("token_type");
    result.scope = optional_text("scope");
    if (const json::Value* expires = object->find("expires_in");
        expires != nullptr && !expires->is_null()) {
        std::optional<std::int64_t> seconds;
        if (expires->is_integer()) {
            if (auto n = json::as_integer<std::int64_t>(*expires)) {
                seconds = *n;
            }
        }
        if (!seconds) {
            bad = "token response: member \"expires_in\" must be a 64-bit integer";
        } else {
            result.expires_in = *seconds;
        }
    }
    if (bad) {
        return decode_failure(std::move(*bad));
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

std::optional<std::string> seal_token_blob(std::span<const std::uint8_t> oauth_key,
                                           const json::Value& tokens) {
    auto text = json::write_ordered(tokens);
    if (!text) {
        return std::nullopt;
    }
    auto sealed = crypto::encrypt_envelope(
        oauth_key, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
    if (!sealed) {
        return std::nullopt;
    }
    return corvanta_base::base64::encode(*sealed);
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
    const auto sealed = seal_token_blob(context.oauth_key, object);
    if (!sealed) {
        log::warn(kLogTarget, "failed to re-encrypt refreshed OAuth tokens",
                  {{"connection", connection.id}});
        return fresh;
    }
    const std::string& blob = *sealed;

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
        std::expected<OAuthRefreshResult, std::string> refreshed;
        if (endpoint) {
            refreshed = endpoint(direct->first, direct->second, *tokens->refresh_token);
        } else if (auto answer = request_token_refresh(direct->first, direct->second,
                                                       *tokens->refresh_token)) {
            refreshed = std::move(*answer);
        } else {
            refreshed = std::unexpected(loggable_text(answer.error()));
        }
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
