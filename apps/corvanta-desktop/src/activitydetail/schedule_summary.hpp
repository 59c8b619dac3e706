#pragma once

#include <QString>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

// The schedule texts of the detail screen, in `locale` (an ICU locale name such as "en_US")
// and the calendar's time zone. All-day dates are local midnights of that zone, and an
// all-day end is the start of the day after the last day.
struct ScheduleTexts {
    Calendar calendar;
    QString locale;

    // The one-line summary of the schedule row.
    [[nodiscard]] QString scheduleSummary(const Activity& activity) const;
    // "Jan 10 — All Day", or "Jan 10 to Jan 12 — All Day".
    [[nodiscard]] QString allDayScheduleSummary(const Activity& activity) const;
    // The length from start to end: "45m", "1h 30m", "2h", "1d 4h", "1d"; never negative.
    [[nodiscard]] static QString scheduledDurationText(const Activity& activity);
    // "Remind <day>" for reminders, "Due <day and time>" for everything else.
    [[nodiscard]] QString deadlineText(const Activity& activity, Instant date) const;
    // "Scheduled <start>" for items placed on the calendar, nothing otherwise.
    [[nodiscard]] std::optional<QString> scheduledStartText(const Activity& activity) const;
};

}  // namespace corvanta::desktop
