/*
 * Lists and upserts the rows that tie a source to a capability: shared text is joined into four
 * SELECTs at build time, and the filter's two optional keys decide which of them runs.
 */
#include "storage/source_capability.hpp"

namespace corvanta_core::storage::source_capability {

namespace {

// A macro because adjacent string literals join at compile time, which string_view constants
// cannot do; the leading space in the WHERE and ORDER parts keeps the joined words apart.
#define CORVANTA_SOURCE_CAPABILITY_SELECT                                          \
    "SELECT id, source_id, capability_id, sync_method, refresh_interval_seconds, " \
    "configuration, created_at FROM source_capability"
#define CORVANTA_SOURCE_CAPABILITY_ORDER " ORDER BY source_id ASC, capability_id ASC"

constexpr std::string_view kListAllSql =
    CORVANTA_SOURCE_CAPABILITY_SELECT CORVANTA_SOURCE_CAPABILITY_ORDER;
constexpr std::string_view kListSourceSql =
    CORVANTA_SOURCE_CAPABILITY_SELECT " WHERE source_id = ?" CORVANTA_SOURCE_CAPABILITY_ORDER;
constexpr std::string_view kListCapabilitySql =
    CORVANTA_SOURCE_CAPABILITY_SELECT " WHERE capability_id = ?" CORVANTA_SOURCE_CAPABILITY_ORDER;
constexpr std::string_view kListBothSql = CORVANTA_SOURCE_CAPABILITY_SELECT
    " WHERE source_id = ? AND capability_id = ?" CORVANTA_SOURCE_CAPABILITY_ORDER;
constexpr std::string_view kUpsertSql =
    "INSERT OR REPLACE INTO source_capability (id, source_id, capability_id, sync_method, "
    "refresh_interval_seconds, configuration, created_at) VALUES (?1,?2,?3,?4,?5,?6,?7)";

#undef CORVANTA_SOURCE_CAPABILITY_SELECT
#undef CORVANTA_SOURCE_CAPABILITY_ORDER

}  // namespace

DatabaseResult<std::vector<SourceCapability>> SourceCapabilityTable::list(
    sqlite::Connection& conn, const SourceCapabilityFilter& filter) {
    // The four statements go by position: no key, source only, capability only, both. Swapping the
    // middle two would still compile, but would compare a source id with capability_id.
    return records::list_by_two_keys(
        conn, filter.source_id, filter.capability_id,
        {kListAllSql, kListSourceSql, kListCapabilitySql, kListBothSql}, from_row);
}

DatabaseResult<> SourceCapabilityTable::upsert(const Database& database,
                                               const SourceCapability& r) {
    return records::run(database, kUpsertSql, r.id, r.source_id, r.capability_id, r.sync_method,
                        r.refresh_interval_seconds, r.configuration_json, r.created_at);
}

}  // namespace corvanta_core::storage::source_capability
