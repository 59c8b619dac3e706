#pragma once

// Named, ordered sets of activities: table `activity_group` (replicated, so nothing in SQL ties
// it to `activity`). Membership lives on the activity side (`activity.group_id`,
// `activity.group_sort_order`); deleting or soft-deleting a group leaves its activities as they
// are. Writes replace the whole row, `created_at` included.
//
// Every write takes the database's write connection and notifies the repository's observers
// after releasing it.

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

struct ActivityGroup {
    std::string id;
    std::string name;
    // Position among the groups.
    std::int64_t sort_order = 0;
    bool is_auto_grouped = false;
    std::optional<std::string> grouping_key;
    // "deleted" marks a soft-deleted group.
    std::string status = "pending";
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const ActivityGroup&, const ActivityGroup&) = default;
};

// Clauses in this order; only `status` binds a value. False flags add nothing.
struct ActivityGroupFilter {
    std::optional<std::string> status;
    std::optional<bool> auto_grouped_only;
    std::optional<bool> exclude_deleted;
};

class ActivityGroupObserver {
  public:
    virtual ~ActivityGroupObserver() = default;
    // The complete list that currently matches the subscriber's filter.
    virtual void on_change(std::vector<ActivityGroup> snapshot) = 0;
};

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
