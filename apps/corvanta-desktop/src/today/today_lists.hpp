#pragma once

// The Today screen's two activity lists and the values the deck section shows, as pure
// functions of their inputs, so that every pulse and every change recomputes them the same way.

#include <QList>
#include <QString>
#include <optional>

#include "assist/assist_card_item.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

struct TodayLists {
    // Open reminders due today or on an earlier day, and open tasks due today, earliest first.
    QList<Activity> dueToday;
    // Each one's due date: the reminder's day or the task's due instant.
    QList<Instant> dueDates;
    // Open activities of any kind whose snooze ends today, earliest first; none of `dueToday`.
    QList<Activity> snoozedBack;
};

// Today's window: [start of the day holding `now`, start of the next day); empty when the
// calendar cannot give either end.
struct DayWindow {
    Instant start;
    Instant end;
    [[nodiscard]] bool contains(Instant t) const { return t >= start && t < end; }
};
[[nodiscard]] DayWindow todayWindow(Instant now, const Calendar& calendar);

// One pass per list over `activities` in their order; equal due dates keep that order.
[[nodiscard]] TodayLists computeTodayLists(const QList<Activity>& activities, Instant now,
                                           const Calendar& calendar);

// A conflict card's two activities as they are loaded now (primary first); none for any other
// kind of card; an entry only for an identifier that is loaded.
[[nodiscard]] std::optional<QList<ConflictOption>> conflictOptionsFor(
    const AssistCardItem& card, const QList<Activity>& activities);

// "1 item handled — nothing needs your attention." and the plural for every other count.
[[nodiscard]] QString deckHandledText(qint64 handledCount);

}  // namespace corvanta::desktop
