/*
 * Turns calendar events and dates into the geometry, grouping and label text that week, month,
 * agenda and day views need, without drawing anything itself. Timed events first pass through a
 * layout class that settles how overlaps share space, then through sliceOfDay, which clips them to
 * one day, and finally become blocks scaled by the height of an hour. The functions that take a
 * list of days work with the kind of list weekDays returns, and the two month grid functions line
 * up only if given the same calendar. No state is kept between calls, so results depend on the
 * arguments, including the current time, which is passed in. Where a date cannot be worked out,
 * the result is an empty list or optional, or the affected block is left out.
 */
#include "calendar/views/layout/calendar_view_layout.hpp"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace {

// Asks Qt for the first valid moment of the day in the calendar's zone, which is not 00:00 where a
// clock change skips midnight. The milliseconds are divided by 1000.0 to keep the fraction, since
// Instant counts seconds.
std::optional<Instant> dayStart(QDate day, const Calendar& calendar) {
    const QDateTime start = day.startOfDay(calendar.timeZone);
    if (!start.isValid()) {
        return std::nullopt;
    }
    return Instant{static_cast<double>(start.toMSecsSinceEpoch()) / 1000.0};
}

std::optional<QDate> todayOf(Instant now, const Calendar& calendar) {
    return calendar.date(now);
}

// Height of a sliced duration at an hour's height, less the gap below each block.
double blockHeight(double durationMinutes, double gap, double minimum) {
    // For example, 90 minutes with a gap of 3 gives one and a half hour heights less 3. Short and
    // negative durations end up at the minimum.
    const double h = durationMinutes / 60.0 * TimeGridMetrics::kHourHeight - gap;
    // NaN needs its own test because std::max would return it as its first argument, every
    // comparison with NaN being false.
    return std::isnan(h) ? minimum : std::max(h, minimum);
}

// Only adds an "s", so the word must have a regular plural. Zero takes the plural: 0 gives "0
// events", 1 gives "1 event".
QString pluralised(qsizetype n, const char* word) {
    return QStringLiteral("%1 %2%3")
        .arg(n)
        .arg(QLatin1String(word))
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// Gives wall-clock minutes since midnight with seconds dropped, so 09:30:45 becomes 570. Reading
// the local time instead of subtracting the day's start keeps blocks level with the hour labels on
// days when the clock changes.
double minutesOfDay(Instant t, const Calendar& calendar) {
    const double ms = std::floor(t.secondsSince1970 * 1000.0);
    // This must come before the cast below, since converting an infinite or NaN double to an
    // integer is undefined behaviour.
    if (!std::isfinite(ms)) {
        return 0;
    }
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), calendar.timeZone);
    if (!local.isValid()) {
        return 0;
    }
    return local.time().hour() * 60.0 + local.time().minute();
}

std::optional<DaySlice> sliceOfDay(const CalendarEvent& event, QDate day,
                                   const Calendar& calendar) {
    const auto start = dayStart(day, calendar);
    // The next day's own start is used instead of adding 24 hours, because a day with a clock
    // change can last 23 or 25.
    const auto end = dayStart(day.addDays(1), calendar);
    if (!start || !end) {
        return std::nullopt;
    }
    DaySlice slice;
    // Clips to the day at both ends: an event from 22:00 the evening before until 02:00 starts at
    // minute 0 here and lasts 120 minutes. The event is expected to touch the day; this is not
    // checked.
    slice.start = std::max(event.startTime, *start);
    // An event that ends before it starts keeps its own (negative) length.
    slice.end = event.endTime < event.startTime ? event.endTime : std::min(event.endTime, *end);
    slice.startMinutes = minutesOfDay(slice.start, calendar);
    slice.durationMinutes = (slice.end.secondsSince1970 - slice.start.secondsSince1970) / 60.0;
    return slice;
}

// ---- Week ----

QList<QDate> weekDays(Instant date, const Calendar& calendar) {
    // Holds seven consecutive days from the calendar's first day of the week, or none if that day
    // cannot be found.
    QList<QDate> days;
    const auto first = calendar.startOfWeek(date);
    if (!first) {
        return days;
    }
    for (int i = 0; i < 7; ++i) {
        const QDate d = first->addDays(i);
        if (d.isValid()) {
            days.append(d);
        }
    }
    return days;
}

std::map<QDate, QList<CalendarEvent>> weekAllDayEvents(const QList<QDate>& days,
                                                       const CalendarEventIndex& index) {
    std::map<QDate, QList<CalendarEvent>> out;
    for (const QDate day : days) {
        QList<CalendarEvent> allDay;
        for (const auto& event : index.events(day)) {
            if (event.isAllDay) {
                allDay.append(event);
            }
        }
        // Days without all-day events get no entry, so callers must look a day up and allow for it
        // being absent.
        if (!allDay.isEmpty()) {
            out.emplace(day, std::move(allDay));
        }
    }
    return out;
}

double weekAllDayRowHeight(const std::map<QDate, QList<CalendarEvent>>& allDay) {
    qsizetype n = 0;
    for (const auto& [day, events] : allDay) {
        n = std::max(n, events.size());
    }
    // Without this return the formula below would subtract one spacing and give a negative height.
    if (n == 0) {
        return 0;
    }
    // The busiest day sets the height for the whole row, and n chips have n - 1 gaps: 3 chips need
    // three heights and two spacings.
    return static_cast<double>(n) * TimeGridMetrics::kAllDayChipHeight +
           static_cast<double>(n - 1) * TimeGridMetrics::kAllDayChipSpacing;
}

QList<WeekBlock> weekBlocks(const CalendarEventIndex& index, QDate day, double columnWidth,
                            const Calendar& calendar) {
    QList<CalendarEvent> timed;
    for (const auto& event : index.events(day)) {
        if (!event.isAllDay) {
            timed.append(event);
        }
    }
    QList<WeekBlock> blocks;
    // The non-const reference lets each laid-out entry be moved into its block at the end of the
    // loop.
    for (auto& positioned : CalendarStackLayout::layout(timed)) {
        const auto slice = sliceOfDay(positioned.event, day, calendar);
        if (!slice) {
            continue;
        }
        // The inset stops growing at kMaxStackSteps, so deeper blocks in a stack share the last
        // offset instead of running out of the column.
        const qint64 steps =
            std::min<qint64>(positioned.stackIndex, TimeGridMetrics::kMaxStackSteps);
        const double offset = TimeGridMetrics::kStackInset * static_cast<double>(steps);
        WeekBlock block;
        block.x = TimeGridMetrics::kColumnPadding + offset;
        block.y = slice->startMinutes / 60.0 * TimeGridMetrics::kHourHeight;
        // The width shrinks by the same offset that moves x, which keeps the right edges of
        // stacked blocks aligned. In a very narrow column it stops at zero.
        block.width = std::max(columnWidth - 2 * TimeGridMetrics::kColumnPadding - offset, 0.0);
        block.height = blockHeight(slice->durationMinutes, 3, TimeGridMetrics::kWeekBlockMinHeight);
        // Moved last, because the slice and the stack index are read from it above.
        block.positioned = std::move(positioned);
        blocks.append(std::move(block));
    }
    return blocks;
}

std::optional<NowLine> nowLine(const QList<QDate>& days, Instant now, const Calendar& calendar) {
    const auto today = todayOf(now, calendar);
    if (!today) {
        return std::nullopt;
    }
    // The index doubles as the column number. A value of -1 means today is not among the shown
    // days, so there is no line.
    const qsizetype i = days.indexOf(*today);
    if (i < 0) {
        return std::nullopt;
    }
    return NowLine{i, minutesOfDay(now, calendar) / 60.0 * TimeGridMetrics::kHourHeight};
}

std::optional<int> autoScrollHour(const QList<QDate>& days, Instant now, const Calendar& calendar) {
    const auto today = todayOf(now, calendar);
    if (!today || !days.contains(*today)) {
        return std::nullopt;
    }
    // Leaves one hour of context above the current time: 09:40 is minute 580, hour 9, so the view
    // scrolls to 8. Just after midnight the result stays at 0.
    const int hour = static_cast<int>(minutesOfDay(now, calendar)) / 60;
    return std::max(hour - 1, 0);
}

// Sorting comes before the id is taken, so the id is that of the first event in
// calendarEventOrder, not of whichever came first in the input. An empty group gets a random id,
// so two empty selections differ.
WeekOverlapSelection::WeekOverlapSelection(QList<CalendarEvent> group) : events(std::move(group)) {
    std::ranges::stable_sort(events, calendarEventOrder);
    id = events.isEmpty() ? QUuid::createUuid() : events.first().id;
}

// ---- Month ----

QStringList monthWeekdaySymbols(const Calendar& calendar, const QLocale& locale) {
    QStringList out;
    for (int i = 0; i < 7; ++i) {
        // Record weekdays count 1 = Sunday; Qt's 1 = Monday ... 7 = Sunday.
        const int weekday = (calendar.firstWeekday - 1 + i) % 7 + 1;
        const int qtDay = weekday == 1 ? 7 : weekday - 1;
        out.append(locale.dayName(qtDay, QLocale::ShortFormat));
    }
    return out;
}

// Empty slots stand for the cells before the 1st, so that it falls under its weekday. Nothing is
// added after the last day, so the final row may be short.
QList<std::optional<QDate>> monthGridDays(Instant date, const Calendar& calendar) {
    QList<std::optional<QDate>> gridSlots;
    const auto d = calendar.date(date);
    if (!d) {
        return gridSlots;
    }
    const QDate first(d->year(), d->month(), 1);
    if (!first.isValid()) {
        return gridSlots;
    }
    const int weekday = Calendar::weekdayFromQt(first.dayOfWeek());
    // The second modulo is needed because % keeps the sign in C++: a month starting on Sunday (1)
    // in a week starting on Monday (2) gives -1, which becomes 6 blanks.
    const int blanks = ((weekday - calendar.firstWeekday) % 7 + 7) % 7;
    for (int i = 0; i < blanks; ++i) {
        gridSlots.append(std::nullopt);
    }
    for (int day = 0; day < first.daysInMonth(); ++day) {
        gridSlots.append(first.addDays(day));
    }
    return gridSlots;
}

// Month and day are not zero-padded: 5 March 2024 ends in "2024-3-5". Anything that looks up this
// identifier must build it the same way.
QString monthDayIdentifier(QDate day) {
    return QStringLiteral("calendar.month.day.%1-%2-%3")
        .arg(day.year())
        .arg(day.month())
        .arg(day.day());
}

QString monthDayAccessibilityLabel(const QString& fullDate, bool isToday, qsizetype eventCount) {
    QStringList parts{fullDate};
    if (isToday) {
        parts.append(QStringLiteral("today"));
    }
    parts.append(eventCount == 0 ? QStringLiteral("no events") : pluralised(eventCount, "event"));
    return parts.join(QStringLiteral(", "));
}

MonthOverflow monthOverflow(qsizetype count, int maxVisibleEvents) {
    // A negative limit counts as zero. The two results always add up to count: 5 events with a
    // limit of 3 give 3 visible and 2 hidden.
    const qsizetype visible = std::min<qsizetype>(count, std::max(maxVisibleEvents, 0));
    return {visible, count - visible};
}

// ---- Agenda ----

QList<AgendaDay> agendaDays(const QList<CalendarEvent>& events, Instant now,
                            const Calendar& calendar) {
    QList<AgendaDay> out;
    const auto today = todayOf(now, calendar);
    const auto startOfToday = today ? dayStart(*today, calendar) : std::nullopt;
    if (!today || !startOfToday) {
        return out;
    }
    QList<CalendarEvent> kept;
    for (const auto& event : events) {
        // An all-day event ends at the start of the day after its last day: one that ends at
        // the start of today was yesterday's.
        const bool stays =
            event.isAllDay ? event.endTime > *startOfToday : event.endTime >= *startOfToday;
        // Timed events are compared with >=, so a zero-length one at today's midnight is kept.
        if (stays) {
            kept.append(event);
        }
    }
    // Sorting before grouping leaves each day's list in start order, and events with equal starts
    // keep their input order.
    std::ranges::stable_sort(kept, {}, &CalendarEvent::startTime);
    std::map<QDate, QList<CalendarEvent>> byDay;
    // Creates today's entry even if no event falls on it, so today is always the first day in the
    // result.
    byDay[*today];
    for (const auto& event : kept) {
        const auto first = calendar.date(event.startTime);
        // An event that began earlier and is still running is listed under today. Each event
        // appears once, under one day, even if it spans several.
        const QDate key = first ? std::max(*first, *today) : *today;
        byDay[key].append(event);
    }
    for (auto& [day, list] : byDay) {
        out.append(AgendaDay{day, std::move(list)});
    }
    return out;
}

// Every type other than event counts as a To-Do. Zero counts are left out, so 2 and 1 give "2
// events, 1 To-Do" and an empty list gives an empty string.
QString agendaDaySummary(const QList<CalendarEvent>& events) {
    qsizetype e = 0;
    qsizetype t = 0;
    for (const auto& event : events) {
        if (event.eventType == CalendarEvent::EventType::event) {
            ++e;
        } else {
            ++t;
        }
    }
    QStringList parts;
    if (e > 0) {
        parts.append(pluralised(e, "event"));
    }
    if (t > 0) {
        parts.append(pluralised(t, "To-Do"));
    }
    return parts.join(QStringLiteral(", "));
}

QString attendeeCountText(qsizetype count) {
    return pluralised(count, "attendee");
}

QString agendaAccessibilityLabel(const CalendarEvent& event) {
    QStringList parts{event.title};
    // Both times go into a single arg call, so a percent sign in the first could not be taken for
    // a placeholder by the second.
    parts.append(event.isAllDay ? QStringLiteral("all day")
                                : QStringLiteral("%1 to %2")
                                      .arg(formatDate(DateText::shortTime, event.startTime),
                                           formatDate(DateText::shortTime, event.endTime)));
    if (event.details->calendarName) {
        parts.append(QStringLiteral("on ") + *event.details->calendarName);
    }
    if (event.details->location) {
        parts.append(QStringLiteral("at ") + *event.details->location);
    }
    if (event.details->attendees && !event.details->attendees->isEmpty()) {
        parts.append(attendeeCountText(event.details->attendees->size()));
    }
    return parts.join(QStringLiteral(", "));
}

// ---- Day ----

QList<CalendarEvent> dayViewEvents(const QList<CalendarEvent>& events, QDate day,
                                   const Calendar& calendar) {
    QList<CalendarEvent> out;
    for (const auto& event : events) {
        const auto days = calendarEventDays(event, calendar);
        // Both ends of the range are inclusive, so an event spanning several days shows on each of
        // them. Events whose days cannot be worked out are dropped.
        if (days && days->first <= day && day <= days->second) {
            out.append(event);
        }
    }
    std::ranges::stable_sort(out, {}, &CalendarEvent::startTime);
    return out;
}

QList<DayBlock> dayBlocks(const QList<CalendarEvent>& timedEvents, QDate day, double width,
                          const Calendar& calendar) {
    QList<DayBlock> blocks;
    for (auto& positioned : CalendarColumnLayout::layout(timedEvents)) {
        const auto slice = sliceOfDay(positioned.event, day, calendar);
        if (!slice) {
            continue;
        }
        const auto count = static_cast<double>(positioned.columnCount);
        // Only the gaps between columns are taken off, one fewer than the columns. With a width of
        // 308, a gap of 4 and 3 columns, each is 100 wide and they start at 0, 104 and 208. The
        // column count must be at least 1.
        const double columnWidth = (width - TimeGridMetrics::kColumnGap * (count - 1)) / count;
        DayBlock block;
        block.width = std::max(columnWidth, 0.0);
        block.x = static_cast<double>(positioned.columnIndex) *
                  (TimeGridMetrics::kColumnGap + columnWidth);
        block.y = slice->startMinutes / 60.0 * TimeGridMetrics::kHourHeight;
        block.height = blockHeight(slice->durationMinutes, 4, TimeGridMetrics::kDayBlockMinHeight);
        block.positioned = std::move(positioned);
        blocks.append(std::move(block));
    }
    return blocks;
}

// ---- Shared texts ----

QString eventIdText(const CalendarEvent& event) {
    return uuidUpper(event.id);
}

}  // namespace corvanta::desktop
