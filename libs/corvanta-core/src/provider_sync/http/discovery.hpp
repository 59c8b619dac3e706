#pragma once

// Channel discovery for one capability: its `discovery` block names an endpoint to list and the
// transformation that turns each listed item into a channel description. Stateless; the caller
// stores what it returns.

#include <expected>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_sync/http/provider_requests.hpp"

namespace corvanta_core::provider_http {

struct DiscoveredChannel {
    std::string external_id;  // never empty
    // The item's "capability" when a string; else the transformation's entityType; else
    // "channel".
    std::string capability;
    std::string name;                  // the item's "name" when a string; else empty
    Value metadata = Value::object();  // the item's "metadata" as given; else {}
    bool enabled = true;               // the item's "enabled" when a JSON boolean

    friend bool operator==(const DiscoveredChannel&, const DiscoveredChannel&) = default;
};

// Fetches the discovery endpoint once (first page), maps each listed item (or, when the page
// lists none, a non-empty object body as the one item) and keeps those with a non-empty string
// "external_id", in order. Errors: "discovery endpoint not configured: <name>", "discovery
// fetch failed: <provider error>", "discovery transformation not configured: <name>",
// "discovery transform failed: <error>". Without a `discovery` block: empty, no request.
[[nodiscard]] std::expected<std::vector<DiscoveredChannel>, std::string>
discover_channels_for_capability(const provider_config::CapabilityConfig& config,
                                 const ProviderRequests& client);

}  // namespace corvanta_core::provider_http
