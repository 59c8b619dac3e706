#pragma once

#include <QDate>
#include <QList>
#include <map>
#include <optional>
#include <utility>

#include "models/calendar/calendar.hpp"
#include "models/calendar/calendar_event.hpp"

namespace corvanta::desktop {

// The events of a list grouped by the local days they touch, so that a view fetches one day's
// events with a single look-up. Built once per change of the list and never modified.
//
// Days are local dates, not instants: where clocks change at midnight a day starts at 01:00,
// and keys taken from instants would drift from one day to the next.
// The first and last local day an event is shown on: from the day of its start through the
// day of its end, where an all-day event's end at the start of a day belongs to the day
// before. None when the event has no local days or its last day precedes its first.
[[nodiscard]] std::optional<std::pair<QDate, QDate>> calendarEventDays(const CalendarEvent& event,
                                                                       const Calendar& calendar);

class CalendarEventIndex {
  public:
    // The most days one event is listed on.
    static constexpr int kMaxDaysPerEvent = 367;

    CalendarEventIndex() = default;
    // Each event is listed on every local day from its start through its end, at most 367
    // days. A timed event that ends exactly at local midnight is also listed on that day; an
    // all-day event, held from local midnight to the next local midnight, ends on the day
    // before its end. An event whose end day precedes its start day is listed nowhere. Each
    // day's list is in ascending start time, equal starts in input order.
    CalendarEventIndex(const QList<CalendarEvent>& events, const Calendar& calendar);

    [[nodiscard]] const std::map<QDate, QList<CalendarEvent>>& eventsByDay() const {
        return eventsByDay_;
    }
    // The events of one local day; empty when none touches it.
    [[nodiscard]] const QList<CalendarEvent>& events(QDate day) const;

    friend bool operator==(const CalendarEventIndex&, const CalendarEventIndex&) = default;

  private:
    std::map<QDate, QList<CalendarEvent>> eventsByDay_;
};

}  // namespace corvanta::desktop
