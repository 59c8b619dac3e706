#include "calendar/event_layouts.hpp"

#include <algorithm>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

bool calendarEventOrder(const CalendarEvent& a, const CalendarEvent& b) {
    if (a.startTime != b.startTime) {
        return a.startTime < b.startTime;
    }
    if (a.endTime != b.endTime) {
        return a.endTime < b.endTime;
    }
    return uuidUpper(a.id) < uuidUpper(b.id);
}

namespace {

// Splits events already sorted into overlap clusters.
QList<QList<CalendarEvent>> clusters(const QList<CalendarEvent>& sorted) {
    QList<QList<CalendarEvent>> result;
    QList<CalendarEvent> current;
    Instant clusterEnd;  // the latest end in `current`; meaningless while it is empty
    for (const auto& event : sorted) {
        if (!current.isEmpty() && event.startTime >= clusterEnd) {
            result.append(std::move(current));
            current = {};
        }
        clusterEnd = current.isEmpty() ? event.endTime : std::max(clusterEnd, event.endTime);
        current.append(event);
    }
    if (!current.isEmpty()) {
        result.append(std::move(current));
    }
    return result;
}

bool overlaps(const CalendarEvent& a, const CalendarEvent& b) {
    return a.startTime < b.endTime && a.endTime > b.startTime;
}

}  // namespace

namespace CalendarStackLayout {

QList<QList<CalendarEvent>> overlapGroups(const QList<CalendarEvent>& events) {
    QList<CalendarEvent> sorted = events;
    std::ranges::stable_sort(sorted, calendarEventOrder);
    return clusters(sorted);
}

QList<Positioned> layout(const QList<CalendarEvent>& events) {
    QList<Positioned> result;
    for (const auto& group : overlapGroups(events)) {
        for (qsizetype k = 0; k < group.size(); ++k) {
            result.append({group[k], k, group});
        }
    }
    return result;
}

}  // namespace CalendarStackLayout

namespace CalendarColumnLayout {

QList<Positioned> assignColumns(const QList<CalendarEvent>& cluster) {
    QList<Positioned> result;
    QList<CalendarEvent> columns;  // the last event placed in each column
    for (const auto& event : cluster) {
        auto vacant = std::ranges::find_if_not(
            columns, [&](const CalendarEvent& last) { return overlaps(last, event); });
        qint64 index = vacant - columns.begin();
        if (vacant == columns.end()) {
            columns.append(event);
        } else {
            *vacant = event;
        }
        result.append({event, index, 1});
    }
    const qint64 count = std::max<qint64>(1, columns.size());
    for (auto& record : result) {
        record.columnCount = count;
    }
    return result;
}

QList<Positioned> layout(const QList<CalendarEvent>& events) {
    QList<CalendarEvent> sorted = events;
    std::ranges::stable_sort(sorted, {}, &CalendarEvent::startTime);
    QList<Positioned> result;
    for (const auto& cluster : clusters(sorted)) {
        result += assignColumns(cluster);
    }
    return result;
}

}  // namespace CalendarColumnLayout

}  // namespace corvanta::desktop
