#pragma once

// What the sidebar's activity and calendar blocks show, worked out from the live lists on
// every evaluation: the to-dos and their badge, the due reminders, one section per activity
// group (and the ungrouped one, always last), and the rest of today's calendar with the hint
// about today and tomorrow. Pure functions of the lists, the present and the calendar.

#include <QCollator>
#include <QList>
#include <QString>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "records/activity_group.hpp"

namespace corvanta::desktop {

// One block of the groups list: a group (none: the activities of no known group) with its
// in-progress (`open`, status working) and to-do (`rest`, status ready) tasks.
struct SidebarGroupSection {
    std::optional<ActivityGroup> group;
    QList<Activity> open;
    QList<Activity> rest;
};

struct SidebarCalendarSummary {
    // Today's calendar items that end now or later, by start time.
    QList<Activity> todaysEvents;
    // Some item touched today (started before tomorrow, ended at or after the start of today).
    bool hadEventsToday = false;
    // Distinct activities with an occurrence starting tomorrow.
    int tomorrowCount = 0;

    friend bool operator==(const SidebarCalendarSummary&, const SidebarCalendarSummary&) = default;
};

struct SidebarSections {
    // The badge of a row: the plain decimal count (no grouping, no cap), empty below 1.
    [[nodiscard]] static QString badgeText(qint64 count);
    // The to-dos' badge: none for no to-dos, "10+" above 10, else the count.
    [[nodiscard]] static std::optional<QString> todoCountText(qsizetype count);

    // The to-dos in list order: reminders not closed whose day has come (the start of the
    // reminder's day on or before the start of the day of `now`), and tasks ready or working.
    // Events never are.
    [[nodiscard]] static QList<Activity> todoItems(const QList<Activity>& activities, Instant now,
                                                   const Calendar& calendar);
    // The reminders among the to-dos, in the sidebar order.
    [[nodiscard]] static QList<Activity> dueReminders(const QList<Activity>& todos,
                                                      const QCollator& collator);
    // The groups that are not deleted, by position, each with its tasks among the to-dos;
    // with `showActiveOnly` only those with an in-progress task. Tasks of deleted or unknown
    // groups, and of none, go to the ungrouped section, which always comes last.
    [[nodiscard]] static QList<SidebarGroupSection> groupSections(
        const QList<Activity>& todos, const QList<ActivityGroup>& groups, bool showActiveOnly,
        const QCollator& collator);

    // The activities placed on the calendar between `from` and `to`: single events and timed
    // items that are not cancelled or deleted and touch the window, and the occurrences of
    // repeating ones that do (each a copy at its own start, with the series' id and length).
    [[nodiscard]] static QList<Activity> calendarOccurrences(const QList<Activity>& activities,
                                                             Instant from, Instant to,
                                                             const Calendar& calendar);
    // Today and tomorrow by calendar days of `calendar` (a day across a clock change lasts 23
    // or 25 hours); an item that ends exactly at `now` is still today's.
    [[nodiscard]] static SidebarCalendarSummary calendarSummary(const QList<Activity>& activities,
                                                                Instant now,
                                                                const Calendar& calendar);
    // "No more events today" / "No events today", then " — 1 event tomorrow" or " — N events
    // tomorrow" when there are any.
    [[nodiscard]] static QString nextEventsHint(bool hadEventsToday, int tomorrowCount);
};

}  // namespace corvanta::desktop
