/*
 * Turns what a sync pass touched into change records, and answers requests with a fixed error
 * without contacting anything.
 */
#include "provider_config/sync_adapters.hpp"

#include <utility>

namespace corvanta_core::provider_config {

std::vector<EntityChange> entity_changes(
    const std::set<std::string>& touched_types,
    const std::map<std::string, std::set<std::string>>& touched_ids,
    const std::vector<std::string>& touched_channel_ids) {
    std::vector<EntityChange> out;
    out.reserve(touched_types.size());
    for (const std::string& type : touched_types) {
        EntityChange change{type, {}, touched_channel_ids};
        // The touched types decide which records exist: ids filed under a type outside that set
        // are dropped, and a type without ids keeps its empty list.
        if (auto it = touched_ids.find(type); it != touched_ids.end()) {
            change.ids.assign(it->second.begin(), it->second.end());
        }
        out.push_back(std::move(change));
    }
    return out;
}

std::expected<corvanta_base::json::Value, ProviderError> FailingProviderClient::send(
    const ProviderRequest& /*request*/) {
    ProviderError error;
    error.kind = ProviderError::Kind::Other;
    error.message = message_;
    return std::unexpected(std::move(error));
}

}  // namespace corvanta_core::provider_config
