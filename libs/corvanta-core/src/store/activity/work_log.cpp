/*
 * Stores work logs and keeps observers in step with the stored rows. The plain `list` and the
 * observable table both go through `list_on`, so an observer gets the same filter, order and row
 * mapping as a direct caller. An upsert writes first and then refreshes the table, and a removal
 * hands its refresh to the delete helper. The cascade delete runs on the caller's connection and
 * leaves any refresh to the caller.
 */
#include "store/activity/work_log.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kWorkLogTable = "work_log";
// Columns are read by position: this order has to match the type list in `work_log_from_row` and
// the placeholders of `kWorkLogUpsert`.
constexpr std::string_view kWorkLogColumns =
    "id, activity_id, focus_session_id, description, duration_seconds, started_at, ended_at, "
    "metadata, created_at, updated_at";
constexpr std::string_view kWorkLogOrder = "created_at DESC, id ASC";
// REPLACE deletes the conflicting row and inserts a new one, so no old column value survives. A
// column added to the table but not here would fall back to its default on each upsert.
constexpr std::string_view kWorkLogUpsert =
    "INSERT OR REPLACE INTO work_log (id, activity_id, focus_session_id, description, "
    "duration_seconds, started_at, ended_at, metadata, created_at, updated_at) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";

DatabaseResult<WorkLog> work_log_from_row(const db::Row& r) {
    auto cols =
        r.columns<std::string, std::string, std::optional<std::string>, std::optional<std::string>,
                  std::optional<std::int64_t>, std::optional<double>, std::optional<double>,
                  std::string, double, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    // The names are references into `cols`, so the strings can be moved out of it instead of
    // copied.
    auto& [id, activity_id, focus_session_id, description, duration_seconds, started_at, ended_at,
           metadata, created_at, updated_at] = *cols;
    return WorkLog{std::move(id),
                   std::move(activity_id),
                   std::move(focus_session_id),
                   std::move(description),
                   duration_seconds,
                   started_at,
                   ended_at,
                   std::move(metadata),
                   created_at,
                   updated_at};
}

// Only filters that are set add a condition, and an empty filter lists the whole table. An empty
// string counts as set, and a NULL session never equals a given id.
DatabaseResult<std::vector<WorkLog>> list_on(const Database& database,
                                             const WorkLogFilter& filter) {
    Where where;
    if (filter.activity_id) {
        where.add("activity_id = ?", *filter.activity_id);
    }
    if (filter.focus_session_id) {
        where.add("focus_session_id = ?", *filter.focus_session_id);
    }
    return list_rows(database, kWorkLogTable, kWorkLogColumns, where, kWorkLogOrder,
                     work_log_from_row);
}

}  // namespace

DatabaseResult<std::int64_t> delete_work_logs_for_activity(sqlite::Connection& conn,
                                                           std::string_view activity_id) {
    return execute(conn, "DELETE FROM work_log WHERE activity_id = ?1", activity_id);
}

WorkLogRepository::WorkLogRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The list function holds the database, never the registry.
    std::shared_ptr<Database> db = database_;
    // Copies of the repository share this table and may outlive the one that built it, so the
    // lambda captures the database pointer and not `this`.
    table_ =
        std::make_shared<Table>([db](const WorkLogFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<WorkLog>> WorkLogRepository::list(const WorkLogFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<WorkLog> WorkLogRepository::get(std::string_view id) const {
    return get_by_id(*database_, kWorkLogTable, kWorkLogColumns, id, work_log_from_row);
}

DatabaseResult<> WorkLogRepository::upsert(const WorkLog& w) const {
    auto written = write_one(*database_, kWorkLogUpsert, w.id, w.activity_id, w.focus_session_id,
                             w.description, w.duration_seconds, w.started_at, w.ended_at,
                             w.metadata, w.created_at, w.updated_at);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    // The write has already succeeded here, so an error from the refresh doesn't mean the row is
    // missing.
    return refresh();
}

DatabaseResult<> WorkLogRepository::remove(std::string_view id) const {
    return remove_by_id(*database_, "DELETE FROM work_log WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<db::Subscription> WorkLogRepository::observe(
    WorkLogFilter filter, std::shared_ptr<WorkLogObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> WorkLogRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard WorkLogRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
