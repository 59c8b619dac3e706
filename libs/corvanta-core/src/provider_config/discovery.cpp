/*
 * Lists an account's channels by sending one request to the configured discovery endpoint and
 * mapping its response into channel records. Each step that can fail returns its own error kind,
 * with the cause's text appended where there is one. Just one page is fetched, and no paging token
 * is followed.
 */
#include "provider_config/discovery.hpp"

#include <utility>

#include "provider_config/mapping.hpp"
#include "provider_config/request.hpp"

namespace corvanta_core::provider_config {

namespace json = corvanta_base::json;

std::expected<std::vector<json::Value>, DiscoveryError> discover_capability(
    const CapabilityConfig& config, ProviderClient& client) {
    using DiscoveryKind = DiscoveryError::Kind;
    std::vector<json::Value> channels;
    if (!config.discovery) {
        return channels;
    }
    const DiscoveryConfig& d = *config.discovery;
    const EndpointConfig* endpoint = config.endpoint(d.endpoint);
    if (endpoint == nullptr) {
        return std::unexpected(DiscoveryError{DiscoveryKind::NoEndpoint,
                                              "discovery endpoint not configured: " + d.endpoint});
    }
    // The endpoint's own path is used as it stands. A URL that cannot be built ends the call
    // before anything is sent.
    auto url = request_url(*config.api, *endpoint, endpoint->path, std::nullopt);
    if (!url) {
        return std::unexpected(DiscoveryError{DiscoveryKind::InvalidRequest,
                                              "discovery request: " + url.error().display()});
    }
    auto response =
        client.send(ProviderRequest{request_method(*endpoint, "GET"), std::move(*url), std::nullopt,
                                    endpoint->minimum_request_interval_ms.value_or(0)});
    if (!response) {
        return std::unexpected(DiscoveryError{
            DiscoveryKind::FetchFailed, "discovery fetch failed: " + response.error().display()});
    }
    // The transformation is looked up after the fetch, so when both would fail, the fetch error is
    // the one reported.
    const TransformationConfig* transformation = config.transformation(d.transformation);
    if (transformation == nullptr) {
        return std::unexpected(
            DiscoveryError{DiscoveryKind::NoTransformation,
                           "discovery transformation not configured: " + d.transformation});
    }
    // No channel exists yet, so the context's channel texts stay empty. `response` points at the
    // local result, which outlives the mapping call below.
    MappingContext context;
    context.response = &*response;
    auto mapped = apply_transformation(*response, *transformation, context);
    if (!mapped) {
        return std::unexpected(
            DiscoveryError{DiscoveryKind::TransformFailed,
                           "discovery transform failed: " + mapped.error().display()});
    }
    if (json::Array* items = mapped->if_array()) {
        for (json::Value& item : *items) {
            // A transformation without mappings copies items unchanged, so scalars can turn up
            // here. They are dropped, because a channel record is an object.
            if (item.is_object()) {
                channels.push_back(std::move(item));
            }
        }
    } else if (mapped->is_object()) {
        // A response that is a single object gives one record. A null result, as from a scalar
        // response, matches neither branch and leaves the list empty.
        channels.push_back(std::move(*mapped));
    }
    return channels;
}

}  // namespace corvanta_core::provider_config
