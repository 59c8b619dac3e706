/*
 * Turns a list of activities into one day's agenda and then into a short sentence about it. build
 * asks the calendar for the bounds of the day, fills the two lists from activities that fall
 * between them and sorts both. summary works from those lists and generatedAt alone, so "now" in
 * the sentence is the moment of building, not of the call.
 */
#include "system/intents/today_agenda.hpp"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "calendar/recurrence_expansion.hpp"

namespace corvanta::desktop {

namespace {

constexpr double kDaySeconds = 86'400.0;

bool agendaTaskIsOpen(const Activity& a) {
    using S = Activity::Status;
    return a.status != S::completed && a.status != S::cancelled && a.status != S::deleted;
}

QString agendaCountPhrase(qsizetype n, const char* one, const char* many) {
    return QString::number(n) + u' ' + QString::fromLatin1(n == 1 ? one : many);
}

}  // namespace

QString intentClockText(Instant t, const Calendar& calendar, const QLocale& locale) {
    // Rounds instead of truncating, so that 59.9999 s becomes 60000 ms and shows the new minute,
    // not the one before.
    const auto ms = static_cast<qint64>(std::llround(t.secondsSince1970 * 1000.0));
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, calendar.timeZone);
    return locale.toString(local.time(), QStringLiteral("h:mm Ap"));
}

TodayAgenda TodayAgenda::build(const QList<Activity>& activities, Instant now,
                               const Calendar& calendar) {
    TodayAgenda agenda;
    agenda.generatedAt = now;
    agenda.date = calendar.startOfDay(now).value_or(now);
    const Instant endOfDay = calendar.addingDays(agenda.date, 1)
                                 .value_or(Instant{agenda.date.secondsSince1970 + kDaySeconds});

    // Expansion looks a day further on both sides than the agenda does; the overlap test below
    // cuts the result back to the day.
    const DateInterval window{Instant{agenda.date.secondsSince1970 - kDaySeconds},
                              Instant{endOfDay.secondsSince1970 + kDaySeconds}};
    QList<Activity> occurrences = CalendarRecurrenceExpansion::expand(window, activities, calendar);
    // Overlap, not start, decides: an event from 23:00 yesterday to 00:30 today stays, while one
    // that ends exactly at midnight or starts at the next midnight goes.
    occurrences.removeIf(
        [&](const Activity& a) { return !(a.endTime > agenda.date && a.startTime < endOfDay); });
    std::stable_sort(
        occurrences.begin(), occurrences.end(),
        [](const Activity& a, const Activity& b) { return a.startTime < b.startTime; });
    for (const Activity& a : occurrences) {
        agenda.events.append({a.title, a.startTime, a.endTime, a.isAllDay, Entry::Kind::event});
    }

    // Tasks come from the activities as given, not from the expanded occurrences.
    for (const Activity& a : activities) {
        if (a.type != Activity::ActivityType::task || !agendaTaskIsOpen(a)) {
            continue;
        }
        std::optional<Instant> due = a.schedulingMetadata().dueDate;
        // A due date wins over the start time; a task with neither a due date nor a timed place in
        // the calendar is left out.
        if (!due && a.isTimedCalendarItem()) {
            due = a.startTime;
        }
        // Half-open, so a task due at the next midnight belongs to tomorrow.
        if (due && agenda.date <= *due && *due < endOfDay) {
            agenda.dueTasks.append({a.title, *due, *due, a.isAllDay, Entry::Kind::task});
        }
    }
    std::stable_sort(agenda.dueTasks.begin(), agenda.dueTasks.end(),
                     [](const Entry& a, const Entry& b) { return a.time < b.time; });
    return agenda;
}

QString TodayAgenda::summary(const Calendar& calendar, const QLocale& locale) const {
    QStringList phrases;
    if (!events.isEmpty()) {
        phrases.append(agendaCountPhrase(events.size(), "event", "events"));
    }
    if (!dueTasks.isEmpty()) {
        phrases.append(agendaCountPhrase(dueTasks.size(), "task", "tasks"));
    }
    if (phrases.isEmpty()) {
        return QStringLiteral("You have nothing scheduled for today.");
    }
    QString text = QStringLiteral("You have ");
    // The last phrase is held back to follow "and". With a single phrase the list is now empty and
    // that phrase stands alone.
    const QString last = phrases.takeLast();
    text += phrases.isEmpty() ? last
                              : phrases.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    text += QStringLiteral(" today.");

    // The events are sorted by start, so of two running at once the earlier one is named.
    for (const Entry& e : events) {
        if (!e.isAllDay && e.time <= generatedAt && e.endTime > generatedAt) {
            return text + QStringLiteral(" Happening now: ") + e.title +
                   QStringLiteral(", until ") + intentClockText(e.endTime, calendar, locale) + u'.';
        }
    }
    // Reached when no timed event is running. An event of zero length starting exactly now fails
    // the test above and is caught by >= here.
    for (const Entry& e : events) {
        if (!e.isAllDay && e.time >= generatedAt) {
            return text + QStringLiteral(" Next up: ") + e.title + QStringLiteral(" at ") +
                   intentClockText(e.time, calendar, locale) + u'.';
        }
    }
    return text;
}

}  // namespace corvanta::desktop
