/*
 * Stores activity groups as whole rows of one table and re-reads them for observers. Reads build a
 * filtered SELECT in list_on, which serves both direct listing and the observable table, so a
 * snapshot and a list with the same filter follow the same rules and order. Writes pass
 * write_group or a DELETE to shared helpers together with a callback to refresh, which is how a
 * change reaches the observers. The repository itself holds only two shared pointers, so its
 * methods can be const.
 */
#include "store/activity/activity_group.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

// The column order here must agree with the types in group_from_row, which reads by position.
constexpr std::string_view kActivityGroupSelect =
    "SELECT id, name, sort_order, is_auto_grouped, grouping_key, status, created_at, updated_at "
    "FROM activity_group";

// REPLACE removes a conflicting row before inserting, so a column left out of this list would fall
// back to its default instead of keeping its old value.
constexpr std::string_view kActivityGroupUpsert =
    "INSERT OR REPLACE INTO activity_group (id, name, sort_order, is_auto_grouped, "
    "grouping_key, status, created_at, updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";

DatabaseResult<ActivityGroup> group_from_row(const db::Row& row) {
    auto columns = row.columns<std::string, std::string, std::int64_t, bool,
                               std::optional<std::string>, std::string, double, double>();
    if (!columns) {
        return std::unexpected(std::move(columns.error()));
    }
    auto& [id, name, sort_order, is_auto_grouped, grouping_key, status, created_at, updated_at] =
        *columns;
    // Positional initialisation: the order must follow the field order of ActivityGroup. Swapping
    // created_at and updated_at, both double, would still compile.
    return ActivityGroup{std::move(id),           std::move(name),   sort_order, is_auto_grouped,
                         std::move(grouping_key), std::move(status), created_at, updated_at};
}

// Runs on a connection its caller supplies, so upsert_many can apply it to many records in one
// transaction. An absent grouping_key clears the stored one.
DatabaseResult<> write_group(sqlite::Connection& conn, const ActivityGroup& g) {
    auto done = conn.execute(kActivityGroupUpsert, g.id, g.name, g.sort_order, g.is_auto_grouped,
                             g.grouping_key, g.status, g.created_at, g.updated_at);
    if (!done) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
    }
    return {};
}

DatabaseResult<std::vector<ActivityGroup>> list_on(const Database& database,
                                                   const ActivityGroupFilter& filter) {
    std::string sql(kActivityGroupSelect);
    std::vector<std::string_view> clauses;
    // Status is the only clause with a placeholder; the others are literals. A further bound
    // clause would also need its value passed in the calls below, in clause order.
    if (filter.status) {
        clauses.emplace_back("status = ?");
    }
    // An absent flag and an explicit false both leave the list unfiltered.
    if (filter.auto_grouped_only.value_or(false)) {
        clauses.emplace_back("is_auto_grouped = 1");
    }
    if (filter.exclude_deleted.value_or(false)) {
        clauses.emplace_back("status != 'deleted'");
    }
    // With status "pending" and auto_grouped_only set, this appends " WHERE status = ? AND
    // is_auto_grouped = 1".
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += clauses[i];
    }
    sql += " ORDER BY sort_order ASC, id ASC";
    return database.with_read_conn([&](sqlite::Connection& conn) {
        // The number of bound values is fixed by the call's arguments, so the two shapes of the
        // statement need separate calls.
        if (filter.status) {
            return db::query_list(conn, sql, group_from_row, *filter.status);
        }
        return db::query_list(conn, sql, group_from_row);
    });
}

}  // namespace

ActivityGroupRepository::ActivityGroupRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The list function holds the database, never the registry.
    std::shared_ptr<Database> db = database_;
    // Capturing table_ would make the table own itself and never be freed; capturing this would
    // dangle when a copy of the repository outlives the original.
    table_ = std::make_shared<Table>(
        [db](const ActivityGroupFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<ActivityGroup>> ActivityGroupRepository::list(
    const ActivityGroupFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<ActivityGroup> ActivityGroupRepository::get(std::string_view id) const {
    // Selects by kActivityGroupColumns, not kActivityGroupSelect, yet decodes with the same
    // function, so both column lists must stay in step.
    return get_by_id(*database_, "activity_group", kActivityGroupColumns, id, group_from_row);
}

DatabaseResult<> ActivityGroupRepository::upsert(const ActivityGroup& group) const {
    return upsert_one(*database_, group, write_group, [this] { return refresh(); });
}

DatabaseResult<> ActivityGroupRepository::upsert_many(
    const std::vector<ActivityGroup>& groups) const {
    return upsert_all(*database_, groups, write_group, [this] { return refresh(); });
}

DatabaseResult<> ActivityGroupRepository::remove(std::string_view id) const {
    return remove_by_id(*database_, "DELETE FROM activity_group WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<db::Subscription> ActivityGroupRepository::observe(
    ActivityGroupFilter filter, std::shared_ptr<ActivityGroupObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> ActivityGroupRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ActivityGroupRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
