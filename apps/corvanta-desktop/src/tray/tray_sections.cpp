/*
 * Turns activities, calendar events and message threads into the texts, colours and ordered lists
 * of the tray popup, and works out where the popup goes on screen. The functions keep no state:
 * where time matters, the current instant and the calendar come in as arguments, so a caller gets
 * fresh results by calling again with a later instant. For the calendar, trayCalendarEvents()
 * expands recurring activities within a window, and splitTrayCalendar() then divides events into
 * today and the next one. Clock and weekday texts also depend on the default locale.
 */
#include "tray/tray_sections.hpp"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "calendar/recurrence_expansion.hpp"
#include "models/display/bidi_text.hpp"
#include "models/display/color.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace {

// The calendar's zone decides the local hour, not the system's. Fractions below a millisecond are
// cut off.
QDateTime localTime(Instant t, const Calendar& calendar) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.secondsSince1970 * 1000.0),
                                          calendar.timeZone);
}

// "9:05am", the tray's compact form, on the 12-hour clock; where the locale keeps the 24-hour
// one, the application's time of day ("09:05").
QString clockText(Instant t, const Calendar& calendar) {
    if (!usesTwelveHourClock()) {
        return timeOfDayText(t, calendar.timeZone);
    }
    const QTime time = localTime(t, calendar).time();
    const int hour = time.hour();
    // Hour 0 becomes 12am and hour 12 becomes 12pm: 00:05 gives "12:05am" and 13:05 gives
    // "1:05pm".
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2%3")
        .arg(twelve)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QString weekdayText(Instant t, const Calendar& calendar) {
    return QLocale().toString(localTime(t, calendar), QStringLiteral("ddd"));
}

// Lower numbers sort first. Statuses without a case of their own, such as error, share the last
// rank.
int precedence(Activity::Status status) {
    switch (status) {
        case Activity::Status::working:
            return 0;
        case Activity::Status::ready:
            return 1;
        case Activity::Status::pending:
            return 2;
        default:
            return 3;
    }
}

bool inFlight(const Activity& a, Instant now, const Calendar& calendar) {
    using S = Activity::Status;
    // Reminders are decided entirely in this branch and never reach the checks below, so one in
    // error stays in flight while a task in error does not.
    if (a.type == Activity::ActivityType::reminder) {
        if (a.status == S::completed || a.status == S::cancelled || a.status == S::deleted) {
            return false;
        }
        const std::optional<Instant> due = a.reminderDate(calendar);
        if (!due) {
            return false;
        }
        // Comparing the starts of the days lets a reminder for 23:00 count from midnight on and
        // keeps an overdue one in the list.
        const std::optional<Instant> dueDay = calendar.startOfDay(*due);
        const std::optional<Instant> today = calendar.startOfDay(now);
        return dueDay && today && *dueDay <= *today;
    }
    if (a.status == S::working || a.status == S::pending) {
        return true;
    }
    if (a.status != S::ready) {
        return false;
    }
    // Ready tasks count whatever their start time, so one set for 14:00 is in flight at 10:00.
    if (a.type == Activity::ActivityType::task) {
        return true;
    }
    // Synced events arrive ready: only the one under way right now is in flight.
    return a.startTime <= now && now <= a.endTime;
}

}  // namespace

QString trayPlainText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isBidiControl(u)) {
            continue;
        }
        // Each break character gives one space, so a carriage return with a line feed becomes two
        // spaces.
        out.append(u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029 ? QChar(u' ') : c);
    }
    return out;
}

// Asks the calendar for 00:00 of the next date instead of adding 86400 seconds, because a day can
// last 23 or 25 hours. If the calendar gives no answer, now itself becomes the boundary.
Instant trayEndOfToday(Instant now, const Calendar& calendar) {
    const std::optional<QDate> day = calendar.date(now);
    if (!day) {
        return now;
    }
    return calendar.instant(day->addDays(1), QTime(0, 0)).value_or(now);
}

QList<CalendarEvent> trayCalendarEvents(const QList<Activity>& activities, Instant now,
                                        const Calendar& calendar) {
    const Instant startOfToday = calendar.startOfDay(now).value_or(now);
    // Reaching 24 hours back takes in events that began yesterday evening and run past midnight;
    // splitTrayCalendar() drops those already over.
    const Instant windowStart{startOfToday.secondsSince1970 - 86'400.0};
    // Sixty days ahead bounds the expansion of recurring activities and with it the search for the
    // next event.
    const Instant windowEnd = calendar.addingDays(now, 60).value_or(now);
    QList<CalendarEvent> events;
    for (const Activity& a :
         CalendarRecurrenceExpansion::expand({windowStart, windowEnd}, activities, calendar)) {
        events.append(CalendarEvent(a));
    }
    return events;
}

TrayCalendarSplit splitTrayCalendar(const QList<CalendarEvent>& events, Instant now,
                                    const Calendar& calendar) {
    const Instant endOfToday = trayEndOfToday(now, calendar);
    TrayCalendarSplit split;
    for (const CalendarEvent& e : events) {
        // An event ending exactly now is still in, one starting exactly at the next midnight is
        // not. Events already over match neither branch.
        if (e.endTime >= now && e.startTime < endOfToday) {
            split.today.append(e);
        } else if (e.startTime >= endOfToday &&
                   (!split.next || e.startTime < split.next->startTime)) {
            // The strict comparison keeps the first of several events with the same start, and the
            // input needs no particular order.
            split.next = e;
        }
    }
    std::stable_sort(
        split.today.begin(), split.today.end(),
        [](const CalendarEvent& a, const CalendarEvent& b) { return a.startTime < b.startTime; });
    return split;
}

QString trayEventTimeText(const CalendarEvent& event, bool withWeekday, const Calendar& calendar) {
    const QString times = event.isAllDay
                              ? QStringLiteral("All day")
                              : clockText(event.startTime, calendar) + QStringLiteral(" \u2013 ") +
                                    clockText(event.endTime, calendar);
    // The weekday is that of the start. An end on another day is not marked, so 22:00 to 01:00
    // reads "10:00pm" to "1:00am".
    return withWeekday ? weekdayText(event.startTime, calendar) + QStringLiteral(" \u00B7 ") + times
                       : times;
}

QColor trayEventColor(const QString& color) {
    const Rgba c = colorFromText(color);
    return QColor(c.red, c.green, c.blue, c.alpha);
}

QList<Activity> trayActivitiesInFlight(const QList<Activity>& activities, Instant now,
                                       const Calendar& calendar) {
    QList<Activity> out;
    for (const Activity& a : activities) {
        if (inFlight(a, now, calendar)) {
            out.append(a);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Activity& a, const Activity& b) {
        const int pa = precedence(a.status);
        const int pb = precedence(b.status);
        if (pa != pb) {
            return pa < pb;
        }
        // Latest start first, the reverse of the calendar rows; equal starts keep their input
        // order.
        return a.startTime > b.startTime;
    });
    return out;
}

QString trayActivitySymbol(Activity::Status status) {
    switch (status) {
        case Activity::Status::enriching:
            return QStringLiteral("sparkles");
        case Activity::Status::working:
            return QStringLiteral("circle.fill");
        case Activity::Status::error:
            return QStringLiteral("exclamationmark.circle.fill");
        case Activity::Status::pending:
            return QStringLiteral("clock.fill");
        default:
            return QStringLiteral("circle");
    }
}

// The cases match those of trayActivitySymbol(), so a status with its own symbol also has its own
// colour. Ready falls under the default in both.
QString trayActivityColor(Activity::Status status) {
    switch (status) {
        case Activity::Status::enriching:
            return QStringLiteral("blue");
        case Activity::Status::working:
            return QStringLiteral("green");
        case Activity::Status::error:
            return QStringLiteral("red");
        case Activity::Status::pending:
            return QStringLiteral("orange");
        default:
            return QStringLiteral("secondary");
    }
}

QString trayActivitySubtitle(const Activity& activity) {
    QStringList parts{activity.statusLabel()};
    switch (activity.type) {
        case Activity::ActivityType::event:
            parts << QStringLiteral("Event");
            break;
        case Activity::ActivityType::task:
            parts << QStringLiteral("Task");
            break;
        case Activity::ActivityType::reminder:
            parts << QStringLiteral("Reminder");
            break;
    }
    if (activity.location && !activity.location->isEmpty()) {
        parts << trayPlainText(*activity.location);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QList<TrayInboxRow> trayInboxRows(const QList<MessageThread>& threads, int limit) {
    // Sorting a copy leaves the caller's list in its order.
    QList<MessageThread> sorted = threads;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MessageThread& a, const MessageThread& b) {
                         return a.latestTimestamp() > b.latestTimestamp();
                     });
    // A negative limit becomes 0 and one above the list's size is cut to it, so the index below
    // stays in range.
    const qsizetype keep = std::min<qsizetype>(sorted.size(), std::max(limit, 0));
    QList<TrayInboxRow> rows;
    rows.reserve(keep);
    for (qsizetype i = 0; i < keep; ++i) {
        const MessageThread& t = sorted[i];
        // Cleaning comes before trimming, so blanks next to a removed direction control are
        // trimmed too, and a subject left empty gets the placeholder.
        const QString subject = trayPlainText(t.subject()).trimmed();
        const QString senders = trayPlainText(t.participantNames()).trimmed();
        rows.append({t.id, subject.isEmpty() ? QStringLiteral("(No subject)") : subject,
                     senders.isEmpty() ? QStringLiteral("Unknown sender") : senders,
                     t.latestTimestamp()});
    }
    return rows;
}

QString trayToolTip(const std::optional<QString>& elapsed, bool needsAttention) {
    QString text = needsAttention
                       ? QStringLiteral("Corvanta needs attention \u2014 open to resolve")
                       : QStringLiteral("Corvanta");
    if (elapsed && !elapsed->isEmpty()) {
        text += QStringLiteral("\nFocus ") + *elapsed;
    }
    return text;
}

QPoint trayPopupPosition(const QRect& icon, const QSize& size, const QRect& available) {
    // QRect::right() is the last column inside the rectangle, hence the + 1. Taking the larger
    // value keeps the upper bound from falling below the lower one when the popup is wider than
    // the screen, as std::clamp() requires.
    const int maxX = std::max(available.left(), available.right() + 1 - size.width());
    const int maxY = std::max(available.top(), available.bottom() + 1 - size.height());
    // Without a known icon position the popup goes to the top right corner.
    if (icon.isEmpty()) {
        return {maxX, available.top()};
    }
    // Centred on the icon, then kept on screen: an icon with its centre at x 959 puts a 360-wide
    // popup at 779, while a centre at 1891 would give 1711 and is cut to 1560.
    const int x = std::clamp(icon.center().x() - size.width() / 2, available.left(), maxX);
    // An icon in the upper half opens the popup downwards from its lower edge, and one in the
    // lower half opens it upwards, so the popup does not cover the icon while there is room.
    const bool upper = icon.center().y() < available.center().y();
    const int y = upper ? icon.bottom() + 1 : icon.top() - size.height();
    return {x, std::clamp(y, available.top(), maxY)};
}

}  // namespace corvanta::desktop
