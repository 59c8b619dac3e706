#include "calendar/calendar_event_index.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace corvanta::desktop {

namespace {

// Local dates of instants for many events at once. A day whose span [start, next start) has a
// single UTC offset maps every instant in it to that day, so it is looked up in the zone once
// and remembered; instants on days with a transition are converted one by one.
class LocalDates {
  public:
    explicit LocalDates(const Calendar& calendar) : calendar_(calendar) {}

    std::optional<QDate> operator()(Instant t) {
        const double ms = std::floor(t.secondsSince1970 * 1000.0);
        if (std::isfinite(ms) && !spans_.empty()) {
            const auto key = static_cast<qint64>(std::clamp(ms, -9.0e15, 9.0e15));
            auto it = spans_.upper_bound(key);
            if (it != spans_.begin() && key < std::prev(it)->second.endMs) {
                return std::prev(it)->second.day;
            }
        }
        auto day = calendar_.date(t);
        if (day && remembered_.insert(*day).second) {
            remember(*day);
        }
        return day;
    }

  private:
    struct Span {
        qint64 endMs = 0;
        QDate day;
    };

    void remember(QDate day) {
        const QDateTime start = day.startOfDay(calendar_.timeZone);
        const QDateTime next = day.addDays(1).startOfDay(calendar_.timeZone);
        if (!start.isValid() || !next.isValid() || start >= next) {
            return;
        }
        const auto transition = calendar_.timeZone.nextTransition(start);
        if (transition.atUtc.isValid() && transition.atUtc < next) {
            return;
        }
        spans_[start.toMSecsSinceEpoch()] = {next.toMSecsSinceEpoch(), day};
    }

    const Calendar& calendar_;
    std::map<qint64, Span> spans_;
    std::set<QDate> remembered_;
};

// The local day an event ends on. An all-day event ends at the start of the day after its
// last one, so that boundary belongs to the previous day; a timed event's end counts as it is.
template <typename DateOf>
std::optional<QDate> lastDay(const CalendarEvent& event, const Calendar& calendar, QDate first,
                             DateOf&& dateOf) {
    auto day = dateOf(event.endTime);
    if (!day || !event.isAllDay || *day <= first) {
        return day;
    }
    auto dayStart = calendar.startOfDay(event.endTime);
    if (dayStart && *dayStart == event.endTime) {
        return day->addDays(-1);
    }
    return day;
}

template <typename DateOf>
std::optional<std::pair<QDate, QDate>> eventDays(const CalendarEvent& event,
                                                 const Calendar& calendar, DateOf&& dateOf) {
    auto first = dateOf(event.startTime);
    if (!first) {
        return std::nullopt;
    }
    auto last = lastDay(event, calendar, *first, dateOf);
    if (!last || *first > *last) {
        return std::nullopt;
    }
    return std::pair{*first, *last};
}

}  // namespace

std::optional<std::pair<QDate, QDate>> calendarEventDays(const CalendarEvent& event,
                                                         const Calendar& calendar) {
    return eventDays(event, calendar, [&](Instant t) { return calendar.date(t); });
}

CalendarEventIndex::CalendarEventIndex(QList<CalendarEvent> events, const Calendar& calendar)
    : events_(std::move(events)) {
    // Read through a const list only, so that it never detaches: the handles point into it.
    const QList<CalendarEvent>& all = events_;
    // Each day's events with their starts beside them, so that sorting reads no event.
    struct Entry {
        Instant start;
        const CalendarEvent* event = nullptr;
    };
    std::map<QDate, std::vector<Entry>> eventsByDay;
    LocalDates localDates(calendar);
    for (const CalendarEvent& event : all) {
        auto days = eventDays(event, calendar, localDates);
        if (!days) {
            continue;
        }
        const auto [first, last] = *days;
        QDate day = first;
        for (int listed = 0; listed < kMaxDaysPerEvent && day.isValid() && day <= last; ++listed) {
            eventsByDay[day].push_back({event.startTime, &event});
            day = day.addDays(1);
        }
    }
    for (auto& [day, entries] : eventsByDay) {
        std::ranges::stable_sort(entries, {}, &Entry::start);
        auto& list =
            eventsByDay_.emplace_hint(eventsByDay_.end(), day, DayEvents{})->second.events_;
        list.reserve(entries.size());
        for (const Entry& entry : entries) {
            list.push_back(entry.event);
        }
    }
}

const CalendarEventIndex::DayEvents& CalendarEventIndex::events(QDate day) const {
    static const DayEvents none;
    auto it = eventsByDay_.find(day);
    return it == eventsByDay_.end() ? none : it->second;
}

}  // namespace corvanta::desktop
