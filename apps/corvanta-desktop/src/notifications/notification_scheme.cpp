/*
 * Builds the categories and action buttons of meeting, message and snooze wake-up notifications,
 * and merges the categories of several domains into one list for the notification centre. A snooze
 * action carries its lead time in its own identifier: schemeSnoozeAction writes the number after
 * the prefix and snoozeMinutes reads it back, so the two must agree on that form. The registry
 * keeps the last list of each domain and passes on the merged whole after each registration.
 */
#include "notifications/notification_scheme.hpp"

#include <QSet>
#include <charconv>

namespace corvanta::desktop::notification_scheme {

// The exact cases come before the general ones to get the wording right: 120 has no remainder and
// gives "2 hr before", while 90 falls through to "1 hr 30 min before".
QString snoozeLeadText(int minutes) {
    if (minutes == 0) {
        return QStringLiteral("On time");
    }
    if (minutes == 1) {
        return QStringLiteral("1 min before");
    }
    if (minutes < 60) {
        return QStringLiteral("%1 min before").arg(minutes);
    }
    if (minutes == 60) {
        return QStringLiteral("1 hr before");
    }
    if (minutes % 60 == 0) {
        return QStringLiteral("%1 hr before").arg(minutes / 60);
    }
    return QStringLiteral("%1 hr %2 min before").arg(minutes / 60).arg(minutes % 60);
}

std::optional<qint64> snoozeMinutes(const QString& actionIdentifier) {
    if (!actionIdentifier.startsWith(kSnoozeActionPrefix)) {
        return std::nullopt;
    }
    const QByteArray rest = actionIdentifier.mid(kSnoozeActionPrefix.size()).toLatin1();
    const char* first = rest.constData();
    const char* last = first + rest.size();
    if (first != last && *first == '+') {
        ++first;  // from_chars takes a minus sign but no plus sign
        // Once the plus is skipped, from_chars would accept the minus, and "+-5" would read as -5.
        if (first != last && *first == '-') {
            return std::nullopt;
        }
    }
    if (first == last) {
        return std::nullopt;
    }
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // A number that does not fit sets ec, and text after the digits leaves end short of last, as
    // the "m" of "15m" does.
    if (ec != std::errc{} || end != last) {
        return std::nullopt;
    }
    return value;
}

namespace {

NotificationAction schemeSnoozeAction(int minutes) {
    return {.identifier = kSnoozeActionPrefix + QString::number(minutes),
            .title = snoozeLeadText(minutes)};
}

}  // namespace

QList<NotificationCategory> meetingCategories() {
    const NotificationAction join{
        .identifier = kJoinConference, .title = QStringLiteral("Join"), .foreground = true};
    const NotificationAction open{
        .identifier = kOpenActivity, .title = QStringLiteral("Open"), .foreground = true};
    QList<NotificationCategory> out;
    for (const bool withJoin : {true, false}) {
        const QString base = withJoin ? kMeetingReminderCategory : kMeetingReminderNoJoinCategory;
        // Category k offers the first k lead times, so a reminder picks its snooze choices by
        // picking a category. With Join, ".s3" holds Join, Open and the leads 0, 1 and 5. The
        // upper bound is the length of kSnoozeLeadMinutes, and the two must change together, or
        // the inner loop reads past the array.
        for (int k = 0; k <= 9; ++k) {
            NotificationCategory c{
                .identifier = k == 0 ? base : base + QStringLiteral(".s%1").arg(k), .actions = {}};
            if (withJoin) {
                c.actions.append(join);
            }
            c.actions.append(open);
            for (int i = 0; i < k; ++i) {
                c.actions.append(schemeSnoozeAction(kSnoozeLeadMinutes[i]));
            }
            out.append(c);
        }
    }
    return out;
}

NotificationCategory messageCategory() {
    return {.identifier = kMessageCategory,
            .actions = {{.identifier = kMessageReply,
                         .title = QStringLiteral("Reply"),
                         .textInput = true,
                         .textInputButtonTitle = QStringLiteral("Send"),
                         .textInputPlaceholder = QStringLiteral("Reply\u2026")},
                        {.identifier = kMessageArchive, .title = QStringLiteral("Archive")},
                        {.identifier = kMessageSnooze, .title = QStringLiteral("Snooze")}}};
}

NotificationCategory snoozeWakeCategory() {
    return {.identifier = kSnoozeWakeCategory, .actions = {}};
}

}  // namespace corvanta::desktop::notification_scheme

namespace corvanta::desktop {

void NotificationCategoryRegistry::registerDomain(const QString& domain,
                                                  const QList<NotificationCategory>& categories,
                                                  NotificationCenter& center) {
    byDomain_.insert(domain, categories);
    center.setCategories(mergedCategories());
}

QList<NotificationCategory> NotificationCategoryRegistry::mergedCategories() const {
    QList<NotificationCategory> out;
    QSet<QString> seen;
    // QMap iterates in key order, so for an identifier in two domains the entry of the domain
    // whose name sorts first is kept.
    for (const auto& categories : byDomain_) {
        for (const auto& c : categories) {
            if (!seen.contains(c.identifier)) {
                seen.insert(c.identifier);
                out.append(c);
            }
        }
    }
    return out;
}

}  // namespace corvanta::desktop
