/*
 * Turns the calendar screen's current instant into ranges, titles and picker values, and turns
 * picks and steps back into a new instant. Most paths follow one route: the calendar reads a local
 * date from the instant, `QDate` arithmetic moves it, and `startOfDate` or `addingDays` leads back
 * to an instant. Nothing is kept between calls, so the caller holds the current date and passes it
 * in again. Ranges find a week by its first weekday through `weekStartDate`, while week numbers,
 * week picks and the week highlight go through `CalendarWeeks` with `context.weeks()`.
 */
#include "calendar/screen/calendar_navigation.hpp"

#include <cmath>

#include "ui/date_formats.hpp"

namespace corvanta::desktop::CalendarNavigation {

namespace {

// 00:00 of the first day of the week holding `date`, by the calendar's first weekday.
std::optional<QDate> weekStartDate(QDate date, const Calendar& calendar) {
    if (!date.isValid()) {
        return std::nullopt;
    }
    const int weekday = Calendar::weekdayFromQt(date.dayOfWeek());
    // Adding 7 before the remainder keeps the count within 0 to 6. With Monday first (2), a Sunday
    // (1) gives (1 - 2 + 7) % 7 = 6 days back, not one day forward.
    const int back = (weekday - calendar.firstWeekday + 7) % 7;
    return date.addDays(-back);
}

std::optional<QDate> dateOfDays(QDate date, qint64 days) {
    const QDate out = date.addDays(days);
    return out.isValid() ? std::optional<QDate>(out) : std::nullopt;
}

}  // namespace

QDateTime toDateTime(Instant t) {
    // Rounding matters because a fraction such as .001 s has no exact double; truncation could
    // lose a millisecond. The result is in the system's zone, not in that of a `Calendar`.
    return QDateTime::fromMSecsSinceEpoch(std::llround(t.secondsSince1970 * 1000.0), Qt::UTC)
        .toLocalTime();
}

Instant fromDateTime(const QDateTime& d) {
    return Instant{static_cast<double>(d.toMSecsSinceEpoch()) / 1000.0};
}

CalendarViewMode viewModeFromStored(const QVariant& stored) {
    const QString text = stored.toString();
    for (const CalendarViewMode mode : {CalendarViewMode::agenda, CalendarViewMode::day,
                                        CalendarViewMode::week, CalendarViewMode::month}) {
        if (toText(mode) == text) {
            return mode;
        }
    }
    return CalendarViewMode::agenda;
}

std::optional<Instant> startOfDate(QDate date, const Calendar& calendar) {
    return calendar.instant(date, QTime(0, 0));
}

// The end is the midnight after the last day shown, so it lies outside the range. Failures fall
// back in a chain, the start to `current` and the end to the start, which leaves an empty range
// rather than an invalid one.
DateInterval visibleRange(CalendarViewMode mode, Instant current, const Calendar& calendar) {
    const auto day = calendar.date(current);
    if (!day) {
        return {current, current};
    }
    const auto at = [&](std::optional<QDate> d, Instant fallback) {
        if (!d) {
            return fallback;
        }
        return startOfDate(*d, calendar).value_or(fallback);
    };
    switch (mode) {
        case CalendarViewMode::agenda:
        case CalendarViewMode::day: {
            const Instant start = at(day, current);
            const int length = mode == CalendarViewMode::agenda ? 30 : 1;
            // The end is found by calendar days and not by adding 24-hour spans, so a day of 23 or
            // 25 hours still ends at local midnight.
            return {start, at(dateOfDays(*day, length), start)};
        }
        case CalendarViewMode::week: {
            const auto first = weekStartDate(*day, calendar);
            const Instant start = at(first, current);
            return {start, first ? at(dateOfDays(*first, 7), start) : start};
        }
        case CalendarViewMode::month: {
            const QDate firstOfMonth(day->year(), day->month(), 1);
            const QDate lastOfMonth = firstOfMonth.addMonths(1).addDays(-1);
            // For August 2026 with Sunday first, the 1st is a Saturday and leads back to 26 July.
            // The 31st is a Monday whose week starts on 30 August, so the end is 6 September: 42
            // days.
            const Instant start = at(weekStartDate(firstOfMonth, calendar), current);
            const auto lastWeek = weekStartDate(lastOfMonth, calendar);
            const Instant end =
                lastWeek ? at(dateOfDays(*lastWeek, 7), start) : at(lastOfMonth, start);
            return {start, end};
        }
    }
    return {current, current};
}

std::optional<Instant> stepped(CalendarViewMode mode, Instant current, int steps,
                               const Calendar& calendar) {
    switch (mode) {
        case CalendarViewMode::day:
            return calendar.addingDays(current, steps);
        case CalendarViewMode::week:
            return calendar.addingDays(current, 7 * steps);
        case CalendarViewMode::agenda:
        case CalendarViewMode::month: {
            const auto day = calendar.date(current);
            if (!day) {
                return std::nullopt;
            }
            // QDate::addMonths clamps a missing day to the month's last; the time of day is
            // kept by moving the instant by the same number of calendar days.
            const QDate target = day->addMonths(steps);
            if (!target.isValid()) {
                return std::nullopt;
            }
            // The clamped month step becomes a day count: 31 January 2026 plus one month is 28
            // February, so 28 days are added. The original day is not remembered, and a further
            // step gives 28 March, not 31 March.
            return calendar.addingDays(current, static_cast<int>(day->daysTo(target)));
        }
    }
    return std::nullopt;
}

bool isShowingToday(CalendarViewMode mode, Instant current, const CalendarContext& context) {
    const Calendar& calendar = context.calendar;
    switch (mode) {
        case CalendarViewMode::agenda:
            return true;
        case CalendarViewMode::day:
            return calendar.isSameDay(current, context.now);
        case CalendarViewMode::week: {
            const auto day = calendar.date(current);
            // The shown week is turned into its number and back into its first day, so the
            // highlight uses the same weeks as the week picker. If any step gives nothing, the
            // answer is false.
            const auto week = day ? CalendarWeeks::weekOf(*day, context.weeks()) : std::nullopt;
            const auto first = week
                                   ? CalendarWeeks::firstDayOfWeek(
                                         week->yearForWeekOfYear, week->weekOfYear, context.weeks())
                                   : std::nullopt;
            const auto start = first ? startOfDate(*first, calendar) : std::nullopt;
            const auto end = first ? startOfDate(first->addDays(7), calendar) : std::nullopt;
            // The upper bound is exclusive: midnight opening the next week no longer counts as
            // this one.
            return start && end && context.now >= *start && context.now < *end;
        }
        case CalendarViewMode::month: {
            const auto a = calendar.date(current);
            const auto b = calendar.date(context.now);
            // The year is compared too, or March 2025 would count as the present month in March
            // 2026.
            return a && b && a->year() == b->year() && a->month() == b->month();
        }
    }
    return false;
}

QString titleText(CalendarViewMode mode, Instant current) {
    return formatDate(mode == CalendarViewMode::day ? DateText::monthDayYear : DateText::monthYear,
                      current);
}

QList<int> yearOptions(const CalendarContext& context) {
    const auto today = context.calendar.date(context.now);
    const int year = today ? today->year() : QDate::currentDate().year();
    QList<int> out;
    // Both ends are included: with 2026 as the present year the list runs from 2021 to 2031.
    for (int y = year - 5; y <= year + 5; ++y) {
        out.push_back(y);
    }
    return out;
}

QList<WeekOption> weekOptions(Instant current, const CalendarContext& context) {
    // This is the week-numbering year, which can differ from the calendar year around New Year.
    const int year = weekYearSelection(current, context);
    const int count = CalendarWeeks::weeksInYear(year, context.weeks());
    QList<WeekOption> out;
    for (int n = 1; n <= count; ++n) {
        const auto first = CalendarWeeks::firstDayOfWeek(year, n, context.weeks());
        const auto at = first ? startOfDate(*first, context.calendar) : std::nullopt;
        // An entry is added even when no first day can be formed, so week n stays at index n - 1.
        out.push_back({n, formatDate(DateText::monthDay, at.value_or(context.now)) +
                              QStringLiteral(" \u2014 Week ") + QString::number(n)});
    }
    return out;
}

int monthSelection(Instant current, const Calendar& calendar) {
    const auto day = calendar.date(current);
    return day ? day->month() : 0;
}

int yearSelection(Instant current, const Calendar& calendar) {
    const auto day = calendar.date(current);
    return day ? day->year() : 0;
}

int weekYearSelection(Instant current, const CalendarContext& context) {
    const auto day = context.calendar.date(current);
    const auto week = day ? CalendarWeeks::weekOf(*day, context.weeks()) : std::nullopt;
    // Zero stands for no reading; `pickWeekYear` relies on the same convention in `weekSelection`
    // to stop early.
    return week ? week->yearForWeekOfYear : 0;
}

int weekSelection(Instant current, const CalendarContext& context) {
    const auto day = context.calendar.date(current);
    const auto week = day ? CalendarWeeks::weekOf(*day, context.weeks()) : std::nullopt;
    return week ? week->weekOfYear : 0;
}

std::optional<Instant> pickMonth(Instant current, int month, const Calendar& calendar) {
    const auto day = calendar.date(current);
    if (!day || month < 1 || month > 12) {
        return std::nullopt;
    }
    return startOfDate(QDate(day->year(), month, 1), calendar);
}

std::optional<Instant> pickYear(Instant current, int year, const Calendar& calendar) {
    const auto day = calendar.date(current);
    if (!day) {
        return std::nullopt;
    }
    // Starting from the 1st keeps the date valid in any month, and the day is added afterwards.
    // `QDate` has no year 0, so that year gives nothing. Unlike `stepped`, an excess day carries
    // over instead of being clamped.
    const QDate first(year, day->month(), 1);
    if (!first.isValid()) {
        return std::nullopt;
    }
    // 29 February in a common year carries into 1 March.
    return startOfDate(first.addDays(day->day() - 1), calendar);
}

std::optional<Instant> pickWeekYear(Instant current, int year, const CalendarContext& context) {
    const int week = weekSelection(current, context);
    if (week < 1) {
        return std::nullopt;
    }
    // Week 53 taken into 2025, which has 52 ISO weeks, becomes week 52.
    const int clamped = std::min(week, CalendarWeeks::weeksInYear(year, context.weeks()));
    const auto first = CalendarWeeks::firstDayOfWeek(year, clamped, context.weeks());
    return first ? startOfDate(*first, context.calendar) : std::nullopt;
}

std::optional<Instant> pickWeek(Instant current, int week, const CalendarContext& context) {
    // The number is read within the shown week's own year: from 30 December 2026, week 1 is the
    // one starting on 29 December 2025.
    const int year = weekYearSelection(current, context);
    const auto first = CalendarWeeks::firstDayOfWeek(year, week, context.weeks());
    return first ? startOfDate(*first, context.calendar) : std::nullopt;
}

}  // namespace corvanta::desktop::CalendarNavigation
