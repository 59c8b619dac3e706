#pragma once

#include <QString>

#include "models/display/time_of_day.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// The application's shared date texts, in the user's locale and time zone (ICU's defaults,
// which follow LANG and TZ), a time of day in them as timeOfDayText writes it. Each formatter
// is made once, on first use, and reused.
enum class DateText {
    longDateShortTime,    // date style long, time style short
    mediumDate,           // date style medium
    shortTime,            // the time of day, as timeOfDayText writes it
    weekday,              // "EEEE"
    fullDate,             // date style full
    weekdayMonthDay,      // "EEEE, MMMM d"
    monthDay,             // "MMM d"
    monthDayYear,         // "MMMM d, yyyy"
    monthYear,            // "MMMM yyyy"
    mediumDateShortTime,  // date style medium, time style short
    weekdayNumericDay,    // "EEE M/d"
};

QString formatDate(DateText form, Instant date);

// An hour on the hour as a time axis labels it, on that clock: "7 AM", or "07:00".
QString hourOfDayText(int hour);

// How long ago (or ahead) `date` is from `now`: "Now" when 0 <= now - date < 60 s, else the
// abbreviated relative text of the largest calendar unit that differs ("3 hr. ago",
// "in 2 days").
QString relativeTimeString(Instant date, Instant now);
// The same unit in words, with the language's names where it has them ("tomorrow",
// "in 3 hours").
QString relativeNamedTimeString(Instant date, Instant now);

}  // namespace corvanta::desktop
