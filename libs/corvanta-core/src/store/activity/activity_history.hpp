#pragma once

// Activity history: one row of the replicated table `activity_history` per recorded change of
// an activity (who, which field, the old and new value as text, the kind of change). The core's
// writers only add rows under fresh ids; the repository also lets a caller rewrite or delete
// one. Rows are tied to their activity only by `activity_id`; the activity's delete cascade
// removes them with `delete_activity_history_for_activity`.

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
using corvanta_core::ActivityHistory;
using corvanta_core::ActivityHistoryFilter;
using corvanta_core::ActivityHistoryObserver;

// Writes one row (INSERT OR REPLACE, every column) on a connection the caller holds, inside
// its own transaction; no lock, no notification: the caller refreshes after its commit.
[[nodiscard]] DatabaseResult<> upsert_activity_history_row(sqlite::Connection& conn,
                                                           const ActivityHistory& history);

// Deletes every row of `activity_id` on a connection the caller holds (the activity delete
// cascade); the number of rows deleted. No notification.
[[nodiscard]] DatabaseResult<std::int64_t> delete_activity_history_for_activity(
    sqlite::Connection& conn, std::string_view activity_id);

class ActivityHistoryRepository {
  public:
    using Table =
        db::ObservableTable<ActivityHistory, ActivityHistoryFilter, ActivityHistoryObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit ActivityHistoryRepository(std::shared_ptr<Database> database);

    // Newest first (`created_at` descending), ties by ascending id.
    [[nodiscard]] DatabaseResult<std::vector<ActivityHistory>> list(
        const ActivityHistoryFilter& filter) const;
    // Not found: "activity_history " + id.
    [[nodiscard]] DatabaseResult<ActivityHistory> get(std::string_view id) const;
    // Replaces a row with the same id whole, then notifies.
    [[nodiscard]] DatabaseResult<> upsert(const ActivityHistory& history) const;
    // `delete`: notifies only when a row went; an unknown id is no error.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ActivityHistoryFilter filter, std::shared_ptr<ActivityHistoryObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
