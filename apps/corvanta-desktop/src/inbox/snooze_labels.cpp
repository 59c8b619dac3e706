#include "inbox/snooze_labels.hpp"

#include "ui/date_formats.hpp"

namespace corvanta::desktop {

std::optional<int> wholeDaysBetween(Instant from, Instant to, const Calendar& calendar) {
    const std::optional<QDate> a = calendar.date(from);
    const std::optional<QDate> b = calendar.date(to);
    if (!a || !b) {
        return std::nullopt;
    }
    auto days = static_cast<int>(a->daysTo(*b));
    // Step back towards zero while the same time of day on that date lies beyond `to`.
    const auto beyond = [&](int d) {
        const std::optional<Instant> at = calendar.addingDays(from, d);
        if (!at) {
            return false;
        }
        return d > 0 ? at->secondsSince1970 > to.secondsSince1970
                     : at->secondsSince1970 < to.secondsSince1970;
    };
    if (days != 0 && beyond(days)) {
        days += days > 0 ? -1 : 1;
    }
    return days;
}

QString snoozedUntilText(Instant until, Instant now, const Calendar& calendar) {
    const QString time = formatDate(DateText::shortTime, until);
    if (calendar.isSameDay(until, now)) {
        return QStringLiteral("Snoozed until ") + time;
    }
    if (const std::optional<Instant> tomorrow = calendar.addingDays(now, 1);
        tomorrow && calendar.isSameDay(until, *tomorrow)) {
        return QStringLiteral("Snoozed until tomorrow ") + time;
    }
    const std::optional<int> days = wholeDaysBetween(now, until, calendar);
    if (!days || (*days >= 0 && *days <= 6)) {
        return QStringLiteral("Snoozed until ") + formatDate(DateText::weekday, until) +
               QLatin1Char(' ') + time;
    }
    return QStringLiteral("Snoozed until ") + formatDate(DateText::mediumDate, until);
}

}  // namespace corvanta::desktop
