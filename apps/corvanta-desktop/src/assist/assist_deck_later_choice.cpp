/*
 * Computes when a postponed card returns, by picking a calendar day in the given zone and taking
 * 08:00 there.
 */
#include "assist/assist_deck_later_choice.hpp"

#include <QDateTime>

namespace corvanta::desktop {

namespace {

const QTime kMorning{8, 0};

Instant morningOf(QDate day, const QTimeZone& zone) {
    return Instant{static_cast<double>(QDateTime(day, kMorning, zone).toMSecsSinceEpoch()) /
                   1000.0};
}

}  // namespace

Instant laterDate(AssistDeckLaterChoice choice, Instant after, const QTimeZone& zone) {
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(after.secondsSince1970 * 1000.0), zone);
    const QDate today = local.date();
    if (choice == AssistDeckLaterChoice::nextMondayMorning) {
        // Days until Monday, 0 to 6: Wednesday gives (1 - 3 + 7) % 7 = 5, Sunday gives 1.
        const int daysToMonday = (Qt::Monday - today.dayOfWeek() + 7) % 7;
        if (daysToMonday == 0) {
            const Instant todays = morningOf(today, zone);
            // Strictly later, so at exactly 08:00 the answer is a week ahead.
            if (todays.secondsSince1970 > after.secondsSince1970) {
                return todays;
            }
            return morningOf(today.addDays(7), zone);
        }
        return morningOf(today.addDays(daysToMonday), zone);
    }
    return morningOf(today.addDays(1), zone);
}

}  // namespace corvanta::desktop
