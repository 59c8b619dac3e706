/*
 * Narrows the stored activities to those the list shows and orders them by start time.
 * filteredActivities() applies its cheap checks first (type, status, title search, visibility
 * switches, snooze) and leaves the rest to keptByFilter(). It works on a copy, so the stored list
 * stays unchanged.
 */
#include "activities/activity_list_filtering.hpp"

#include <algorithm>

namespace corvanta::desktop {

// The showCompleted switch does not count as a refinement here.
bool ActivityListInputs::hasActiveRefinements() const {
    return !searchText.isEmpty() || !showTasks || !showReminders ||
           effectiveFilter().kind != ActivityListFilter::Kind::all;
}

namespace {

using Kind = ActivityListFilter::Kind;

// Snoozed returns true because the caller has already matched the snooze state.
bool keptByFilter(const Activity& a, const ActivityListFilter& filter, Instant now,
                  const Calendar& calendar, const std::optional<Instant>& pulseDay) {
    switch (filter.kind) {
        case Kind::all:
        case Kind::snoozed:
        case Kind::type:
            return true;
        case Kind::mode:
            return a.mode == filter.mode;
        case Kind::remindersToday: {
            if (a.type != Activity::ActivityType::reminder || !isOpenStatus(a.status)) {
                return false;
            }
            const std::optional<Instant> date = a.reminderDate(calendar);
            if (!date || !pulseDay) {
                return false;
            }
            const std::optional<Instant> day = calendar.startOfDay(*date);
            // Compares whole days, so open reminders from earlier days are kept as well as
            // today's.
            return day && *day <= *pulseDay;
        }
        case Kind::overdue:
        case Kind::lingering:
            return filter.matchesDueRule(a, now, calendar);
    }
    return false;
}

}  // namespace

QList<Activity> filteredActivities(const QList<Activity>& stored, const ActivityListInputs& inputs,
                                   Instant now, Instant pulseNow, const Calendar& calendar) {
    const QString needle = inputs.searchText.toLower();
    const ActivityListFilter& filter = inputs.effectiveFilter();
    // Computed once, before the loop, and only for the filter that uses it; if it is empty, that
    // filter keeps nothing.
    const std::optional<Instant> pulseDay =
        filter.kind == Kind::remindersToday ? calendar.startOfDay(pulseNow) : std::nullopt;
    QList<Activity> out;
    out.reserve(stored.size());
    for (const Activity& a : stored) {
        if (a.type == Activity::ActivityType::event || a.status == Activity::Status::cancelled ||
            a.status == Activity::Status::deleted) {
            continue;
        }
        if (!needle.isEmpty() && !a.title.toLower().contains(needle)) {
            continue;
        }
        if ((a.type == Activity::ActivityType::reminder && !inputs.showReminders) ||
            (a.type == Activity::ActivityType::task && !inputs.showTasks) ||
            (!inputs.showCompleted && a.status == Activity::Status::completed)) {
            continue;
        }
        const bool snoozed = a.snoozedUntil && *a.snoozedUntil > now;
        // Snoozed activities appear only under the snoozed filter, and that filter shows nothing
        // else. A snooze ending exactly now is over.
        if (snoozed != (filter.kind == Kind::snoozed)) {
            continue;
        }
        if (!keptByFilter(a, filter, now, calendar, pulseDay)) {
            continue;
        }
        out.append(a);
    }
    // Stable, so activities with equal start times keep their stored order.
    std::stable_sort(out.begin(), out.end(), [](const Activity& l, const Activity& r) {
        return l.startTime < r.startTime;
    });
    return out;
}

}  // namespace corvanta::desktop
