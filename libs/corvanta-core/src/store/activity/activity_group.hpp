#pragma once

// Named, ordered sets of activities: table `activity_group` (replicated, so nothing in SQL ties
// it to `activity`). Membership lives on the activity side (`activity.group_id`,
// `activity.group_sort_order`); deleting or soft-deleting a group leaves its activities as they
// are. Writes replace the whole row, `created_at` included.
//
// Every write takes the database's write connection and notifies the repository's observers
// after releasing it.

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
using corvanta_core::ActivityGroup;
using corvanta_core::ActivityGroupFilter;
using corvanta_core::ActivityGroupObserver;

inline constexpr std::string_view kActivityGroupColumns =
    "id, name, sort_order, is_auto_grouped, grouping_key, status, created_at, updated_at";

class ActivityGroupRepository {
  public:
    using Table = db::ObservableTable<ActivityGroup, ActivityGroupFilter, ActivityGroupObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit ActivityGroupRepository(std::shared_ptr<Database> database);

    // Ordered by sort_order, then id; soft-deleted groups included unless excluded.
    [[nodiscard]] DatabaseResult<std::vector<ActivityGroup>> list(
        const ActivityGroupFilter& filter) const;
    // Not found: "activity_group " + id.
    [[nodiscard]] DatabaseResult<ActivityGroup> get(std::string_view id) const;
    [[nodiscard]] DatabaseResult<> upsert(const ActivityGroup& group) const;
    // One transaction, one notification; the first failure rolls the whole list back.
    [[nodiscard]] DatabaseResult<> upsert_many(const std::vector<ActivityGroup>& groups) const;
    // `delete`: an unknown id is no error and notifies nobody.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ActivityGroupFilter filter, std::shared_ptr<ActivityGroupObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
