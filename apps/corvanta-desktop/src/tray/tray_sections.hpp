#pragma once

// What the tray popup's sections show, as pure functions of the loaded records and the present:
// today's remaining events and the next one, the activities in flight, the unread rows, the
// command rows, and the texts of the tray icon. GUI thread or any; nothing here keeps state.

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/calendar/calendar_event.hpp"
#include "models/instant.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

// Text from a provider or another user made fit for one line: directional embeddings,
// overrides, isolates and marks removed (they could reorder what follows them) and line breaks
// turned into blanks. Eliding is the view's.
[[nodiscard]] QString trayPlainText(const QString& text);

struct TrayCalendarSplit {
    // Not ended yet (an event ending exactly now counts) and starting before the next midnight.
    QList<CalendarEvent> today;
    // The earliest event starting at or after the next midnight.
    std::optional<CalendarEvent> next;
};

// The next local midnight after `now` in the calendar's zone (the first instant of tomorrow),
// so a day on which the clocks change lasts 23 or 25 hours. `now` itself when it has no date.
[[nodiscard]] Instant trayEndOfToday(Instant now, const Calendar& calendar);
// The events to place: singles as they are, series expanded from the start of yesterday to
// 60 days ahead; tasks, reminders and closed events left out.
[[nodiscard]] QList<CalendarEvent> trayCalendarEvents(const QList<Activity>& activities,
                                                      Instant now, const Calendar& calendar);
// Both lists ordered by start, ties in input order.
[[nodiscard]] TrayCalendarSplit splitTrayCalendar(const QList<CalendarEvent>& events, Instant now,
                                                  const Calendar& calendar);
// "All day" or "9:05am – 10:00am"; with the weekday "Tue · All day" or "Tue · 9:05am – 10:00am".
[[nodiscard]] QString trayEventTimeText(const CalendarEvent& event, bool withWeekday,
                                        const Calendar& calendar);
// "#RRGGBB", or a name of the shared colour table in any case; anything else is grey.
[[nodiscard]] QColor trayEventColor(const QString& color);

// Activities in flight, most active first (working, ready, pending, then the rest), later
// starts first within one status, ties in input order. Tasks count while ready, working or
// pending; events while working or pending, or ready with `now` inside [start, end]; reminders
// while open and due on `now`'s day or before.
[[nodiscard]] QList<Activity> trayActivitiesInFlight(const QList<Activity>& activities, Instant now,
                                                     const Calendar& calendar);
// The status symbol of an activity row and its colour name ("secondary", "blue", "green",
// "red", "orange").
[[nodiscard]] QString trayActivitySymbol(Activity::Status status);
[[nodiscard]] QString trayActivityColor(Activity::Status status);
// "To-Do · Task", with the location as stored as a third part when it is not empty.
[[nodiscard]] QString trayActivitySubtitle(const Activity& activity);

struct TrayInboxRow {
    QString id;
    QString subject;
    QString senders;
    Instant timestamp;
    friend bool operator==(const TrayInboxRow&, const TrayInboxRow&) = default;
};

// Newest first (stable), at most max(limit, 0); blank subjects read "(No subject)", blank
// senders "Unknown sender".
[[nodiscard]] QList<TrayInboxRow> trayInboxRows(const QList<MessageThread>& threads, int limit);

// The tray icon's tooltip: "Corvanta", or the attention text while issues are open, then the
// focus session's elapsed time on a line of its own while one is under way.
[[nodiscard]] QString trayToolTip(const std::optional<QString>& elapsed, bool needsAttention);

// Where a popup of `size` goes beside a tray icon at `icon` on a screen whose free area is
// `available`: below the icon when it sits in the upper half, above it otherwise, centred on it
// and kept inside the free area. An unknown icon place (empty rectangle) puts the popup in the
// top-right corner.
[[nodiscard]] QPoint trayPopupPosition(const QRect& icon, const QSize& size,
                                       const QRect& available);

}  // namespace corvanta::desktop
