#include "calendar/calendar_event_index.hpp"

#include <algorithm>

namespace corvanta::desktop {

namespace {

// The local day an event ends on. An all-day event ends at the start of the day after its
// last one, so that boundary belongs to the previous day; a timed event's end counts as it is.
std::optional<QDate> lastDay(const CalendarEvent& event, const Calendar& calendar, QDate first) {
    auto day = calendar.date(event.endTime);
    if (!day || !event.isAllDay || *day <= first) {
        return day;
    }
    auto dayStart = calendar.startOfDay(event.endTime);
    if (dayStart && *dayStart == event.endTime) {
        return day->addDays(-1);
    }
    return day;
}

}  // namespace

std::optional<std::pair<QDate, QDate>> calendarEventDays(const CalendarEvent& event,
                                                         const Calendar& calendar) {
    auto first = calendar.date(event.startTime);
    if (!first) {
        return std::nullopt;
    }
    auto last = lastDay(event, calendar, *first);
    if (!last || *first > *last) {
        return std::nullopt;
    }
    return std::pair{*first, *last};
}

CalendarEventIndex::CalendarEventIndex(const QList<CalendarEvent>& events,
                                       const Calendar& calendar) {
    for (const auto& event : events) {
        auto days = calendarEventDays(event, calendar);
        if (!days) {
            continue;
        }
        const auto [first, last] = *days;
        QDate day = first;
        for (int listed = 0; listed < kMaxDaysPerEvent && day.isValid() && day <= last; ++listed) {
            eventsByDay_[day].append(event);
            day = day.addDays(1);
        }
    }
    for (auto& [day, list] : eventsByDay_) {
        std::ranges::stable_sort(list, {}, &CalendarEvent::startTime);
    }
}

const QList<CalendarEvent>& CalendarEventIndex::events(QDate day) const {
    static const QList<CalendarEvent> none;
    auto it = eventsByDay_.find(day);
    return it == eventsByDay_.end() ? none : it->second;
}

}  // namespace corvanta::desktop
