/*
 * Applies the priority, colour and all-day choices to an activity in place, with the companion
 * changes each needs.
 */
#include "activitydetail/activity_property_bindings.hpp"

namespace corvanta::desktop {

void applyPriority(Activity& a, Activity::Priority priority) {
    // An unset priority counts as normal, so choosing normal leaves it unset.
    if (a.priorityRaw.value_or(Activity::Priority::normal) != priority) {
        a.priorityRaw = priority;
    }
}

void applyColor(Activity& a, const QString& color) {
    if (a.color != color) {
        a.color = color;
    }
}

void applyAllDay(Activity& a, bool allDay, const Calendar& calendar) {
    if (a.isAllDay == allDay) {
        return;
    }
    a.isAllDay = allDay;
    if (!allDay) {
        return;
    }
    // The end is exclusive: any time on Jan 10 becomes Jan 10 to Jan 11, both at local midnight.
    const auto start = calendar.startOfDay(a.startTime);
    if (!start) {
        a.endTime = Instant{a.startTime.secondsSince1970 + 86400.0};
        return;
    }
    a.startTime = *start;
    a.endTime = calendar.addingDays(*start, 1).value_or(Instant{start->secondsSince1970 + 86400.0});
}

}  // namespace corvanta::desktop
