#pragma once

// Which capability a provider offers (`source_capability`): how it is synced and the capability's
// configuration document for that provider, kept as opaque JSON text. A row is written whole:
// one that collides on id or on the (source, capability) pair replaces the old row. The write
// connection enforces the foreign keys to `source` and `capability`. Per device; observable.

#include "corvanta/catalogue_records.hpp"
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

// The records are public (the storage handle hands them out).
using corvanta_core::SourceCapability;
using corvanta_core::SourceCapabilityFilter;
using corvanta_core::SourceCapabilityObserver;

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
