// Channel discovery on the device: the provider is asked with the connection's access token,
// which never leaves the device; the channels found go to the cloud, and the rows it answers
// with (ids assigned there, the same on every device) are stored.

#include <utility>
#include <vector>

#include "api/cloud/api_state.hpp"
#include "api/handle_impl.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "cloud/request.hpp"
#include "cloud/wire_records.hpp"
#include "corvanta/cloud_api.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/discovery.hpp"

namespace corvanta_core {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using provider_config::CapabilityConfig;
using provider_http::DiscoveredChannel;

namespace {

// The channels one source capability yields; every failure is logged and yields none.
std::vector<DiscoveredChannel> discover_capability(const store::CapabilityRepository& capabilities,
                                                   const SourceCapability& link,
                                                   const std::string& access_token,
                                                   const provider_config::ReadOptions& read,
                                                   const provider_http::HttpClientOptions& http) {
    if (!link.configuration_json) {
        return {};
    }
    auto config = CapabilityConfig::deserialize(*link.configuration_json, read);
    if (!config) {
        log::warn(
            kCloudLogTarget,
            "discovery: skipping capability with unparseable config: " + config.error().display(),
            {{"capability_id", link.capability_id}});
        return {};
    }
    if (!config->discovery || !config->api) {
        return {};
    }
    auto client = provider_http::build_bearer_client(config->api->base_url, config->api->headers,
                                                     access_token, http);
    if (!client) {
        log::warn(kCloudLogTarget,
                  "discovery: failed to build provider client: " + client.error().display());
        return {};
    }
    auto channels = provider_http::discover_channels_for_capability(*config, **client);
    if (!channels) {
        auto capability = capabilities.get(link.capability_id);
        const std::string& label = capability ? capability->slug : link.capability_id;
        log::warn(kCloudLogTarget,
                  "discovery: capability '" + label + "' failed: " + channels.error());
        return {};
    }
    return std::move(*channels);
}

json::Value request_body(const std::string& connection_id,
                         const std::vector<DiscoveredChannel>& channels) {
    json::Value list = json::Value::array();
    for (const DiscoveredChannel& c : channels) {
        list.if_array()->push_back(json::Value::object({{"capability", c.capability},
                                                        {"name", c.name},
                                                        {"external_id", c.external_id},
                                                        {"enabled", c.enabled},
                                                        {"metadata", c.metadata}}));
    }
    return json::Value::object({{"connection_id", connection_id}, {"channels", std::move(list)}});
}

Channel stored_row(cloud::ApiChannel row, double now) {
    Channel c;
    c.id = std::move(row.id);
    c.connection_id = std::move(row.connection_id);
    c.capability = std::move(row.capability);
    c.name = std::move(row.name).value_or("");
    c.external_id = std::move(row.external_id).value_or("");
    c.enabled = row.enabled.value_or(true);
    c.metadata = std::move(row.metadata);
    c.state = std::move(row.state);
    c.created_at = now;
    c.updated_at = now;
    c.status = "active";
    return c;
}

}  // namespace

std::expected<std::uint32_t, ApiError> CorvantaApi::discover_channels(
    const std::string& connection_id, const std::string& access_token) const {
    const auto& repos = api::HandleFactory::impl(*state_->storage);
    auto connection = repos.connections.get(connection_id);
    if (!connection) {
        return std::unexpected(ApiError::storage(connection.error().display()));
    }
    SourceCapabilityFilter filter;
    filter.source_id = connection->source_id;
    auto links = repos.source_capabilities.list(filter);
    if (!links) {
        return std::unexpected(ApiError::storage(links.error().display()));
    }
    std::vector<DiscoveredChannel> found;
    for (const SourceCapability& link : *links) {
        auto channels = discover_capability(repos.capabilities, link, access_token,
                                            state_->config_read, state_->provider_client);
        found.insert(found.end(), std::make_move_iterator(channels.begin()),
                     std::make_move_iterator(channels.end()));
    }

    auto reply = state_->send("POST", "/channels/discover", request_body(connection_id, found));
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    auto rows = cloud::decode_discover_response(reply->body);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    const auto count = static_cast<std::uint32_t>(rows->size());
    const double now = state_->now_whole_seconds();
    for (cloud::ApiChannel& row : *rows) {
        auto written = state_->storage->upsert_discovered_channel(stored_row(std::move(row), now));
        if (!written) {
            return std::unexpected(ApiError::storage(written.error().display()));
        }
    }
    static_cast<void>(register_webhooks(connection_id, access_token));
    return count;
}

}  // namespace corvanta_core
