#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// One calendar day: the events overlapping it, the open tasks due within it, and one sentence
// about them. Built on demand from the activities given; nothing is stored.
struct TodayAgenda {
    struct Entry {
        enum class Kind { event, task };

        QString title;
        // An event's start, or a task's due time.
        Instant time;
        // An event's end, or a task's due time again.
        Instant endTime;
        bool isAllDay = false;
        Kind kind = Kind::event;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The first instant of the day holding `generatedAt`.
    Instant date;
    Instant generatedAt;
    // Ascending by start; equal starts keep the calendar expansion's order.
    QList<Entry> events;
    // Ascending by due time; equal times keep the input order.
    QList<Entry> dueTasks;

    // The day of `now` in `calendar`: a day across a clock change lasts 23 or 25 hours.
    static TodayAgenda build(const QList<Activity>& activities, Instant now,
                             const Calendar& calendar);

    // "You have 2 events and 1 task today." with the event in progress, else the next timed
    // one; times as "h:mm a" in `locale` and the calendar's zone.
    [[nodiscard]] QString summary(const Calendar& calendar,
                                  const QLocale& locale = QLocale()) const;

    friend bool operator==(const TodayAgenda&, const TodayAgenda&) = default;
};

// The clock time of `t` as "h:mm a" ("3:30 PM") in `locale`, in the calendar's zone.
[[nodiscard]] QString intentClockText(Instant t, const Calendar& calendar, const QLocale& locale);

}  // namespace corvanta::desktop
