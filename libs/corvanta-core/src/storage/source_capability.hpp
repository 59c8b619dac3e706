#pragma once

// Which capability a provider offers (`source_capability`): how it is synced and the capability's
// configuration document for that provider, kept as opaque JSON text. A row is written whole:
// one that collides on id or on the (source, capability) pair replaces the old row. The write
// connection enforces the foreign keys to `source` and `capability`. Per device; observable.

#include "storage/database.hpp"
#include "storage/observable.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::storage::source_capability {

using database::Database;
using database::DatabaseError;
using database::DatabaseResult;

struct SourceCapability {
    std::string id;
    std::string source_id;
    std::string capability_id;
    std::optional<std::string> sync_method;
    std::optional<std::int64_t> refresh_interval_seconds;
    // Stored in the column `configuration`, returned byte for byte.
    std::optional<std::string> configuration_json;
    double created_at = 0;

    friend bool operator==(const SourceCapability&, const SourceCapability&) = default;
};

struct SourceCapabilityFilter {
    std::optional<std::string> source_id;
    std::optional<std::string> capability_id;
};

class SourceCapabilityObserver {
  public:
    virtual ~SourceCapabilityObserver() = default;
    virtual void on_change(std::vector<SourceCapability> snapshot) = 0;
};

class SourceCapabilityRepository {
  public:
    explicit SourceCapabilityRepository(std::shared_ptr<Database> database);

    // By source id, then capability id.
    [[nodiscard]] DatabaseResult<std::vector<SourceCapability>> list(
        const SourceCapabilityFilter& filter) const;
    // Not found: "source_capability <id>".
    [[nodiscard]] DatabaseResult<SourceCapability> get(std::string_view id) const;
    // Replaces the row whole; then refresh.
    [[nodiscard]] DatabaseResult<> upsert(const SourceCapability& record) const;
    // Refresh when a row went.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;
    [[nodiscard]] DatabaseResult<observable::Subscription> observe(
        SourceCapabilityFilter filter, std::shared_ptr<SourceCapabilityObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] observable::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    observable::ObservableTable<SourceCapability, SourceCapabilityFilter, SourceCapabilityObserver>
        table_;
};

}  // namespace corvanta_core::storage::source_capability
