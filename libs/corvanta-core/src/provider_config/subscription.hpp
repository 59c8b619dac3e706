#pragma once

// Push subscriptions (watches): the watch request a capability's `subscription` block describes,
// the watch record read from the provider's answer, and when a recorded watch must be renewed.
// Registration with the cloud (which channels get a watch, where the result is kept) belongs to
// the cloud client; it calls these.
//
// The watch secret travels only in the request body and the returned record: no error text
// carries it, nor any value of the provider's response.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/provider_client.hpp"

namespace corvanta_core::provider_config {

enum class SubscriptionErrorKind {
    NoSubscription,    // "capability declares no subscription block"
    NoEndpoint,        // "subscription endpoint '<name>' not in api.endpoints"
    CallbackNotHttps,  // "callback URL is not HTTPS"
    NoPubsubTopic,     // "no Pub/Sub topic configured"
    InvalidRequest,    // the endpoint does not give a sound request address
    RequestFailed,     // "watch request failed: <provider error>"
    NoRandomness,      // fresh identifiers could not be drawn
};

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(SubscriptionErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct SubscriptionError : corvanta_base::error::Error<SubscriptionErrorKind> {};

// A watch's identifier and secret: each a fresh random version-4 UUID, lower-case and hyphenated.
struct WatchIds {
    std::string id;
    std::string secret;
};

[[nodiscard]] std::expected<WatchIds, SubscriptionError> mint_watch_ids();

// The values the watch body's placeholders take.
struct WatchVariables {
    std::string_view webhook_id;
    std::string_view callback_url;
    std::string_view secret;
    std::string_view pubsub_topic;  // empty when the capability names none
    std::int64_t now_seconds = 0;   // when the request is made, seconds since the epoch
};

// `body` with "{{webhook_id}}", "{{callback_url}}", "{{secret}}" and "{{pubsub_topic}}" replaced
// in every string, at any depth (member names are left as written), and "{{now_plus_1d}}" by the
// time a day after `now_seconds` in RFC 3339 UTC ("2023-11-15T22:13:20Z"), the expiry a watch
// asks for. The text is scanned once from left to right, so a replacement is never searched for
// further placeholders.
[[nodiscard]] corvanta_base::json::Value render_watch_body(const corvanta_base::json::Value& body,
                                                           const WatchVariables& variables);

// Refuses a push target the provider must not be given: without a Pub/Sub topic the callback
// address must be https; a topic that is empty or still holds "{{" is not configured.
[[nodiscard]] std::expected<void, SubscriptionError> check_push_target(
    const SubscriptionConfig& subscription, std::string_view callback_url);

// The watch request: the rendered body sent to the subscription endpoint, with no path
// parameters, by the endpoint's method or POST. `now_seconds` is the time of the request.
[[nodiscard]] std::expected<ProviderRequest, SubscriptionError> watch_request(
    const CapabilityConfig& config, const WatchIds& ids, std::string_view callback_url,
    std::int64_t now_seconds);

// The watch's expiry in milliseconds since the epoch, read from the watch response at
// `expirationPath`: an RFC 3339 text with `expirationFormat` "rfc3339"; otherwise a JSON
// integer, or a text of decimal digits with an optional sign, that fits a signed 64-bit integer.
// Anything else gives none.
[[nodiscard]] std::optional<std::int64_t> watch_expiry_ms(
    const SubscriptionConfig& subscription, const corvanta_base::json::Value& response);

// The provider's identifier of the watch at `resourceIdPath`: a string (at most
// kMaxWatchResourceIdBytes bytes) or a number as its JSON text; anything else gives none.
inline constexpr std::size_t kMaxWatchResourceIdBytes = 1024;
[[nodiscard]] std::optional<std::string> watch_resource_id(
    const SubscriptionConfig& subscription, const corvanta_base::json::Value& response);

struct WatchRecord {
    std::optional<std::int64_t> expires_at_ms;
    std::string id;
    std::string secret;  // never logged
    std::optional<std::string> resource_id;
    std::string token_location;  // the subscription's tokenLocation, passed on unchanged
};

// Checks the push target, sends the watch request and reads the watch record from the answer.
[[nodiscard]] std::expected<WatchRecord, SubscriptionError> register_watch(
    const CapabilityConfig& config, ProviderClient& client, const WatchIds& ids,
    std::string_view callback_url, std::int64_t now_seconds);

// Whether a channel's watch must be registered (again): always when no identifier or expiry is
// recorded; otherwise once the expiry lies at most `renewBeforeSeconds` (86,400 when absent)
// ahead of now.
[[nodiscard]] bool watch_needs_registration(const SubscriptionConfig& subscription,
                                            const std::optional<std::string>& webhook_id,
                                            std::optional<std::int64_t> expires_at_ms,
                                            std::int64_t now_ms);

}  // namespace corvanta_core::provider_config
