#include "models/calendar/calendar_event.hpp"

#include <cmath>

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

using raw::enumReader;
using raw::fromRaw;
using raw::rawOf;
using raw::RawTable;
using raw::readTextList;
using raw::writeTextList;

constexpr RawTable<CalendarEvent::EventType, 3> kCalendarEventTypes{{
    {CalendarEvent::EventType::event, "event"},
    {CalendarEvent::EventType::task, "task"},
    {CalendarEvent::EventType::reminder, "reminder"},
}};
constexpr RawTable<CalendarViewMode, 4> kCalendarEventModes{{
    {CalendarViewMode::agenda, "Agenda"},
    {CalendarViewMode::day, "Day"},
    {CalendarViewMode::week, "Week"},
    {CalendarViewMode::month, "Month"},
}};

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

QString toText(CalendarEvent::EventType v) {
    return rawOf(kCalendarEventTypes, v);
}
QString toText(CalendarViewMode v) {
    return rawOf(kCalendarEventModes, v);
}
std::optional<CalendarEvent::EventType> calendarEventTypeFromText(const QString& text) {
    return fromRaw(kCalendarEventTypes, text);
}
std::optional<CalendarViewMode> calendarViewModeFromText(const QString& text) {
    return fromRaw(kCalendarEventModes, text);
}
const QString& calendarViewModeDefaultsKey() {
    static const QString key = QStringLiteral("calendar.viewMode");
    return key;
}

CalendarEvent::CalendarEvent(const Activity& a)
    : id(a.id),
      title(a.title),
      startTime(a.startTime),
      endTime(a.endTime),
      isAllDay(a.isAllDay),
      location(a.location),
      description(a.description),
      calendarId(a.channelId),
      recurrenceRule(a.recurrenceRule),
      timezone(a.timezone),
      organizer(a.organizer),
      busyStatus(a.busyStatus),
      visibility(a.visibility),
      conferenceUrl(a.conferenceUrl),
      htmlLink(a.htmlLink),
      eventType(eventTypeOf(a.type)) {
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
    if (a.channel) {
        calendarName = a.channel->name;
    } else if (!a.sourceType) {
        calendarName = QStringLiteral("Corvanta");
    }
    isFromIntegration = a.sourceType && *a.sourceType != QLatin1String("corvanta");
    if (a.attendees) {
        QList<QString> emails;
        emails.reserve(a.attendees->size());
        for (const Attendee& attendee : *a.attendees) {
            emails.push_back(attendee.email);
        }
        attendees = std::move(emails);
    }
    isRecurring = a.recurrenceRule && !a.recurrenceRule->isEmpty();
    isCancelledInstance = a.recurrenceStatus && *a.recurrenceStatus == QLatin1String("cancelled");
}

QString CalendarEvent::durationText() const {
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

JsonResult<CalendarEvent> readCalendarEvent(const QJsonValue& v, const JsonCoder& coder) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    CalendarEvent e;
    e.id = r->uuid(QStringLiteral("id"));
    e.title = r->text(QStringLiteral("title"));
    e.startTime = r->instant(QStringLiteral("startTime"));
    e.endTime = r->instant(QStringLiteral("endTime"));
    e.isAllDay = r->boolean(QStringLiteral("isAllDay"));
    e.location = r->optText(QStringLiteral("location"));
    e.description = r->optText(QStringLiteral("description"));
    e.calendarId = r->optUuid(QStringLiteral("calendarId"));
    e.calendarName = r->optText(QStringLiteral("calendarName"));
    e.color = r->text(QStringLiteral("color"));
    e.isFromIntegration = r->boolean(QStringLiteral("isFromIntegration"));
    e.attendees = r->optional(QStringLiteral("attendees"), readTextList);
    e.recurrenceRule = r->optText(QStringLiteral("recurrenceRule"));
    e.timezone = r->optText(QStringLiteral("timezone"));
    e.organizer = r->optText(QStringLiteral("organizer"));
    e.busyStatus = r->optText(QStringLiteral("busyStatus"));
    e.visibility = r->optText(QStringLiteral("visibility"));
    e.conferenceUrl = r->optText(QStringLiteral("conferenceUrl"));
    e.htmlLink = r->optText(QStringLiteral("htmlLink"));
    e.isRecurring = r->boolean(QStringLiteral("isRecurring"));
    e.isCancelledInstance = r->boolean(QStringLiteral("isCancelledInstance"));
    e.eventType = r->required(QStringLiteral("eventType"), enumReader(kCalendarEventTypes));
    return r->finish(std::move(e));
}

QJsonObject writeCalendarEvent(const CalendarEvent& e, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), e.id);
    w.put(QStringLiteral("title"), e.title);
    w.put(QStringLiteral("startTime"), e.startTime);
    w.put(QStringLiteral("endTime"), e.endTime);
    w.put(QStringLiteral("isAllDay"), e.isAllDay);
    w.put(QStringLiteral("location"), e.location);
    w.put(QStringLiteral("description"), e.description);
    w.put(QStringLiteral("calendarId"), e.calendarId);
    w.put(QStringLiteral("calendarName"), e.calendarName);
    w.put(QStringLiteral("color"), e.color);
    w.put(QStringLiteral("isFromIntegration"), e.isFromIntegration);
    if (e.attendees) {
        w.put(QStringLiteral("attendees"), writeTextList(*e.attendees));
    }
    w.put(QStringLiteral("recurrenceRule"), e.recurrenceRule);
    w.put(QStringLiteral("timezone"), e.timezone);
    w.put(QStringLiteral("organizer"), e.organizer);
    w.put(QStringLiteral("busyStatus"), e.busyStatus);
    w.put(QStringLiteral("visibility"), e.visibility);
    w.put(QStringLiteral("conferenceUrl"), e.conferenceUrl);
    w.put(QStringLiteral("htmlLink"), e.htmlLink);
    w.put(QStringLiteral("isRecurring"), e.isRecurring);
    w.put(QStringLiteral("isCancelledInstance"), e.isCancelledInstance);
    w.put(QStringLiteral("eventType"), toText(e.eventType));
    return w.take();
}

}  // namespace corvanta::desktop
