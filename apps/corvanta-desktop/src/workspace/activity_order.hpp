#pragma once

// The orders of the sidebar's lists: activities by start time then title, activities by start
// time only, groups by their position. Every list is sorted stably, so what an order leaves
// tied keeps the order the caller handed over.

#include <QCollator>
#include <QList>
#include <QLocale>

#include "models/activity.hpp"
#include "records/activity_group.hpp"

namespace corvanta::desktop {

// The title comparison of the sidebar: the locale's collation, case-insensitive, numbers
// compared as text ("Task 10" before "Task 2"), titles that differ only in case equal.
[[nodiscard]] QCollator sidebarTitleCollator(const QLocale& locale = QLocale());

struct ActivityOrder {
    // a before b: an earlier start (exact instants, fractions of a second count); at the same
    // instant a title strictly before b's under `collator`.
    [[nodiscard]] static bool sidebarOrder(const Activity& a, const Activity& b,
                                           const QCollator& collator);
    // a before b: an earlier start; no tie-break.
    [[nodiscard]] static bool startTimeOrder(const Activity& a, const Activity& b);
    // a before b: a smaller `sortOrder`; no tie-break.
    [[nodiscard]] static bool listOrder(const ActivityGroup& a, const ActivityGroup& b);

    static void sortBySidebarOrder(QList<Activity>& list, const QCollator& collator);
    static void sortByStartTime(QList<Activity>& list);
    static void sortByListOrder(QList<ActivityGroup>& list);
};

}  // namespace corvanta::desktop
