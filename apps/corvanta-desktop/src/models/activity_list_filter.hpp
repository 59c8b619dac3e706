#pragma once

// The filter of the activity list screen: one kind, one mode, the tasks and reminders that
// lingered in the window 14 days before a reviewed week, everything, the due reminders, the
// overdue ones or the snoozed ones. A plain value, also carried by the workspace's filtered list
// route. It decides only the two time rules itself; the list applies the other cases.

#include <QString>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

struct ActivityListFilter {
    // In declaration order; the cases with a value come first.
    enum class Kind { type, mode, lingering, all, remindersToday, overdue, snoozed };

    Kind kind = Kind::all;
    // Meaningful for `type` only.
    Activity::ActivityType type = Activity::ActivityType::task;
    // Meaningful for `mode` only.
    Activity::Mode mode = Activity::Mode::active;
    // Meaningful for `lingering` only: the reviewed week, stored unchecked.
    Instant weekStartedAt;
    Instant weekEndsAt;

    [[nodiscard]] static ActivityListFilter ofType(Activity::ActivityType type);
    [[nodiscard]] static ActivityListFilter ofMode(Activity::Mode mode);
    [[nodiscard]] static ActivityListFilter lingering(Instant weekStartedAt, Instant weekEndsAt);
    [[nodiscard]] static ActivityListFilter of(Kind kind);

    // 14 × 24 hours: the lingering window lies this far before the reviewed week.
    static constexpr double kLingeringShiftSeconds = 1'209'600.0;

    // Only `overdue` and `lingering` answer: never an event or a completed, cancelled or
    // deleted activity; overdue when the deadline lies strictly before `now`; lingering when
    // the scheduling block's due date lies in [start − 14 days, end − 14 days).
    [[nodiscard]] bool matchesDueRule(const Activity& activity, Instant now,
                                      const Calendar& calendar) const;

    // The more-filters menu's label for this filter.
    [[nodiscard]] QString menuLabel() const;

    // Same case, and for the cases with a value the same value.
    friend bool operator==(const ActivityListFilter& a, const ActivityListFilter& b);
};

// Completed, cancelled and deleted are not open.
[[nodiscard]] bool isOpenStatus(Activity::Status status);

}  // namespace corvanta::desktop
