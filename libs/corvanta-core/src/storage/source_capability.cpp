#include "storage/source_capability.hpp"

#include "storage/row.hpp"

#include <utility>

namespace corvanta_core::storage::source_capability {

namespace {

#define CORVANTA_SOURCE_CAPABILITY_SELECT                                          \
    "SELECT id, source_id, capability_id, sync_method, refresh_interval_seconds, " \
    "configuration, created_at FROM source_capability"
#define CORVANTA_SOURCE_CAPABILITY_ORDER " ORDER BY source_id ASC, capability_id ASC"

constexpr std::string_view kColumns =
    "id, source_id, capability_id, sync_method, refresh_interval_seconds, configuration, "
    "created_at";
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
constexpr std::string_view kDeleteSql = "DELETE FROM source_capability WHERE id = ?1";

#undef CORVANTA_SOURCE_CAPABILITY_SELECT
#undef CORVANTA_SOURCE_CAPABILITY_ORDER

DatabaseResult<SourceCapability> record_from_row(const row::Row& r) {
    using Opt = std::optional<std::string>;
    auto cols = r.columns<std::string, std::string, std::string, Opt, std::optional<std::int64_t>,
                          Opt, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, source_id, capability_id, sync_method, interval, configuration, created_at] = *cols;
    return SourceCapability{std::move(id),
                            std::move(source_id),
                            std::move(capability_id),
                            std::move(sync_method),
                            interval,
                            std::move(configuration),
                            created_at};
}

DatabaseResult<std::vector<SourceCapability>> list_in(const Database& database,
                                                      const SourceCapabilityFilter& filter) {
    return database.with_read_conn([&](sqlite::Connection& conn) {
        if (filter.source_id && filter.capability_id) {
            return row::query_list(conn, kListBothSql, record_from_row, *filter.source_id,
                                   *filter.capability_id);
        }
        if (filter.source_id) {
            return row::query_list(conn, kListSourceSql, record_from_row, *filter.source_id);
        }
        if (filter.capability_id) {
            return row::query_list(conn, kListCapabilitySql, record_from_row,
                                   *filter.capability_id);
        }
        return row::query_list(conn, kListAllSql, record_from_row);
    });
}

}  // namespace

SourceCapabilityRepository::SourceCapabilityRepository(std::shared_ptr<Database> database)
    : database_(database), table_([database](const SourceCapabilityFilter& filter) {
          return list_in(*database, filter);
      }) {}

DatabaseResult<std::vector<SourceCapability>> SourceCapabilityRepository::list(
    const SourceCapabilityFilter& filter) const {
    return list_in(*database_, filter);
}

DatabaseResult<SourceCapability> SourceCapabilityRepository::get(std::string_view id) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return row::get_by_id(conn, "source_capability", kColumns, id, record_from_row);
    });
}

DatabaseResult<> SourceCapabilityRepository::upsert(const SourceCapability& r) const {
    {
        auto held = database_->lock_conn();
        auto done = held->execute(kUpsertSql, r.id, r.source_id, r.capability_id, r.sync_method,
                                  r.refresh_interval_seconds, r.configuration_json, r.created_at);
        if (!done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
    }
    return table_.refresh();
}

DatabaseResult<> SourceCapabilityRepository::remove(std::string_view id) const {
    std::int64_t removed = 0;
    {
        auto held = database_->lock_conn();
        auto done = held->execute(kDeleteSql, id);
        if (!done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
        removed = *done;
    }
    if (removed == 0) {
        return {};
    }
    return table_.refresh();
}

DatabaseResult<observable::Subscription> SourceCapabilityRepository::observe(
    SourceCapabilityFilter filter, std::shared_ptr<SourceCapabilityObserver> observer) const {
    return table_.observe(std::move(filter), std::move(observer));
}

DatabaseResult<> SourceCapabilityRepository::refresh() const {
    return table_.refresh();
}

observable::BatchGuard SourceCapabilityRepository::begin_batch() const {
    return table_.begin_batch();
}

}  // namespace corvanta_core::storage::source_capability
