#pragma once

// Whether a review week saw anything worth a weekly review: the deck shows the review card only
// then (or when the previous week was reviewed, or a learned automation is waiting).

#include "corvanta/activity_records.hpp"
#include "db/database.hpp"
#include "planning/weekly_review.hpp"

#include <cstdint>
#include <span>

namespace corvanta_core::assist {

// Open tasks and reminders, not snoozed at `now`, whose scheduling block's due date lies in the
// two weeks before the review week shifted back by two weeks: [start - 14 d, end - 14 d).
[[nodiscard]] std::uint32_t lingering_task_count(std::span<const Activity> activities,
                                                 const planning::ReviewWeekBounds& week,
                                                 double now);

// True when, within [week.start, week.end): a non-event activity was created; one was
// completed (its status history says so, or, without such history, it is completed and was
// last updated in the week); at least 3 suggestions were resolved as done or dismissed; one
// conversation was snoozed at least 3 times; an unreversed rule run ran; no rule run ran but a
// rule triaged mail; or, failing all of these, some task lingers (over `activities`, the
// account's activities as just read). The first seven are one statement.
[[nodiscard]] db::DatabaseResult<bool> week_has_review_content(
    const db::Database& database, const planning::ReviewWeekBounds& week,
    std::span<const Activity> activities, double now);

}  // namespace corvanta_core::assist
