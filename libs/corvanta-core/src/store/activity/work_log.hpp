#pragma once

// Work logs: entries of time spent on an activity in the replicated table `work_log`,
// optionally naming the focus session they came from. Unlike focus sessions they go with their
// activity: the delete cascade removes them with `delete_work_logs_for_activity`, also those
// whose session survives.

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
using corvanta_core::WorkLog;
using corvanta_core::WorkLogFilter;
using corvanta_core::WorkLogObserver;

// Deletes every work log of `activity_id` on a connection the caller holds (the activity delete
// cascade); the number of rows deleted. No notification.
[[nodiscard]] DatabaseResult<std::int64_t> delete_work_logs_for_activity(
    sqlite::Connection& conn, std::string_view activity_id);

class WorkLogRepository {
  public:
    using Table = db::ObservableTable<WorkLog, WorkLogFilter, WorkLogObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit WorkLogRepository(std::shared_ptr<Database> database);

    // Newest entry first (`created_at`, not `started_at`), ties by ascending id.
    [[nodiscard]] DatabaseResult<std::vector<WorkLog>> list(const WorkLogFilter& filter) const;
    // Not found: "work_log " + id.
    [[nodiscard]] DatabaseResult<WorkLog> get(std::string_view id) const;
    // Replaces a row with the same id whole, then notifies.
    [[nodiscard]] DatabaseResult<> upsert(const WorkLog& log) const;
    // `delete`: notifies only when a row went; an unknown id is no error.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        WorkLogFilter filter, std::shared_ptr<WorkLogObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
