#pragma once

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

// The calendar the date helpers work in: a time zone and the locale's first weekday, passed in
// so that tests choose them. Weekdays count 1 = Sunday to 7 = Saturday, as the records do.
struct Calendar {
    QTimeZone timeZone = QTimeZone::utc();
    int firstWeekday = 1;

    // The system's time zone and the system locale's first weekday.
    static Calendar current();

    // The record weekday (1 = Sunday) of Qt's (1 = Monday).
    static int weekdayFromQt(int qtDayOfWeek);

    // The local date of an instant; none when the instant is not finite or out of range.
    [[nodiscard]] std::optional<QDate> date(Instant t) const;
    // The weekday of the instant's local date (1 = Sunday); 0 when it has no date.
    [[nodiscard]] int weekday(Instant t) const;
    // The instant of a local date and time. A time skipped by a clock change moves forward by
    // the length of the gap. None when the date is invalid or out of range.
    [[nodiscard]] std::optional<Instant> instant(QDate date, QTime time) const;
    // The first instant of the instant's local day (not always 00:00 where clocks change at
    // midnight).
    [[nodiscard]] std::optional<Instant> startOfDay(Instant t) const;
    // `days` calendar days later at the same local time of day (fractions of a millisecond
    // kept), so a day across a clock change lasts 23 or 25 hours.
    [[nodiscard]] std::optional<Instant> addingDays(Instant t, int days) const;
    [[nodiscard]] bool isSameDay(Instant a, Instant b) const;
    // The first local date of the week that holds the instant, weeks starting on
    // `firstWeekday`; two instants share a week exactly when they share this date, also
    // across a year end.
    [[nodiscard]] std::optional<QDate> startOfWeek(Instant t) const;
};

}  // namespace corvanta::desktop
