#pragma once

// The texts every snooze surface shows: the snoozed-until badge and its accessible label.

#include <QString>

#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// "Snoozed until " and the time for today; "Snoozed until tomorrow " and the time for the next
// calendar day; the full weekday name and the time when less than seven whole days lie ahead
// (or less than one behind); otherwise the abbreviated date without a time.
[[nodiscard]] QString snoozedUntilText(Instant until, Instant now, const Calendar& calendar);

// Whole calendar days from `from` to `to`, the time of day counted: 6 days 23 hours is 6, and
// a few hours before today's start is 0. None where the calendar cannot tell.
[[nodiscard]] std::optional<int> wholeDaysBetween(Instant from, Instant to,
                                                  const Calendar& calendar);

}  // namespace corvanta::desktop
