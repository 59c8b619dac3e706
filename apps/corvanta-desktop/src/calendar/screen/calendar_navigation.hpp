#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "calendar/calendar_weeks.hpp"
#include "models/calendar/calendar_event.hpp"
#include "store/date_interval.hpp"

namespace corvanta::desktop {

// The calendar screen's date arithmetic: the visible range of each mode, stepping, the Today
// highlight, the titles and the month, year and week pickers. Pure functions of the current
// date and an explicit context; `CalendarContext::calendar` carries the week start applied.
namespace CalendarNavigation {

inline constexpr const char* kViewModeKey = "calendar.viewMode";

// An instant as QML's date (local time) and back, to the millisecond.
[[nodiscard]] QDateTime toDateTime(Instant t);
[[nodiscard]] Instant fromDateTime(const QDateTime& d);

// The stored mode text; anything but the four raw values reads as agenda.
[[nodiscard]] CalendarViewMode viewModeFromStored(const QVariant& stored);

// 00:00 (or the first instant) of a local date.
[[nodiscard]] std::optional<Instant> startOfDate(QDate date, const Calendar& calendar);

// agenda: 30 days from the start of the day; day: that day; week: the week holding the date;
// month: the whole weeks from the week of the 1st through the week of the last day.
[[nodiscard]] DateInterval visibleRange(CalendarViewMode mode, Instant current,
                                        const Calendar& calendar);

// `steps` days, weeks or months (agenda steps months) later at the same local time of day; a
// day the target month lacks is clamped to its last day. None when no date can be formed.
[[nodiscard]] std::optional<Instant> stepped(CalendarViewMode mode, Instant current, int steps,
                                             const Calendar& calendar);

// Whether the displayed period holds the present moment (always in agenda mode).
[[nodiscard]] bool isShowingToday(CalendarViewMode mode, Instant current,
                                  const CalendarContext& context);

// "MMMM d, yyyy" in day mode, "MMMM yyyy" otherwise.
[[nodiscard]] QString titleText(CalendarViewMode mode, Instant current);

// The eleven years around the present year, ascending.
[[nodiscard]] QList<int> yearOptions(const CalendarContext& context);

struct WeekOption {
    int number = 0;
    QString label;
    friend bool operator==(const WeekOption&, const WeekOption&) = default;
};
// One option per week of the week-numbering year of `current`: "MMM d — Week n".
[[nodiscard]] QList<WeekOption> weekOptions(Instant current, const CalendarContext& context);

// The readings of the four pickers.
[[nodiscard]] int monthSelection(Instant current, const Calendar& calendar);
[[nodiscard]] int yearSelection(Instant current, const Calendar& calendar);
[[nodiscard]] int weekYearSelection(Instant current, const CalendarContext& context);
[[nodiscard]] int weekSelection(Instant current, const CalendarContext& context);

// The new current date a pick gives (midnight of its day); none leaves the date as it was.
// The 1st of month `month` of the current year.
[[nodiscard]] std::optional<Instant> pickMonth(Instant current, int month,
                                               const Calendar& calendar);
// The same day in `year`; a day the month lacks there carries into the next month.
[[nodiscard]] std::optional<Instant> pickYear(Instant current, int year, const Calendar& calendar);
// The first day of the current week number in week-numbering year `year`, the week clamped to
// that year's last week.
[[nodiscard]] std::optional<Instant> pickWeekYear(Instant current, int year,
                                                  const CalendarContext& context);
// The first day of week `week` of the current week-numbering year.
[[nodiscard]] std::optional<Instant> pickWeek(Instant current, int week,
                                              const CalendarContext& context);

}  // namespace CalendarNavigation

}  // namespace corvanta::desktop
