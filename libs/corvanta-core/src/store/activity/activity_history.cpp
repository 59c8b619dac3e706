/*
 * Stores and reads the change records of activities, at two levels. The free functions work on a
 * connection the caller already holds, so history can be written or deleted inside a larger
 * transaction. The repository reuses the same row writer but pairs each write with a refresh of
 * its observable table. Direct lists and observer snapshots both come from list_on, so they share
 * one filter logic and one order.
 */
#include "store/activity/activity_history.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kTable = "activity_history";
// Read by position in from_row, so the order of names and the order of types there must change
// together.
constexpr std::string_view kColumns =
    "id, activity_id, user_id, field_name, old_value, new_value, change_type, created_at, "
    "updated_at";
// The id settles the order of changes that carry the same created_at, for example several fields
// altered at one moment, so repeated lists agree.
constexpr std::string_view kOrder = "created_at DESC, id ASC";
// A row with the same id is removed and inserted anew, so all nine columns must be given or the
// missing ones would lose their values.
constexpr std::string_view kActivityHistoryUpsert =
    "INSERT OR REPLACE INTO activity_history (id, activity_id, user_id, field_name, old_value, "
    "new_value, change_type, created_at, updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";

// The old and new values are optional, which keeps a NULL apart from an empty text. A column that
// can't be read makes the whole row an error, which is passed on to the caller.
DatabaseResult<ActivityHistory> from_row(const db::Row& r) {
    auto cols =
        r.columns<std::string, std::string, std::string, std::string, std::optional<std::string>,
                  std::optional<std::string>, std::string, double, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, activity_id, user_id, field_name, old_value, new_value, change_type, created_at,
           updated_at] = *cols;
    // Filled by position. Several neighbouring fields are plain strings, so a swapped pair such as
    // activity_id and user_id would compile and mix up the data.
    return ActivityHistory{std::move(id),
                           std::move(activity_id),
                           std::move(user_id),
                           std::move(field_name),
                           std::move(old_value),
                           std::move(new_value),
                           std::move(change_type),
                           created_at,
                           updated_at};
}

DatabaseResult<std::vector<ActivityHistory>> list_on(const Database& database,
                                                     const ActivityHistoryFilter& filter) {
    // Each condition is added together with its value, so placeholders and bound values can't
    // drift apart. An empty filter adds no condition.
    Where where;
    if (filter.activity_id) {
        where.add("activity_id = ?", *filter.activity_id);
    }
    if (filter.user_id) {
        where.add("user_id = ?", *filter.user_id);
    }
    return list_rows(database, kTable, kColumns, where, kOrder, from_row);
}

}  // namespace

// The result of execute is reduced to success or error, which is the form the repository's upsert
// needs when it passes this function on as its row writer.
DatabaseResult<> upsert_activity_history_row(sqlite::Connection& conn, const ActivityHistory& h) {
    auto done = execute(conn, kActivityHistoryUpsert, h.id, h.activity_id, h.user_id, h.field_name,
                        h.old_value, h.new_value, h.change_type, h.created_at, h.updated_at);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

// An activity without history is a success with a count of 0.
DatabaseResult<std::int64_t> delete_activity_history_for_activity(sqlite::Connection& conn,
                                                                  std::string_view activity_id) {
    return execute(conn, "DELETE FROM activity_history WHERE activity_id = ?1", activity_id);
}

ActivityHistoryRepository::ActivityHistoryRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The list function holds the database, never the registry.
    std::shared_ptr<Database> db = database_;
    // The lambda keeps its own shared pointer to the database, so it stays valid when a copy of
    // the repository outlives this one. Holding table_ instead would create an ownership cycle.
    table_ = std::make_shared<Table>(
        [db](const ActivityHistoryFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<ActivityHistory>> ActivityHistoryRepository::list(
    const ActivityHistoryFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<ActivityHistory> ActivityHistoryRepository::get(std::string_view id) const {
    return get_by_id(*database_, kTable, kColumns, id, from_row);
}

DatabaseResult<> ActivityHistoryRepository::upsert(const ActivityHistory& history) const {
    return upsert_one(*database_, history, upsert_activity_history_row,
                      [this] { return refresh(); });
}

DatabaseResult<> ActivityHistoryRepository::remove(std::string_view id) const {
    // Deletes a single record by its own id, unlike the cascade function above, which goes by
    // activity.
    return remove_by_id(*database_, "DELETE FROM activity_history WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<db::Subscription> ActivityHistoryRepository::observe(
    ActivityHistoryFilter filter, std::shared_ptr<ActivityHistoryObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

// Code that calls the free functions directly has to call this itself once its transaction has
// committed: they never touch table_, so observers would otherwise keep their old snapshot.
DatabaseResult<> ActivityHistoryRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ActivityHistoryRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
