/*
 * Works out what the left column shows from plain lists of activities and groups, keeping nothing
 * between calls. The to-do list comes first: activities are filtered by type, status and day, and
 * both the reminders block and the group sections are cut from that result, not from the full
 * list. The calendar block goes back to the full list, expands repeating entries over today and
 * tomorrow, and sums them up. Day borders follow the calendar passed in, so the same instant can
 * give other results in another time zone.
 */
#include "workspace/sidebar_sections.hpp"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <cmath>
#include <corvanta/recurrence.hpp>

#include "calendar/recurrence_expansion.hpp"
#include "workspace/activity_order.hpp"

namespace corvanta::desktop {
namespace {

// Used for reminders only; tasks are picked by naming the statuses they may have. A status added
// later would therefore show up on reminders but not on tasks.
bool isClosed(Activity::Status s) {
    return s == Activity::Status::completed || s == Activity::Status::cancelled ||
           s == Activity::Status::deleted;
}

// The first instant of the local day `days` after the day of `t`, by calendar days.
std::optional<Instant> startOfDayAfter(Instant t, int days, const Calendar& calendar) {
    const std::optional<QDate> date = calendar.date(t);
    if (!date) {
        return std::nullopt;
    }
    // Steps the date, not 24 hours of seconds: a day on which the clocks change may last 23 or 25
    // hours, and a fixed step would miss the next midnight.
    const QDate later = date->addDays(days);
    if (!later.isValid()) {
        return std::nullopt;
    }
    const QDateTime start = later.startOfDay(calendar.timeZone);
    if (!start.isValid()) {
        return std::nullopt;
    }
    return Instant{static_cast<double>(start.toMSecsSinceEpoch()) / 1000.0};
}

// Copies working tasks into the open list and ready ones into the rest; a task of another status
// lands in neither. The pointers are only read during the call.
void splitByStatus(const QList<const Activity*>& tasks, const QCollator& collator,
                   SidebarGroupSection& section) {
    for (const Activity* task : tasks) {
        if (task->status == Activity::Status::working) {
            section.open.push_back(*task);
        } else if (task->status == Activity::Status::ready) {
            section.rest.push_back(*task);
        }
    }
    ActivityOrder::sortBySidebarOrder(section.open, collator);
    ActivityOrder::sortBySidebarOrder(section.rest, collator);
}

std::optional<std::int64_t> millisOf(Instant t) {
    const double ms = std::floor(t.secondsSince1970 * 1000.0);
    if (!std::isfinite(ms) || std::fabs(ms) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(ms);
}

}  // namespace

QString SidebarSections::badgeText(qint64 count) {
    return count >= 1 ? QString::number(count) : QString();
}

// None for zero or less; 10 gives "10" and 11 gives "10+".
std::optional<QString> SidebarSections::todoCountText(qsizetype count) {
    if (count <= 0) {
        return std::nullopt;
    }
    if (count > 10) {
        return QStringLiteral("10+");
    }
    return QString::number(count);
}

QList<Activity> SidebarSections::todoItems(const QList<Activity>& activities, Instant now,
                                           const Calendar& calendar) {
    QList<Activity> out;
    // Without a start of today, reminders are left out, while tasks are still listed.
    const std::optional<Instant> today = calendar.startOfDay(now);
    for (const Activity& a : activities) {
        switch (a.type) {
            case Activity::ActivityType::reminder: {
                if (!today || isClosed(a.status)) {
                    break;
                }
                const std::optional<Instant> day = a.reminderDate(calendar);
                if (!day) {
                    break;
                }
                const std::optional<Instant> dayStart = calendar.startOfDay(*day);
                // Both sides are day starts, so a reminder set for 18:00 today is listed from
                // midnight on, and an overdue one stays until it is closed.
                if (dayStart && *dayStart <= *today) {
                    out.push_back(a);
                }
                break;
            }
            case Activity::ActivityType::task:
                if (a.status == Activity::Status::ready || a.status == Activity::Status::working) {
                    out.push_back(a);
                }
                break;
            case Activity::ActivityType::event:
                break;
        }
    }
    return out;
}

QList<Activity> SidebarSections::dueReminders(const QList<Activity>& todos,
                                              const QCollator& collator) {
    QList<Activity> out;
    for (const Activity& a : todos) {
        if (a.type == Activity::ActivityType::reminder) {
            out.push_back(a);
        }
    }
    ActivityOrder::sortBySidebarOrder(out, collator);
    return out;
}

QList<SidebarGroupSection> SidebarSections::groupSections(const QList<Activity>& todos,
                                                          const QList<ActivityGroup>& groups,
                                                          bool showActiveOnly,
                                                          const QCollator& collator) {
    QList<ActivityGroup> visible;
    visible.reserve(groups.size());
    for (const ActivityGroup& g : groups) {
        if (g.status != ActivityGroup::Status::deleted) {
            visible.push_back(g);
        }
    }
    ActivityOrder::sortByListOrder(visible);
    QSet<QUuid> known;
    known.reserve(visible.size());
    for (const ActivityGroup& g : visible) {
        known.insert(g.id);
    }

    // The buckets point into the caller's list, which must stay unchanged until the sections have
    // copied their tasks.
    QHash<QUuid, QList<const Activity*>> buckets;
    QList<const Activity*> ungrouped;
    for (const Activity& a : todos) {
        if (a.type == Activity::ActivityType::reminder) {
            continue;
        }
        // A task whose group is deleted or not in the list falls through to the ungrouped section,
        // so it does not disappear.
        if (a.groupId && known.contains(*a.groupId)) {
            buckets[*a.groupId].push_back(&a);
        } else {
            ungrouped.push_back(&a);
        }
    }

    QList<SidebarGroupSection> out;
    out.reserve(visible.size() + 1);
    for (const ActivityGroup& g : visible) {
        SidebarGroupSection section;
        section.group = g;
        splitByStatus(buckets.value(g.id), collator, section);
        // Only working tasks make a group active: one with three ready tasks and none working is
        // hidden by the filter.
        if (showActiveOnly && section.open.isEmpty()) {
            continue;
        }
        out.push_back(std::move(section));
    }
    // The section without a group comes last and is added even when empty or filtered, so the
    // result has at least one entry.
    SidebarGroupSection rest;
    splitByStatus(ungrouped, collator, rest);
    out.push_back(std::move(rest));
    return out;
}

QList<Activity> SidebarSections::calendarOccurrences(const QList<Activity>& activities,
                                                     Instant from, Instant to,
                                                     const Calendar& calendar) {
    QList<Activity> out;
    const std::string zone = calendar.timeZone.id().toStdString();
    for (const Activity& a : activities) {
        if (a.status == Activity::Status::cancelled || a.status == Activity::Status::deleted ||
            !a.isTimedCalendarItem()) {
            continue;
        }
        const double length = a.endTime.secondsSince1970 - a.startTime.secondsSince1970;
        std::optional<corvanta_core::RecurrenceComponents> rule;
        if (a.recurrenceRule && !a.recurrenceRule->trimmed().isEmpty()) {
            rule = corvanta_core::parse_recurrence_rule(a.recurrenceRule->toStdString());
        }
        // A rule text that can't be parsed is treated like no rule: the entry counts once, at its
        // own times.
        if (!rule) {
            if (a.startTime < to && a.endTime >= from) {
                out.push_back(a);
            }
            continue;
        }
        // Occurrences that began before the window but still run into it count too.
        const auto dtstart = millisOf(a.startTime);
        // For an event from 23:00 to 01:00 and a window from midnight, the search starts at 22:00
        // the day before and so finds the 23:00 start. A negative length must not move the search
        // start forward, hence the floor of zero.
        const auto windowStart = millisOf(Instant{from.secondsSince1970 - std::max(length, 0.0)});
        const auto windowEnd = millisOf(to);
        if (!dtstart || !windowStart || !windowEnd) {
            continue;
        }
        const std::vector<std::int64_t> starts =
            CalendarRecurrenceExpansion::stepsByRuleText(a, *rule)
                ? CalendarRecurrenceExpansion::ruleTextStarts(*a.recurrenceRule, *dtstart,
                                                              *windowStart, *windowEnd, zone)
                : corvanta_core::recurrence_occurrences(*rule, *dtstart, *windowStart, *windowEnd,
                                                        zone, calendar.firstWeekday);
        for (const std::int64_t start : starts) {
            // Each occurrence keeps the id of its activity, which calendarSummary relies on when
            // it counts tomorrow's events.
            Activity occurrence = a;
            occurrence.startTime = Instant{static_cast<double>(start) / 1000.0};
            occurrence.endTime = Instant{occurrence.startTime.secondsSince1970 + length};
            if (occurrence.startTime < to && occurrence.endTime >= from) {
                out.push_back(std::move(occurrence));
            }
        }
    }
    return out;
}

SidebarCalendarSummary SidebarSections::calendarSummary(const QList<Activity>& activities,
                                                        Instant now, const Calendar& calendar) {
    SidebarCalendarSummary summary;
    const std::optional<Instant> dayStart = calendar.startOfDay(now);
    if (!dayStart) {
        return summary;
    }
    const std::optional<Instant> tomorrowStart = startOfDayAfter(now, 1, calendar);
    const std::optional<Instant> dayAfterStart = startOfDayAfter(now, 2, calendar);
    if (!tomorrowStart || !dayAfterStart) {
        return summary;
    }
    const QList<Activity> occurrences =
        calendarOccurrences(activities, *dayStart, *dayAfterStart, calendar);
    // Holds ids, so an activity that occurs five times tomorrow counts once.
    QSet<QUuid> tomorrow;
    for (const Activity& o : occurrences) {
        // Events that began before today and still run land here too. One that starts today and
        // runs past midnight is not counted for tomorrow.
        if (o.startTime < *tomorrowStart) {
            // At 15:00 an event from 9:00 to 10:00 is no longer listed, but still sets
            // hadEventsToday below.
            if (o.endTime >= now) {
                summary.todaysEvents.push_back(o);
            }
            if (o.endTime >= *dayStart) {
                summary.hadEventsToday = true;
            }
        } else if (o.startTime < *dayAfterStart) {
            tomorrow.insert(o.id);
        }
    }
    ActivityOrder::sortByStartTime(summary.todaysEvents);
    summary.tomorrowCount = static_cast<int>(tomorrow.size());
    return summary;
}

// Doesn't check whether events are left today, so the wording only fits when todaysEvents is
// empty. With true and 3 it reads "No more events today — 3 events tomorrow".
QString SidebarSections::nextEventsHint(bool hadEventsToday, int tomorrowCount) {
    const QString base =
        hadEventsToday ? QStringLiteral("No more events today") : QStringLiteral("No events today");
    if (tomorrowCount < 1) {
        return base;
    }
    return base + QStringLiteral(" — ") +
           (tomorrowCount == 1
                ? QStringLiteral("1 event tomorrow")
                : QString::number(tomorrowCount) + QStringLiteral(" events tomorrow"));
}

}  // namespace corvanta::desktop
