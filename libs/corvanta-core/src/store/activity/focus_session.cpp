/*
 * Stores and lists focus sessions and keeps observers up to date. Reads share one column list and
 * one row converter, and the observer table runs the same filtered query as a direct list call.
 * Writes through the repository store first and refresh the observers afterwards, whereas
 * detaching sessions from an activity works on the caller's connection and refreshes nothing.
 */
#include "store/activity/focus_session.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kFocusSessionTable = "focus_session";
// The order is binding: the row converter reads these columns by position, so a change here must
// be made there too.
constexpr std::string_view kFocusSessionColumns =
    "id, activity_id, status, started_at, ended_at, duration_seconds, notes, metadata, "
    "created_at, updated_at";
// The id settles equal start times, so the order stays the same between calls.
constexpr std::string_view kFocusSessionOrder = "started_at DESC, id ASC";
// A conflicting row is deleted and inserted anew, so no old value survives. The parameters follow
// the order of the arguments in upsert.
constexpr std::string_view kFocusSessionUpsert =
    "INSERT OR REPLACE INTO focus_session (id, activity_id, status, started_at, ended_at, "
    "duration_seconds, notes, metadata, created_at, updated_at) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";

DatabaseResult<FocusSession> focus_session_from_row(const db::Row& r) {
    auto cols = r.columns<std::string, std::optional<std::string>, std::string, double,
                          std::optional<double>, std::optional<std::int64_t>,
                          std::optional<std::string>, std::string, double, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, activity_id, status, started_at, ended_at, duration_seconds, notes, metadata,
           created_at, updated_at] = *cols;
    // The fields are filled by position, so this order must match the member order of the struct.
    return FocusSession{
        std::move(id),    std::move(activity_id), std::move(status),   started_at, ended_at,
        duration_seconds, std::move(notes),       std::move(metadata), created_at, updated_at};
}

DatabaseResult<std::vector<FocusSession>> list_on(const Database& database,
                                                  const FocusSessionFilter& filter) {
    // Each filter field that is set adds one condition; an empty filter lists every session.
    Where where;
    if (filter.activity_id) {
        where.add("activity_id = ?", *filter.activity_id);
    }
    if (filter.status) {
        where.add("status = ?", *filter.status);
    }
    return list_rows(database, kFocusSessionTable, kFocusSessionColumns, where, kFocusSessionOrder,
                     focus_session_from_row);
}

}  // namespace

// The sessions themselves remain, with a null activity.
DatabaseResult<std::int64_t> detach_focus_sessions_from_activity(sqlite::Connection& conn,
                                                                 std::string_view activity_id) {
    return execute(conn, "UPDATE focus_session SET activity_id = NULL WHERE activity_id = ?1",
                   activity_id);
}

FocusSessionRepository::FocusSessionRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The list function holds the database, never the registry.
    std::shared_ptr<Database> db = database_;
    table_ = std::make_shared<Table>(
        [db](const FocusSessionFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<FocusSession>> FocusSessionRepository::list(
    const FocusSessionFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<FocusSession> FocusSessionRepository::get(std::string_view id) const {
    return get_by_id(*database_, kFocusSessionTable, kFocusSessionColumns, id,
                     focus_session_from_row);
}

// A failed write returns before the refresh. An error from the refresh comes after the session is
// already stored.
DatabaseResult<> FocusSessionRepository::upsert(const FocusSession& s) const {
    auto written =
        write_one(*database_, kFocusSessionUpsert, s.id, s.activity_id, s.status, s.started_at,
                  s.ended_at, s.duration_seconds, s.notes, s.metadata, s.created_at, s.updated_at);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return refresh();
}

DatabaseResult<> FocusSessionRepository::remove(std::string_view id) const {
    // The refresh is passed in as a callback, so the helper decides when it runs.
    return remove_by_id(*database_, "DELETE FROM focus_session WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<db::Subscription> FocusSessionRepository::observe(
    FocusSessionFilter filter, std::shared_ptr<FocusSessionObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> FocusSessionRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard FocusSessionRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
