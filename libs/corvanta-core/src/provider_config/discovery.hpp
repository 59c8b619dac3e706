#pragma once

// Channel discovery: the channels of an account, listed through the capability's `discovery`
// block (an endpoint and the transformation that turns each listed item into a channel record).

#include <expected>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/provider_client.hpp"

namespace corvanta_core::provider_config {

enum class DiscoveryErrorKind {
    NoEndpoint,        // "discovery endpoint not configured: <name>"
    InvalidRequest,    // the endpoint does not give a sound request address
    FetchFailed,       // "discovery fetch failed: <provider error>"
    NoTransformation,  // "discovery transformation not configured: <name>"
    TransformFailed,   // "discovery transform failed: <error>"
};

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(DiscoveryErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct DiscoveryError : corvanta_base::error::Error<DiscoveryErrorKind> {};

// The channel records (objects) of the first page of the discovery endpoint, each listed item
// mapped through the discovery transformation; empty without a `discovery` block.
[[nodiscard]] std::expected<std::vector<corvanta_base::json::Value>, DiscoveryError>
discover_capability(const CapabilityConfig& config, ProviderClient& client);

}  // namespace corvanta_core::provider_config
