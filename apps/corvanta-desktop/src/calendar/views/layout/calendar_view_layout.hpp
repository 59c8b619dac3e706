#pragma once

// What the week, month, agenda and day views draw, computed from their inputs alone: the days
// shown, where each event block stands and how tall it is, which events a day cell lists and
// the agenda's day sections. Pure functions over values; the views call them on every redraw
// and keep nothing.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

#include "calendar/calendar_event_index.hpp"
#include "calendar/event_layouts.hpp"
#include "models/calendar/calendar.hpp"
#include "models/calendar/calendar_event.hpp"

namespace corvanta::desktop {

// The fixed sizes of the time grids, in points.
struct TimeGridMetrics {
    static constexpr double kHourHeight = 60;
    static constexpr double kTimeColumnWidth = 60;
    // Week grid.
    static constexpr double kAllDayChipHeight = 18;
    static constexpr double kAllDayChipSpacing = 2;
    static constexpr double kColumnPadding = 5;
    static constexpr double kStackInset = 5;
    static constexpr int kMaxStackSteps = 3;
    static constexpr double kWeekBlockMinHeight = 24;
    // Day timeline.
    static constexpr double kAllDayRowHeight = 26;
    static constexpr double kColumnGap = 2;
    static constexpr double kDayBlockMinHeight = 40;
};

// The part of a timed event that one local day's column draws: [max(start, day start),
// min(end, day end)), so an event across midnight is drawn from the top of the next day's
// column instead of again at its own start.
struct DaySlice {
    Instant start;
    Instant end;
    // Local hour × 60 + minute of `start`, seconds ignored.
    double startMinutes = 0;
    // (end − start) in minutes; negative for an event that ends before it starts.
    double durationMinutes = 0;
};
// None when the day has no local start.
[[nodiscard]] std::optional<DaySlice> sliceOfDay(const CalendarEvent& event, QDate day,
                                                 const Calendar& calendar);

// Local hour × 60 + minute of an instant (0 when it has no local time).
[[nodiscard]] double minutesOfDay(Instant t, const Calendar& calendar);

// ---- Week ----

// The seven local dates of the week that holds `date`, from the calendar's first weekday;
// empty when that week has no start.
[[nodiscard]] QList<QDate> weekDays(Instant date, const Calendar& calendar);

// The all-day events of each shown day that has any, in the index's order.
[[nodiscard]] std::map<QDate, QList<CalendarEvent>> weekAllDayEvents(
    const QList<QDate>& days, const CalendarEventIndex& index);
// n chips of the busiest day, 2 points apart; 0 without all-day events.
[[nodiscard]] double weekAllDayRowHeight(const std::map<QDate, QList<CalendarEvent>>& allDay);

// One timed event's block in a week day column of width `columnWidth`.
struct WeekBlock {
    CalendarStackLayout::Positioned positioned;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    // The top block of its group (the last in stack order), which carries the "+n" badge
    // and announces the group.
    [[nodiscard]] bool isTop() const {
        return positioned.stackIndex == positioned.groupEvents.size() - 1;
    }
    [[nodiscard]] qsizetype groupSize() const { return positioned.groupEvents.size(); }
};
// The timed (not all-day) events of the index's day, stacked by `CalendarStackLayout`, each
// placed by the slice of the day it covers: y by its start minutes, height the sliced
// duration at 60 points an hour less 3, at least 24; inset 5 points per stack step, at most 3.
[[nodiscard]] QList<WeekBlock> weekBlocks(const CalendarEventIndex& index, QDate day,
                                          double columnWidth, const Calendar& calendar);

// Where the current-time line stands: the position of today in `days` and its height.
struct NowLine {
    qsizetype dayIndex = 0;
    double y = 0;
};
// None when no shown day is today.
[[nodiscard]] std::optional<NowLine> nowLine(const QList<QDate>& days, Instant now,
                                             const Calendar& calendar);
// The hour row brought to the top when the shown days hold today: one before the current hour,
// at least 0. None when no shown day is today.
[[nodiscard]] std::optional<int> autoScrollHour(const QList<QDate>& days, Instant now,
                                                const Calendar& calendar);

// The week overlap list's selection: the group in event order, identified by its first event
// (a fresh id for an empty group).
struct WeekOverlapSelection {
    QUuid id;
    QList<CalendarEvent> events;

    explicit WeekOverlapSelection(QList<CalendarEvent> group);
};

// ---- Month ----

// Short weekday names from the calendar's first weekday on.
[[nodiscard]] QStringList monthWeekdaySymbols(const Calendar& calendar, const QLocale& locale);

// The month's grid slots: blanks before the first day (none when it falls on the first
// weekday, 6 on the day before), then every day of the month; nothing after the last day.
[[nodiscard]] QList<std::optional<QDate>> monthGridDays(Instant date, const Calendar& calendar);

// "calendar.month.day.2025-3-7".
[[nodiscard]] QString monthDayIdentifier(QDate day);
// The date, then "today", then "no events" / "1 event" / "n events" (all of the day's).
[[nodiscard]] QString monthDayAccessibilityLabel(const QString& fullDate, bool isToday,
                                                 qsizetype eventCount);
// Chips shown and events left over for a day of `count` events.
struct MonthOverflow {
    qsizetype visible = 0;
    qsizetype hidden = 0;
};
[[nodiscard]] MonthOverflow monthOverflow(qsizetype count, int maxVisibleEvents);

// ---- Agenda ----

struct AgendaDay {
    QDate day;
    QList<CalendarEvent> events;
};
// Sections from today on. A timed event stays while its end is at or after the start of today;
// an all-day event (held to the start of the day after its last) only while its end is after
// it. Each kept event is listed once, under max(today, its start day), in stable start order;
// today always comes first, empty when nothing is left for it.
[[nodiscard]] QList<AgendaDay> agendaDays(const QList<CalendarEvent>& events, Instant now,
                                          const Calendar& calendar);
// "2 events, 2 To-Dos"; empty when the day has nothing.
[[nodiscard]] QString agendaDaySummary(const QList<CalendarEvent>& events);
// Title; "all day" or "<start> to <end>"; "on <calendar>"; "at <location>"; "n attendees".
[[nodiscard]] QString agendaAccessibilityLabel(const CalendarEvent& event);
// "1 attendee", "3 attendees".
[[nodiscard]] QString attendeeCountText(qsizetype count);

// ---- Day ----

// The events shown on one local day (from the day of their start through their last day, the
// all-day rule of the day index), in stable start order.
[[nodiscard]] QList<CalendarEvent> dayViewEvents(const QList<CalendarEvent>& events, QDate day,
                                                 const Calendar& calendar);

struct DayBlock {
    CalendarColumnLayout::Positioned positioned;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
// The day's timed events side by side in `CalendarColumnLayout` columns over an event area
// `width` wide: y by the slice's start minutes, height its duration at 60 points an hour less
// 4, at least 40; columns 2 points apart.
[[nodiscard]] QList<DayBlock> dayBlocks(const QList<CalendarEvent>& timedEvents, QDate day,
                                        double width, const Calendar& calendar);

// ---- Shared texts ----

// The 36-character upper-case id text the accessibility identifiers end with.
[[nodiscard]] QString eventIdText(const CalendarEvent& event);

}  // namespace corvanta::desktop
