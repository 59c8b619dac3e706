#pragma once

// The auto-scheduler's row write: only the fields a pass plans (status, times, the all-day flag,
// the scheduling block's slot flag, the update time), and only on a row that has not changed
// since the pass listed it. Runs on a connection the caller holds inside its own transaction;
// no lock, no notification.

#include "corvanta/activity_records.hpp"
#include "db/database.hpp"

#include <optional>
#include <string>

namespace corvanta_core::store {

struct PlannedActivityWrite {
    std::string id;
    // The row is written only while its `updated_at` is exactly this.
    double listed_updated_at = 0;
    // "ready" becomes "working".
    bool start_working = false;
    // New times: the row also loses its all-day flag and its block gets `scheduledSlotAssigned`
    // true, its other keys kept as stored.
    std::optional<double> start_time;
    std::optional<double> end_time;
    double updated_at = 0;
};

// Re-reads the row. When it is gone or its `updated_at` differs from `listed_updated_at`, writes
// nothing and returns none; otherwise writes the planned fields and returns the row as it was
// before the write.
[[nodiscard]] db::DatabaseResult<std::optional<Activity>> write_planned_activity_on_connection(
    sqlite::Connection& conn, const PlannedActivityWrite& write);

}  // namespace corvanta_core::store
