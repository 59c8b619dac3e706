#pragma once

// Activity checklists: the ordered items of an activity in the replicated table
// `activity_item`. Besides single-item writes the repository writes whole checklists: many
// items in one transaction with one notification (a reorder), and the swap of one activity's
// entire checklist for a new one. Positions are written by the callers, never renumbered here.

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
using corvanta_core::ActivityItem;
using corvanta_core::ActivityItemFilter;
using corvanta_core::ActivityItemObserver;

// The failure of `replace_for_activity` when an item names another activity.
inline constexpr std::string_view kForeignItemMessage =
    "replacement checklist contains an item for another activity";

// Deletes the checklist of `activity_id` on a connection the caller holds (the activity delete
// cascade); the number of rows deleted. No notification.
[[nodiscard]] DatabaseResult<std::int64_t> delete_activity_items_for_activity(
    sqlite::Connection& conn, std::string_view activity_id);

class ActivityItemRepository {
  public:
    using Table = db::ObservableTable<ActivityItem, ActivityItemFilter, ActivityItemObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit ActivityItemRepository(std::shared_ptr<Database> database);

    // By position, ties by ascending id.
    [[nodiscard]] DatabaseResult<std::vector<ActivityItem>> list(
        const ActivityItemFilter& filter) const;
    // Not found: "activity_item " + id.
    [[nodiscard]] DatabaseResult<ActivityItem> get(std::string_view id) const;
    // Replaces a row with the same id whole (an id of another checklist moves here).
    [[nodiscard]] DatabaseResult<> upsert(const ActivityItem& item) const;
    // All items in one transaction, in order (later items win over earlier ones with the same
    // id), then one notification. An empty list does nothing; a failure writes nothing.
    [[nodiscard]] DatabaseResult<> upsert_many(const std::vector<ActivityItem>& items) const;
    // Swaps the whole checklist of `activity_id` for `items` in one transaction. Every item must
    // name `activity_id` (checked before anything is written, else invalid data with
    // `kForeignItemMessage`). An empty list empties the checklist.
    [[nodiscard]] DatabaseResult<> replace_for_activity(
        std::string_view activity_id, const std::vector<ActivityItem>& items) const;
    // `delete`: notifies only when a row went; an unknown id is no error.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ActivityItemFilter filter, std::shared_ptr<ActivityItemObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
