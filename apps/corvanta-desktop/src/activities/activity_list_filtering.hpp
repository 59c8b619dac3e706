#pragma once

// The list the activity list screen displays, counts and selects over, as a pure function of
// the screen's inputs, the stored activities and the clock; and whether any refinement is on.

#include <QList>
#include <QString>
#include <optional>

#include "models/activity.hpp"
#include "models/activity_list_filter.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

struct ActivityListInputs {
    // The debounced search text, as typed (not trimmed).
    QString searchText;
    bool showTasks = true;
    bool showReminders = true;
    bool showCompleted = false;
    ActivityListFilter selectedFilter;
    // Pinned by the route: wins over `selectedFilter`.
    std::optional<ActivityListFilter> initialFilter;

    [[nodiscard]] const ActivityListFilter& effectiveFilter() const {
        return initialFilter ? *initialFilter : selectedFilter;
    }
    // A search, a kind hidden, or an effective filter other than all (completed does not count).
    [[nodiscard]] bool hasActiveRefinements() const;

    friend bool operator==(const ActivityListInputs&, const ActivityListInputs&) = default;
};

// Tasks and reminders that are not cancelled or deleted, narrowed by the search (titles,
// lower-cased), the kind and completion toggles, the snooze split (a snooze at or before
// `now` has ended) and the effective filter; then sorted stably by start time. Due reminders
// compare days with `pulseNow`, the last published minute.
[[nodiscard]] QList<Activity> filteredActivities(const QList<Activity>& stored,
                                                 const ActivityListInputs& inputs, Instant now,
                                                 Instant pulseNow, const Calendar& calendar);

}  // namespace corvanta::desktop
