#pragma once

// Activity resources: what an activity points at (a message, a conversation, a link, another
// item), one row of the replicated table `activity_resource` per pointer. The list also works
// in reverse, from a resource to the activities that reference it (`resource_id`, or
// `resource_ids` for many at once). Nothing is de-duplicated: callers that must not add a
// second pointer look for an existing row first.

#include "corvanta/activity_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::ActivityResource;
using corvanta_core::ActivityResourceFilter;
using corvanta_core::ActivityResourceObserver;

// Writes one row (INSERT OR REPLACE, every column) on a connection the caller holds, inside
// its own transaction; no lock, no notification: the caller refreshes after its commit.
[[nodiscard]] DatabaseResult<> upsert_activity_resource_row(sqlite::Connection& conn,
                                                            const ActivityResource& resource);

// Deletes every resource of `activity_id` on a connection the caller holds (the activity
// delete cascade); the number of rows deleted. No notification.
[[nodiscard]] DatabaseResult<std::int64_t> delete_activity_resources_for_activity(
    sqlite::Connection& conn, std::string_view activity_id);

class ActivityResourceRepository {
  public:
    using Table =
        db::ObservableTable<ActivityResource, ActivityResourceFilter, ActivityResourceObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit ActivityResourceRepository(std::shared_ptr<Database> database);

    // Oldest first (`created_at` ascending), ties by ascending id. Ids compare byte for byte.
    [[nodiscard]] DatabaseResult<std::vector<ActivityResource>> list(
        const ActivityResourceFilter& filter) const;
    // Not found: "activity_resource " + id.
    [[nodiscard]] DatabaseResult<ActivityResource> get(std::string_view id) const;
    // Replaces a row with the same id whole, then notifies.
    [[nodiscard]] DatabaseResult<> upsert(const ActivityResource& resource) const;
    // `delete`: notifies only when a row went; an unknown id is no error.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ActivityResourceFilter filter, std::shared_ptr<ActivityResourceObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
