#pragma once

// Small pieces the provider sync engine is assembled from: the data-change records a pass
// reports to the application, and the client that stands in when a connection's HTTP client
// cannot be built.

#include "provider_config/provider_client.hpp"

#include <expected>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::provider_config {

// Rows of one entity type that a pass changed. Empty `ids`: the rows are not known, so every
// row of the type is to be read again.
struct EntityChange {
    std::string entity_type;
    std::vector<std::string> ids;
    std::vector<std::string> channel_ids;

    friend bool operator==(const EntityChange&, const EntityChange&) = default;
};

// One record per touched entity type, types and ids in ascending byte order; every record
// carries the pass's channel ids.
[[nodiscard]] std::vector<EntityChange> entity_changes(
    const std::set<std::string>& touched_types,
    const std::map<std::string, std::set<std::string>>& touched_ids,
    const std::vector<std::string>& touched_channel_ids);

// Fails every request with its message (ProviderError Other), whatever the request.
class FailingProviderClient final : public ProviderClient {
  public:
    explicit FailingProviderClient(std::string message) : message_(std::move(message)) {}

    [[nodiscard]] std::expected<corvanta_base::json::Value, ProviderError> send(
        const ProviderRequest& request) override;

  private:
    std::string message_;
};

}  // namespace corvanta_core::provider_config
