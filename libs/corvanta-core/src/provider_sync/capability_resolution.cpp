/*
 * Turns a source id and a capability slug into a parsed configuration in three dependent steps:
 * the slug gives the capability's id, that id with the source selects the stored row, and the
 * row's text is parsed. The first step that fails ends the lookup with its own text.
 */
#include "provider_sync/capability_resolution.hpp"

#include <utility>

namespace corvanta_core::provider_sync {

std::expected<provider_config::CapabilityConfig, std::string> resolve_capability_config(
    std::string_view source_id, std::string_view capability,
    const store::CapabilityRepository& capabilities,
    const store::SourceCapabilityRepository& source_capabilities,
    const provider_config::ReadOptions& options) {
    CapabilityFilter by_slug;
    by_slug.slug = std::string(capability);
    auto found = capabilities.list(by_slug);
    if (!found) {
        return std::unexpected(found.error().display());
    }
    if (found->empty()) {
        // An unknown slug is an error of its own, told apart from a capability the source does not
        // offer.
        return std::unexpected("capability not found: " + std::string(capability));
    }

    SourceCapabilityFilter pair;
    pair.source_id = std::string(source_id);
    // Takes the first match, should the list hold several.
    pair.capability_id = found->front().id;
    auto configured = source_capabilities.list(pair);
    if (!configured) {
        return std::unexpected(configured.error().display());
    }
    const std::string which = "capability " + std::string(capability) + " ";
    if (configured->empty()) {
        return std::unexpected(which + "is not available for source " + std::string(source_id));
    }
    const auto& text = configured->front().configuration_json;
    // The pair exists but carries no text, which differs from a missing row.
    if (!text.has_value()) {
        return std::unexpected(which + "has no configuration for source " + std::string(source_id));
    }
    auto config = provider_config::CapabilityConfig::deserialize(*text, options);
    if (!config) {
        return std::unexpected("invalid capability configuration: " + config.error().display());
    }
    return std::move(*config);
}

}  // namespace corvanta_core::provider_sync
