#pragma once

// Which capability a provider offers (`source_capability`): how it is synced and the capability's
// configuration document for that provider, kept as opaque JSON text. A row is written whole:
// one that collides on id or on the (source, capability) pair replaces the old row. The write
// connection enforces the foreign keys to `source` and `capability`. Per device; observable.

#include "db/database.hpp"
#include "store/common/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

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

struct SourceCapabilityTable {
    using Record = SourceCapability;
    using Filter = SourceCapabilityFilter;
    using Observer = SourceCapabilityObserver;
    static constexpr std::string_view kName = "source_capability";
    static constexpr std::string_view kColumns =
        "id, source_id, capability_id, sync_method, refresh_interval_seconds, configuration, "
        "created_at";
    static constexpr RecordMapper<SourceCapability, std::string, std::string, std::string,
                                  std::optional<std::string>, std::optional<std::int64_t>,
                                  std::optional<std::string>, double>
        from_row{};

    // By source id, then capability id.
    [[nodiscard]] static DatabaseResult<std::vector<SourceCapability>> list(
        sqlite::Connection& conn, const SourceCapabilityFilter& filter);
    // Replaces the row whole.
    [[nodiscard]] static DatabaseResult<> upsert(const Database& database,
                                                 const SourceCapability& record);
};

// Not found: "source_capability <id>".
using SourceCapabilityRepository = IdTableRepository<SourceCapabilityTable>;

}  // namespace corvanta_core::store
