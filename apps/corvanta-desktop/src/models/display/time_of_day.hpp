#pragma once

#include <QLocale>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include "models/instant.hpp"

namespace corvanta::desktop {

// The one reading of a time of day in the application: the short time format of the user's
// locale (QLocale's, following LC_ALL, LC_TIME and LANG), "6:05 PM" in en_US, "18:05" in
// en_GB or de_DE. The C locale, which names no convention, reads as en_US does (the texts
// around the times are English) rather than with the seconds of its own format.
QString timeOfDayText(QTime time);
// The same reading in `locale`.
QString timeOfDayText(QTime time, const QLocale& locale);
// `t` in the local time zone, or in `zone`.
QString timeOfDayText(Instant t);
QString timeOfDayText(Instant t, const QTimeZone& zone);
// The locale those times are written in (the C locale replaced as above).
QLocale timeOfDayLocale();

// The clock of that reading: the 12-hour clock when the locale's short time carries a day
// period ("10:00 AM"), else the 24-hour clock ("10:00").
bool usesTwelveHourClock();

}  // namespace corvanta::desktop
