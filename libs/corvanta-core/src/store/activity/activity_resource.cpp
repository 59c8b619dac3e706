/*
 * Stores the pointers from activities to resources in SQLite and notifies observers of changes.
 * Listing turns the filter fields that are set into clauses which must hold together, so the same
 * query serves lookups by activity and by resource. Writes through the repository end in a
 * `refresh`; the two free functions write on the caller's connection and leave that step to the
 * caller. Direct reads and the observer table share one list function.
 */
#include "store/activity/activity_resource.hpp"

#include "db/row.hpp"
#include "store/common/query.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kActivityResourceTable = "activity_resource";
// Columns are read back by position, so this order has to agree with the type list and the
// bindings in `activity_resource_from_row`. Several neighbours are text, and a swap among them
// would go unnoticed by the types.
constexpr std::string_view kActivityResourceColumns =
    "id, activity_id, resource_type, resource_id, title, url, metadata, created_at, updated_at";
// Resources written with the same time are common in a batch; the id keeps their order stable
// between reads.
constexpr std::string_view kActivityResourceOrder = "created_at ASC, id ASC";
// Binds nine values in the order of the column list. Both `upsert` and
// `upsert_activity_resource_row` pass them, so a new column has to be added in both places.
constexpr std::string_view kActivityResourceUpsert =
    "INSERT OR REPLACE INTO activity_resource (id, activity_id, resource_type, resource_id, "
    "title, url, metadata, created_at, updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";

// resource_id, url and metadata may be NULL and become empty optionals. The other columns are read
// as plain values.
DatabaseResult<ActivityResource> activity_resource_from_row(const db::Row& r) {
    auto cols =
        r.columns<std::string, std::string, std::string, std::optional<std::string>, std::string,
                  std::optional<std::string>, std::optional<std::string>, double, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, activity_id, resource_type, resource_id, title, url, metadata, created_at,
           updated_at] = *cols;
    return ActivityResource{
        std::move(id),    std::move(activity_id), std::move(resource_type), std::move(resource_id),
        std::move(title), std::move(url),         std::move(metadata),      created_at,
        updated_at};
}

DatabaseResult<std::vector<ActivityResource>> list_on(const Database& database,
                                                      const ActivityResourceFilter& filter) {
    Where where;
    if (filter.activity_id) {
        where.add("activity_id = ?", *filter.activity_id);
    }
    // The type is compared only when set, and independently of the ids: a filter with just a type
    // lists it across activities.
    if (filter.resource_type) {
        where.add("resource_type = ?", *filter.resource_type);
    }
    // A row whose resource_id is NULL satisfies neither this clause nor the list below, since NULL
    // equals nothing in SQL.
    if (filter.resource_id) {
        where.add("resource_id = ?", *filter.resource_id);
    }
    // An empty list is treated like an absent one and does not restrict. A caller that means "none
    // of these" must not rely on it to get an empty result.
    if (filter.resource_ids && !filter.resource_ids->empty()) {
        // However many ids: one JSON array parameter.
        auto ids = json_text_array(*filter.resource_ids);
        // Ids that cannot be written as JSON fail the call before a query runs.
        if (!ids) {
            return std::unexpected(std::move(ids.error()));
        }
        where.add("resource_id IN (SELECT value FROM json_each(?))", std::move(*ids));
    }
    return list_rows(database, kActivityResourceTable, kActivityResourceColumns, where,
                     kActivityResourceOrder, activity_resource_from_row);
}

}  // namespace

// Turns the result of `execute` into plain success or failure. Being free of locks and refreshes,
// it can be one of several steps in the caller's transaction.
DatabaseResult<> upsert_activity_resource_row(sqlite::Connection& conn, const ActivityResource& r) {
    auto done = execute(conn, kActivityResourceUpsert, r.id, r.activity_id, r.resource_type,
                        r.resource_id, r.title, r.url, r.metadata, r.created_at, r.updated_at);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

DatabaseResult<std::int64_t> delete_activity_resources_for_activity(sqlite::Connection& conn,
                                                                    std::string_view activity_id) {
    // The result of `execute` is passed on as it is, since here the number of rows is the answer.
    // Zero is a success: the activity had no resources.
    return execute(conn, "DELETE FROM activity_resource WHERE activity_id = ?1", activity_id);
}

ActivityResourceRepository::ActivityResourceRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The list function holds the database, never the registry.
    std::shared_ptr<Database> db = database_;
    // Captures a copy of the database pointer instead of `this`, because the table is shared by
    // repository copies and can outlive the one that created it.
    table_ = std::make_shared<Table>(
        [db](const ActivityResourceFilter& filter) { return list_on(*db, filter); });
}

DatabaseResult<std::vector<ActivityResource>> ActivityResourceRepository::list(
    const ActivityResourceFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<ActivityResource> ActivityResourceRepository::get(std::string_view id) const {
    return get_by_id(*database_, kActivityResourceTable, kActivityResourceColumns, id,
                     activity_resource_from_row);
}

DatabaseResult<> ActivityResourceRepository::upsert(const ActivityResource& r) const {
    auto written =
        write_one(*database_, kActivityResourceUpsert, r.id, r.activity_id, r.resource_type,
                  r.resource_id, r.title, r.url, r.metadata, r.created_at, r.updated_at);
    // A failed write returns here, so observers are not called for a row that was not stored.
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    // An error from the refresh is returned as the result of `upsert`, although the row has been
    // written by then.
    return refresh();
}

// The helper gets `refresh` as a callback and decides whether to call it, which lets an unknown id
// pass without a delivery.
DatabaseResult<> ActivityResourceRepository::remove(std::string_view id) const {
    return remove_by_id(*database_, "DELETE FROM activity_resource WHERE id = ?1", id,
                        [this] { return refresh(); });
}

DatabaseResult<db::Subscription> ActivityResourceRepository::observe(
    ActivityResourceFilter filter, std::shared_ptr<ActivityResourceObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> ActivityResourceRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ActivityResourceRepository::begin_batch() const {
    return table_->begin_batch();
}

}  // namespace corvanta_core::store
