#include "provider_sync/http/discovery.hpp"

#include <utility>

#include "provider_config/mapping.hpp"

namespace corvanta_core::provider_http {

namespace json = corvanta_base::json;

std::expected<std::vector<DiscoveredChannel>, std::string> discover_channels_for_capability(
    const provider_config::CapabilityConfig& config, const ProviderRequests& client) {
    std::vector<DiscoveredChannel> channels;
    if (!config.discovery) {
        return channels;
    }
    const provider_config::DiscoveryConfig& discovery = *config.discovery;
    const EndpointConfig* endpoint = config.endpoint(discovery.endpoint);
    if (endpoint == nullptr) {
        return std::unexpected("discovery endpoint not configured: " + discovery.endpoint);
    }
    auto page = client.fetch_page(*endpoint, std::nullopt);
    if (!page) {
        return std::unexpected("discovery fetch failed: " + page.error().display());
    }
    const provider_config::TransformationConfig* transformation =
        config.transformation(discovery.transformation);
    if (transformation == nullptr) {
        return std::unexpected("discovery transformation not configured: " +
                               discovery.transformation);
    }
    std::vector<Value> items = std::move(page->items);
    if (items.empty()) {
        if (const json::Object* body = page->raw.if_object(); body != nullptr && !body->empty()) {
            items.push_back(page->raw);
        }
    }
    const std::string fallback_capability = transformation->entity_type.value_or("channel");
    provider_config::MappingContext context;
    context.capability = fallback_capability;
    context.response = &page->raw;
    for (const Value& item : items) {
        auto mapped = provider_config::transform_item(item, *transformation, context);
        if (!mapped) {
            return std::unexpected("discovery transform failed: " + mapped.error().display());
        }
        if (!*mapped) {
            continue;
        }
        const json::Object* object = (*mapped)->if_object();
        if (object == nullptr) {
            continue;
        }
        const Value* external_id = object->find("external_id");
        const std::string* id_text = external_id != nullptr ? external_id->if_string() : nullptr;
        if (id_text == nullptr || id_text->empty()) {
            continue;
        }
        DiscoveredChannel channel;
        channel.external_id = *id_text;
        const Value* capability = object->find("capability");
        channel.capability = capability != nullptr && capability->is_string()
                                 ? *capability->if_string()
                                 : fallback_capability;
        if (const Value* name = object->find("name"); name != nullptr && name->is_string()) {
            channel.name = *name->if_string();
        }
        if (const Value* metadata = object->find("metadata"); metadata != nullptr) {
            channel.metadata = *metadata;
        }
        if (const Value* enabled = object->find("enabled");
            enabled != nullptr && enabled->is_bool()) {
            channel.enabled = *enabled->if_bool();
        }
        channels.push_back(std::move(channel));
    }
    return channels;
}

}  // namespace corvanta_core::provider_http
