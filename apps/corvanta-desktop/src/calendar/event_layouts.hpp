#pragma once

#include <QList>

#include "models/calendar/calendar_event.hpp"

namespace corvanta::desktop {

// The one order of overlapping calendar events wherever they are stacked or listed: earlier
// start first, then earlier end, then the upper-case id text; identical texts are unordered.
[[nodiscard]] bool calendarEventOrder(const CalendarEvent& a, const CalendarEvent& b);

// Layouts of one day's timed events that overlap in time. Instants are compared as they are;
// callers pass only timed events of one day. An overlap cluster is a maximal run of the sorted
// events each starting strictly before the latest end so far, so touching events fall into
// different clusters and a chain of overlaps is one cluster.

// Stacked cards: each event's position in its cluster, with the whole cluster.
namespace CalendarStackLayout {

struct Positioned {
    CalendarEvent event;
    qint64 stackIndex = 0;
    // The cluster in stack order; `groupEvents[stackIndex]` is `event`.
    QList<CalendarEvent> groupEvents;
};

// The clusters in chronological order, each in `calendarEventOrder`.
[[nodiscard]] QList<QList<CalendarEvent>> overlapGroups(const QList<CalendarEvent>& events);
// One record per input event, cluster by cluster, each cluster in stack order.
[[nodiscard]] QList<Positioned> layout(const QList<CalendarEvent>& events);

}  // namespace CalendarStackLayout

// Side-by-side columns: a column is reused once the event last placed in it has ended.
namespace CalendarColumnLayout {

struct Positioned {
    CalendarEvent event;
    qint64 columnIndex = 0;
    // Columns the event's cluster needs, at least 1.
    qint64 columnCount = 1;
};

// One cluster whose events are already in start order; records in the same order.
[[nodiscard]] QList<Positioned> assignColumns(const QList<CalendarEvent>& cluster);
// One record per input event, cluster by cluster; within a cluster by start, equal starts in
// input order.
[[nodiscard]] QList<Positioned> layout(const QList<CalendarEvent>& events);

}  // namespace CalendarColumnLayout

}  // namespace corvanta::desktop
