#pragma once

// Provider push watches: the watch request a capability's `subscription` block describes, sent
// with the connection's on-device token, and the watch read from the provider's answer. Which
// channels need a watch, and the registration with the cloud, are the caller's. Every failure is
// an outcome, never an error; only `WatchRegistered` carries the secret, and no outcome carries
// the access token.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/subscription.hpp"
#include "provider_sync/http/provider_requests.hpp"

namespace corvanta_core::provider_http {

// A watch's identifier and secret: independent fresh random version-4 UUIDs.
struct WebhookCredentials {
    std::string webhook_id;
    std::string secret;  // never logged
};

[[nodiscard]] std::expected<WebhookCredentials, std::string> mint_webhook_credentials();

// The caller's template variables.
struct WatchTemplateVariables {
    std::string callback_url;
    std::string pubsub_topic;
    std::int64_t now_seconds = 0;  // when the request is made, seconds since the epoch
};

// The body template with "{{webhook_id}}", "{{callback_url}}", "{{secret}}" and
// "{{pubsub_topic}}" replaced in every string value at any depth (member names unchanged), and
// "{{now_plus_1d}}" by the RFC 3339 UTC time a day after `now_seconds`.
[[nodiscard]] Value render_subscription_body(const Value& body_template,
                                             const WebhookCredentials& credentials,
                                             const WatchTemplateVariables& variables);

struct WatchNotConfigured {};
struct WatchEndpointMissing {
    std::string endpoint;
};
struct WatchRejected {
    std::string message;  // the provider error's text
    // Whether the text carries a detail of its own: false for the three fixed texts ("rate
    // limited", "OAuth token expired", "invalid response from provider").
    bool has_detail = true;
    std::optional<std::uint16_t> status;  // a request-failed error's HTTP status
};
struct WatchRegistered {
    std::optional<std::int64_t> expires_at_ms;
    std::string webhook_id;
    std::string secret;  // never logged
    std::string token_location;
    std::optional<std::string> resource_id;
};
using WatchOutcome =
    std::variant<WatchNotConfigured, WatchEndpointMissing, WatchRejected, WatchRegistered>;

// Sends one request with the rendered body to the subscription endpoint (its method, POST by
// default) and reads the expiry and resource id from the answer.
[[nodiscard]] WatchOutcome register_watch(const provider_config::CapabilityConfig& config,
                                          const ProviderRequests& client,
                                          const WebhookCredentials& credentials,
                                          const WatchTemplateVariables& variables);

}  // namespace corvanta_core::provider_http
