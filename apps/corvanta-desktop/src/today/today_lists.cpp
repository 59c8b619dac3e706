/*
 * Works out which activities the Today screen lists, and two values for its deck section, from the
 * arguments alone. computeTodayLists takes its day from todayWindow and fills the due list first,
 * because the snoozed list leaves out whatever is already listed as due. Both lists are sorted as
 * pointers into the caller's activities and copied into the result at the end.
 */
#include "today/today_lists.hpp"

#include <QSet>
#include <algorithm>
#include <utility>

namespace corvanta::desktop {

namespace {

bool isClosed(Activity::Status status) {
    using S = Activity::Status;
    return status == S::completed || status == S::cancelled || status == S::deleted;
}

}  // namespace

DayWindow todayWindow(Instant now, const Calendar& calendar) {
    const std::optional<Instant> start = calendar.startOfDay(now);
    if (!start) {
        // Equal ends make a window that contains nothing, since contains needs both t >= start and
        // t < end.
        return {now, now};
    }
    const std::optional<Instant> end = calendar.addingDays(*start, 1);
    return {*start, end.value_or(*start)};
}

TodayLists computeTodayLists(const QList<Activity>& activities, Instant now,
                             const Calendar& calendar) {
    const DayWindow window = todayWindow(now, calendar);
    QList<std::pair<Instant, const Activity*>> due;
    for (const Activity& activity : activities) {
        if (activity.type == Activity::ActivityType::event || isClosed(activity.status)) {
            continue;
        }
        if (activity.type == Activity::ActivityType::reminder) {
            // Compared by day: a reminder of an earlier day stays until it is done.
            const std::optional<Instant> day = activity.reminderDate(calendar);
            if (!day) {
                continue;
            }
            const std::optional<Instant> dayStart = calendar.startOfDay(*day);
            // If today starts on the 15th at 00:00, reminders of the 15th and of the 3rd pass, and
            // one of the 16th does not.
            if (dayStart && *dayStart <= window.start) {
                due.append({*day, &activity});
            }
            continue;
        }
        // Tasks: only those due within today.
        const std::optional<Instant> deadline = activity.overdueDeadline(calendar);
        // The end is exclusive, so a task due exactly at the next midnight belongs to tomorrow.
        if (deadline && window.contains(*deadline)) {
            due.append({*deadline, &activity});
        }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    TodayLists lists;
    lists.dueToday.reserve(due.size());
    lists.dueDates.reserve(due.size());
    QSet<QUuid> listed;
    for (const auto& [at, activity] : due) {
        lists.dueToday.append(*activity);
        lists.dueDates.append(at);
        listed.insert(activity->id);
    }

    QList<const Activity*> snoozed;
    for (const Activity& activity : activities) {
        // Events, skipped in the first pass, can be listed here by their snooze; the id check
        // keeps a due activity from showing in both lists.
        if (!activity.snoozedUntil || isClosed(activity.status) || listed.contains(activity.id)) {
            continue;
        }
        if (window.contains(*activity.snoozedUntil)) {
            snoozed.append(&activity);
        }
    }
    std::stable_sort(snoozed.begin(), snoozed.end(), [](const Activity* a, const Activity* b) {
        return a->snoozedUntil.value_or(a->startTime) < b->snoozedUntil.value_or(b->startTime);
    });
    lists.snoozedBack.reserve(snoozed.size());
    for (const Activity* activity : snoozed) {
        lists.snoozedBack.append(*activity);
    }
    return lists;
}

std::optional<QList<ConflictOption>> conflictOptionsFor(const AssistCardItem& card,
                                                        const QList<Activity>& activities) {
    if (card.kind != AssistCardItem::Kind::conflict) {
        // nullopt means that the card is no conflict; a conflict with neither activity loaded
        // gives an empty list instead.
        return std::nullopt;
    }
    QList<ConflictOption> options;
    for (const std::optional<QUuid>& id : {card.activityId, card.secondaryActivityId}) {
        if (!id) {
            continue;
        }
        const auto found = std::find_if(activities.begin(), activities.end(),
                                        [&](const Activity& a) { return a.id == *id; });
        if (found != activities.end()) {
            options.append({*id, found->title});
        }
    }
    return options;
}

QString deckHandledText(qint64 handledCount) {
    // Zero takes the plural: 0 gives "0 items handled", 1 gives "1 item handled".
    return QStringLiteral("%1 %2 handled — nothing needs your attention.")
        .arg(QString::number(handledCount),
             handledCount == 1 ? QStringLiteral("item") : QStringLiteral("items"));
}

}  // namespace corvanta::desktop
