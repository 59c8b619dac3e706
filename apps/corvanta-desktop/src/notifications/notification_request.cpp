/*
 * Decides whether two notification requests count as the same, comparing triggers by date as soon
 * as either one has a date and by interval otherwise.
 */
#include "notifications/notification_request.hpp"

namespace corvanta::desktop {

bool triggersAreEquivalent(const std::optional<NotificationTrigger>& a,
                           const std::optional<NotificationTrigger>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    // A date on one side only compares as unequal optionals, so dated and interval triggers never
    // match, even with equal seconds.
    if (a->date || b->date) {
        return a->date == b->date;
    }
    return a->seconds == b->seconds;
}

bool requestsAreEquivalent(const NotificationRequest& a, const NotificationRequest& b) {
    return a.identifier == b.identifier && triggersAreEquivalent(a.trigger, b.trigger) &&
           a.title == b.title && a.subtitle == b.subtitle && a.body == b.body &&
           a.badge == b.badge && a.categoryIdentifier == b.categoryIdentifier &&
           a.threadIdentifier == b.threadIdentifier &&
           a.targetContentIdentifier == b.targetContentIdentifier &&
           a.defaultSound == b.defaultSound && a.userInfo == b.userInfo;
}

}  // namespace corvanta::desktop
