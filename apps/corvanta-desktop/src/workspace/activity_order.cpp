/*
 * Compares and sorts the sidebar's activities and groups. The comparison functions are strict, so
 * they return false for equal items, and the sort functions pass them to `std::stable_sort`. Both
 * activity orders compare times through one helper and so agree on which start is earlier.
 */
#include "workspace/activity_order.hpp"

#include <algorithm>
#include <compare>

namespace corvanta::desktop {
namespace {

// A total order of start times, so that a NaN read from storage cannot break the sort.
std::strong_ordering compareStarts(const Activity& a, const Activity& b) {
    // With plain `<` a NaN would seem equivalent to every number, which breaks the ordering the
    // sort requires; here a positive NaN comes after all numbers.
    return std::strong_order(a.startTime.secondsSince1970, b.startTime.secondsSince1970);
}

}  // namespace

QCollator sidebarTitleCollator(const QLocale& locale) {
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    collator.setIgnorePunctuation(false);
    return collator;
}

bool ActivityOrder::sidebarOrder(const Activity& a, const Activity& b, const QCollator& collator) {
    const std::strong_ordering byStart = compareStarts(a, b);
    if (std::is_eq(byStart)) {
        // Starts of 10.0 and 10.5 never get here; two starts of 10.0 titled "b" and "A" put "A"
        // first.
        return collator.compare(a.title, b.title) < 0;
    }
    return std::is_lt(byStart);
}

bool ActivityOrder::startTimeOrder(const Activity& a, const Activity& b) {
    return std::is_lt(compareStarts(a, b));
}

bool ActivityOrder::listOrder(const ActivityGroup& a, const ActivityGroup& b) {
    return a.sortOrder < b.sortOrder;
}

void ActivityOrder::sortBySidebarOrder(QList<Activity>& list, const QCollator& collator) {
    std::stable_sort(list.begin(), list.end(), [&collator](const Activity& a, const Activity& b) {
        return sidebarOrder(a, b, collator);
    });
}

void ActivityOrder::sortByStartTime(QList<Activity>& list) {
    std::stable_sort(list.begin(), list.end(), &ActivityOrder::startTimeOrder);
}

void ActivityOrder::sortByListOrder(QList<ActivityGroup>& list) {
    std::stable_sort(list.begin(), list.end(), &ActivityOrder::listOrder);
}

}  // namespace corvanta::desktop
