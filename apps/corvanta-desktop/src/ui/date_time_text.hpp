#pragma once

// ICU's date texts with a time of day in them, the time written as the rest of the application
// writes it.

#include <unicode/datefmt.h>
#include <QLocale>
#include <QString>

#include "models/display/time_of_day.hpp"

namespace corvanta::desktop {

// What `format` writes for `millis`, with its time of day (from the first to the last of its
// hour, minute and day period fields, with what ICU puts between them) replaced by
// timeOfDayText's reading of the same time, in the formatter's zone and `locale`: ICU 72 writes
// "6:00\u202FPM" where the locale's short time is "6:00 PM". A text without a time is ICU's
// as it stands; an ICU failure is empty.
QString dateTextWithTimeOfDay(const icu::DateFormat& format, UDate millis,
                              const QLocale& locale = timeOfDayLocale());

}  // namespace corvanta::desktop
