/*
 * The overloads lead into the one that takes a time and a locale, so an invalid time and the
 * choice of format are handled in one place. The Instant overloads first build a date-time in the
 * local or given zone and keep its time part. The 12-hour test reads the same format from the same
 * default locale, so it agrees with the text.
 */
#include "models/display/time_of_day.hpp"

#include <QDateTime>
#include <cmath>

namespace corvanta::desktop {

QLocale timeOfDayLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                           : locale;
}

QString timeOfDayText(QTime time) {
    return timeOfDayText(time, timeOfDayLocale());
}

QString timeOfDayText(QTime time, const QLocale& locale) {
    if (!time.isValid()) {
        return {};
    }
    return locale.toString(time, locale.timeFormat(QLocale::ShortFormat));
}

QString timeOfDayText(Instant t) {
    if (!std::isfinite(t.secondsSince1970)) {
        return {};
    }
    return timeOfDayText(
        QDateTime::fromMSecsSinceEpoch(std::llround(t.secondsSince1970 * 1000.0)).time());
}

QString timeOfDayText(Instant t, const QTimeZone& zone) {
    if (!std::isfinite(t.secondsSince1970)) {
        return {};
    }
    return timeOfDayText(
        QDateTime::fromMSecsSinceEpoch(std::llround(t.secondsSince1970 * 1000.0), zone).time());
}

bool usesTwelveHourClock() {
    // A day period ("AP", "ap", "A", "a") outside quoted literal text: Qt's 'h' is the 12-hour
    // hour only beside one.
    const QString format = timeOfDayLocale().timeFormat(QLocale::ShortFormat);
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            // A doubled quote, which stands for one literal quote, flips the state twice and
            // leaves it unchanged.
            quoted = !quoted;
        } else if (!quoted && (c == u'a' || c == u'A')) {
            return true;
        }
    }
    return false;
}

}  // namespace corvanta::desktop
