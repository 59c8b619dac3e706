/*
 * Stores and reads checklist items in SQLite and tells observers when they change. Reads build a
 * WHERE clause from the filter and decode rows by column position; the same list function serves
 * direct calls and the observer table. Writes go through one upsert statement, alone or in a loop
 * inside a transaction, and `refresh` follows a successful write. Copies of a repository share the
 * database and the observer table.
 */
#include "store/activity/activity_item.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kActivityItemTable = "activity_item";
// The order here must match the type list and the bindings in `activity_item_from_row`, which
// reads by position. Swapping created_at and updated_at, for example, would still decode, but into
// the wrong fields.
constexpr std::string_view kActivityItemColumns =
    "id, activity_id, title, is_completed, position, created_at, updated_at";
// Positions may repeat, so the id makes the order of equal positions repeatable.
constexpr std::string_view kActivityItemOrder = "position ASC, id ASC";
// REPLACE removes the row with the same id and inserts a new one, so a column left out of this
// list would fall back to its default instead of keeping its old value.
constexpr std::string_view kActivityItemUpsert =
    "INSERT OR REPLACE INTO activity_item (id, activity_id, title, is_completed, position, "
    "created_at, updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7)";

DatabaseResult<ActivityItem> activity_item_from_row(const db::Row& r) {
    auto cols =
        r.columns<std::string, std::string, std::string, bool, std::int64_t, double, double>();
    // One column that does not decode fails the row; no partly filled item is returned.
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, activity_id, title, is_completed, position, created_at, updated_at] = *cols;
    return ActivityItem{
        std::move(id), std::move(activity_id), std::move(title), is_completed, position, created_at,
        updated_at};
}

DatabaseResult<std::vector<ActivityItem>> list_on(const Database& database,
                                                  const ActivityItemFilter& filter) {
    Where where;
    if (filter.activity_id) {
        where.add("activity_id = ?", *filter.activity_id);
    }
    // Unset and false mean the same: no restriction. There is no way to ask for open items only.
    if (filter.completed_only.value_or(false)) {
        where.add("is_completed = 1");
    }
    return list_rows(database, kActivityItemTable, kActivityItemColumns, where, kActivityItemOrder,
                     activity_item_from_row);
}

// Opens no transaction and notifies nobody, so it can run alone or as a step of a larger write.
// The flag is stored as 1 or 0, the form that the completed filter looks for.
DatabaseResult<> write_item(sqlite::Connection& conn, const ActivityItem& item) {
    auto done = execute(conn, kActivityItemUpsert, item.id, item.activity_id, item.title,
                        std::int64_t{item.is_completed ? 1 : 0}, item.position, item.created_at,
                        item.updated_at);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

// Stops at the first failure and leaves earlier items written on `conn`. The caller's transaction
// has to undo them, so do not call this outside one.
DatabaseResult<> write_items(sqlite::Connection& conn, const std::vector<ActivityItem>& items) {
    for (const auto& item : items) {
        if (auto done = write_item(conn, item); !done) {
            return done;
        }
    }
    return {};
}

}  // namespace

DatabaseResult<std::int64_t> delete_activity_items_for_activity(sqlite::Connection& conn,
                                                                std::string_view activity_id) {
    return execute(conn, "DELETE FROM activity_item WHERE activity_id = ?1", activity_id);
}

ActivityItemRepository::ActivityItemRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The list function holds the database, never the registry.
    std::shared_ptr<Database> db = database_;
    // The lambda keeps its own pointer to the database. Capturing `this` would dangle once the
    // repository is gone while a copy still uses the table, and capturing `table_` would make the
    // table own itself.
    table_ = std::make_shared<Table>(
        [db](const ActivityItemFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<ActivityItem>> ActivityItemRepository::list(
    const ActivityItemFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<ActivityItem> ActivityItemRepository::get(std::string_view id) const {
    return get_by_id(*database_, kActivityItemTable, kActivityItemColumns, id,
                     activity_item_from_row);
}

DatabaseResult<> ActivityItemRepository::upsert(const ActivityItem& item) const {
    return upsert_one(*database_, item, write_item, [this] { return refresh(); });
}

DatabaseResult<> ActivityItemRepository::upsert_many(const std::vector<ActivityItem>& items) const {
    // Returns before a transaction is opened, so an empty batch causes no delivery either.
    if (items.empty()) {
        return {};
    }
    auto done = database_->scoped_transaction(
        [&](sqlite::Connection& conn) { return write_items(conn, items); });
    if (!done) {
        return done;
    }
    // Runs after the transaction has ended, so observers are given committed rows. An error from
    // here does not undo the write.
    return refresh();
}

DatabaseResult<> ActivityItemRepository::replace_for_activity(
    std::string_view activity_id, const std::vector<ActivityItem>& items) const {
    // Runs before the transaction, so a foreign item costs no write. Without it, the item would
    // land in another checklist that the delete below had not cleared.
    for (const auto& item : items) {
        if (item.activity_id != activity_id) {
            return std::unexpected(DatabaseError::invalid_data(std::string(kForeignItemMessage)));
        }
    }
    // The delete must come first: the other way round it would remove the new items too. With both
    // steps in one transaction, a failed insert brings the old checklist back.
    auto done = database_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        if (auto cleared = delete_activity_items_for_activity(conn, activity_id); !cleared) {
            return std::unexpected(std::move(cleared.error()));
        }
        return write_items(conn, items);
    });
    if (!done) {
        return done;
    }
    return refresh();
}

// The refresh is passed as a callback because only the helper knows whether a row was deleted.
DatabaseResult<> ActivityItemRepository::remove(std::string_view id) const {
    return remove_by_id(*database_, "DELETE FROM activity_item WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<db::Subscription> ActivityItemRepository::observe(
    ActivityItemFilter filter, std::shared_ptr<ActivityItemObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> ActivityItemRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ActivityItemRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
