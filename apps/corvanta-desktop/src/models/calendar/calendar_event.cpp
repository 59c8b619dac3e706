/*
 * Builds the event that the calendar views draw from an activity and its attached channel, and
 * keeps the longer texts in details that copies share until one is edited. The constructor
 * collects those texts in a plain local struct and wraps it once at the end. A null handle stands
 * for empty details: reading it goes through none(), and edit() gives it storage of its own.
 */
#include "models/calendar/calendar_event.hpp"

#include <atomic>
#include <cmath>

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

using raw::rawOf;
using raw::RawTable;

constexpr RawTable<CalendarViewMode, 4> kCalendarEventModes{{
    {CalendarViewMode::agenda, "Agenda"},
    {CalendarViewMode::day, "Day"},
    {CalendarViewMode::week, "Week"},
    {CalendarViewMode::month, "Month"},
}};

// The return after the switch covers a value outside the three named cases, which is shown as an
// event.
CalendarEvent::EventType eventTypeOf(Activity::ActivityType t) {
    switch (t) {
        case Activity::ActivityType::event:
            return CalendarEvent::EventType::event;
        case Activity::ActivityType::task:
            return CalendarEvent::EventType::task;
        case Activity::ActivityType::reminder:
            return CalendarEvent::EventType::reminder;
    }
    return CalendarEvent::EventType::event;
}

}  // namespace

SharedCalendarEventDetails::SharedCalendarEventDetails(CalendarEventDetails details) {
    if (details != none()) {
        shared_ = std::make_shared<CalendarEventDetails>(std::move(details));
    }
}

// While two events share a block, the first to call edit() gets a clone and the other keeps the
// original, whose next edit() then writes in place. Do not hold the returned reference across a
// copy of the event: the copy shares the block again, so a write through the old reference would
// show in both.
CalendarEventDetails& SharedCalendarEventDetails::edit() {
    if (!shared_) {
        shared_ = std::make_shared<CalendarEventDetails>();
    } else if (shared_.use_count() > 1) {
        shared_ = std::make_shared<CalendarEventDetails>(*shared_);
    } else {
        // The count is read relaxed: order this copy's writes after the reads another thread
        // made through a copy it has since released.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *shared_;
}

const CalendarEventDetails& SharedCalendarEventDetails::none() {
    // Built once on first use and alive until the program ends, so references to it stay valid for
    // every null handle.
    static const CalendarEventDetails empty;
    return empty;
}

QString toText(CalendarViewMode v) {
    return rawOf(kCalendarEventModes, v);
}

CalendarEvent::CalendarEvent(const Activity& a)
    : id(a.id),
      title(a.title),
      startTime(a.startTime),
      endTime(a.endTime),
      isAllDay(a.isAllDay),
      calendarId(a.channelId),
      eventType(eventTypeOf(a.type)) {
    CalendarEventDetails d;
    d.location = a.location;
    d.description = a.description;
    d.recurrenceRule = a.recurrenceRule;
    d.timezone = a.timezone;
    d.organizer = a.organizer;
    d.busyStatus = a.busyStatus;
    d.visibility = a.visibility;
    d.conferenceUrl = a.conferenceUrl;
    d.htmlLink = a.htmlLink;
    // The activity's own colour wins, then the channel's background_color if it is a string, then
    // blue.
    if (a.color) {
        color = *a.color;
    } else {
        color = QStringLiteral("blue");
        if (a.channel && a.channel->metadata) {
            const auto it = a.channel->metadata->constFind(QStringLiteral("background_color"));
            if (it != a.channel->metadata->cend() && it->value().isString()) {
                color = it->value().toString();
            }
        }
    }
    // Without a channel, the fixed name is given only when there is no source type; an activity
    // that has a source type but no channel keeps no calendar name.
    if (a.channel) {
        d.calendarName = a.channel->name;
    } else if (!a.sourceType) {
        d.calendarName = QStringLiteral("Corvanta");
    }
    isFromIntegration = a.sourceType && *a.sourceType != QLatin1String("corvanta");
    // An empty attendee list stays an empty list, distinct from none, and is enough to make the
    // details differ from none().
    if (a.attendees) {
        QList<QString> emails;
        emails.reserve(a.attendees->size());
        for (const Attendee& attendee : *a.attendees) {
            emails.push_back(attendee.email);
        }
        d.attendees = std::move(emails);
    }
    details = SharedCalendarEventDetails(std::move(d));
    isRecurring = a.recurrenceRule && !a.recurrenceRule->isEmpty();
    isCancelledInstance = a.recurrenceStatus && *a.recurrenceStatus == QLatin1String("cancelled");
}

QString CalendarEvent::durationText() const {
    // Seconds are dropped: 5400 s gives 1 hour and a remainder of 1800 s, so "1h 30m"; 7230 s
    // gives "2h" and 59 s gives "0m".
    const double interval = endTime.secondsSince1970 - startTime.secondsSince1970;
    const auto hours = static_cast<qint64>(std::trunc(interval / 3600.0));
    const auto minutes = static_cast<qint64>(std::trunc(std::fmod(interval, 3600.0) / 60.0));
    if (hours < 1) {
        return QStringLiteral("%1m").arg(minutes);
    }
    if (minutes < 1) {
        return QStringLiteral("%1h").arg(hours);
    }
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

}  // namespace corvanta::desktop
