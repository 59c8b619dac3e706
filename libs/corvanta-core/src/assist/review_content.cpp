/*
 * Decides whether a week gives a review something to show, from two sources: one SQL statement
 * over the stored tables and a scan of the activities passed in. The scan runs only when the
 * statement finds nothing. Both use half-open ranges, so an instant on the boundary of two
 * adjoining weeks belongs to the later one alone.
 */
#include "assist/review_content.hpp"

#include "db/row.hpp"
#include "store/activity/scheduling_metadata.hpp"

namespace corvanta_core::assist {

namespace {

// ?1 and ?2 are the week's start (inclusive) and end (exclusive).
constexpr std::string_view kWeekContentSql =
    "SELECT EXISTS (SELECT 1 FROM activity WHERE type <> 'event' AND created_at >= ?1 AND "
    "created_at < ?2) OR EXISTS (SELECT 1 FROM activity_history h JOIN activity a ON a.id = "
    "h.activity_id WHERE h.field_name = 'status' AND h.new_value = 'completed' AND h.created_at "
    ">= ?1 AND h.created_at < ?2 AND a.type <> 'event') OR EXISTS (SELECT 1 FROM activity a "
    "WHERE a.type <> 'event' AND a.status = 'completed' AND a.updated_at >= ?1 AND a.updated_at "
    "< ?2 AND NOT EXISTS (SELECT 1 FROM activity_history h WHERE h.activity_id = a.id AND "
    "h.field_name = 'status' AND h.new_value = 'completed')) OR (SELECT COUNT(*) FROM "
    "assist_suggestion WHERE status IN ('done', 'dismissed') AND resolved_at >= ?1 AND "
    "resolved_at < ?2) >= 3 OR EXISTS (SELECT 1 FROM triage_event WHERE verb = 'snooze' AND "
    "occurred_at >= ?1 AND occurred_at < ?2 GROUP BY channel_id, conversation_key HAVING "
    "COUNT(*) >= 3) OR EXISTS (SELECT 1 FROM automation_run WHERE kind = 'rule' AND ran_at >= ?1 "
    "AND ran_at < ?2 AND reversed_at IS NULL) OR (NOT EXISTS (SELECT 1 FROM automation_run WHERE "
    "kind = 'rule' AND ran_at >= ?1 AND ran_at < ?2) AND EXISTS (SELECT 1 FROM triage_event WHERE "
    "origin = 'rule' AND occurred_at >= ?1 AND occurred_at < ?2))";

}  // namespace

std::uint32_t lingering_task_count(std::span<const Activity> activities,
                                   const planning::ReviewWeekBounds& week, double now) {
    // The window is the week moved back by the shift: with a 14-day shift, a week from day 20 to
    // day 27 counts due times from day 6 up to, but not including, day 13.
    const double from = week.start - planning::kLingeringShiftSeconds;
    const double to = week.end - planning::kLingeringShiftSeconds;
    std::uint32_t count = 0;
    for (const auto& activity : activities) {
        if ((activity.type != "task" && activity.type != "reminder") ||
            activity.status == "completed" || activity.status == "cancelled" ||
            activity.status == "deleted") {
            continue;
        }
        // A snooze that ends exactly at `now` is over, so the task can count; a NaN time fails the
        // comparison and keeps the task out.
        if (activity.snoozed_until && !(*activity.snoozed_until <= now)) {
            continue;
        }
        const auto due = store::metadata_due_seconds(activity.description);
        if (due && *due >= from && *due < to) {
            ++count;
        }
    }
    return count;
}

db::DatabaseResult<bool> week_has_review_content(const db::Database& database,
                                                 const planning::ReviewWeekBounds& week,
                                                 std::span<const Activity> activities, double now) {
    // The statement has no outer FROM, so it gives exactly one row even over empty tables. The NOT
    // EXISTS in its last branch sees reversed rule runs too, so a week whose rule runs were all
    // reversed does not count through its rule triage events.
    auto stored = database.with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row(conn, kWeekContentSql, db::ColumnMapper<bool>{}, week.start, week.end);
    });
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    return *stored || lingering_task_count(activities, week, now) > 0;
}

}  // namespace corvanta_core::assist
