/*
 * Writes one planned change to an activity row, guarded by the row's update time. The row is read
 * first, and up to two updates follow, status and then times, both stamped with the same new
 * `updated_at`. The description is rebuilt from the text just read.
 */
#include "store/activity/scheduler_rows.hpp"

#include "db/row.hpp"
#include "store/activity/activity.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <utility>

namespace corvanta_core::store {
namespace {

const std::string& select_by_id() {
    static const std::string sql =
        "SELECT " + std::string(kActivityColumns) + " FROM activity WHERE id = ?1";
    return sql;
}

constexpr std::string_view kStartWorking =
    "UPDATE activity SET status = 'working', updated_at = ?2 WHERE id = ?1";

constexpr std::string_view kAssignSlot =
    "UPDATE activity SET start_time = ?2, end_time = ?3, is_all_day = 0, description = ?4, "
    "updated_at = ?5 WHERE id = ?1";

}  // namespace

db::DatabaseResult<std::optional<Activity>> write_planned_activity_on_connection(
    sqlite::Connection& conn, const PlannedActivityWrite& write) {
    auto stored = db::query_row_optional(conn, select_by_id(), activity_from_row, write.id);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    // A missing or changed row is a success holding an empty optional, not an error, so callers
    // must check both levels.
    if (!*stored || (*stored)->updated_at != write.listed_updated_at) {
        return std::optional<Activity>{};
    }
    if (write.start_working) {
        if (auto done = conn.execute(kStartWorking, write.id, write.updated_at); !done) {
            return std::unexpected(db::DatabaseError::from_sqlite(std::move(done.error())));
        }
    }
    // One time without the other is ignored. If this update fails, the status update above has
    // already run, and only a rollback by the caller undoes it.
    if (write.start_time && write.end_time) {
        SchedulingMetadata block = parse_metadata_block((*stored)->description);
        block.scheduledSlotAssigned = true;
        const std::optional<std::string> description =
            encode_metadata_block((*stored)->description, block);
        if (auto done = conn.execute(kAssignSlot, write.id, *write.start_time, *write.end_time,
                                     description, write.updated_at);
            !done) {
            return std::unexpected(db::DatabaseError::from_sqlite(std::move(done.error())));
        }
    }
    return stored;
}

}  // namespace corvanta_core::store
