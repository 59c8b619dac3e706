/*
 * Lets ICU write a date text, then swaps the stretch that holds the time of day for the
 * application's own wording. ICU reports where each field landed; the time fields' outermost
 * positions mark the stretch, and the same instant, read in the formatter's zone, supplies the new
 * text.
 */
#include "ui/date_time_text.hpp"

#include <unicode/fpositer.h>
#include <unicode/timezone.h>
#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace corvanta::desktop {
namespace {

bool isTimeOfDayField(int32_t field) {
    switch (field) {
        case UDAT_HOUR_OF_DAY1_FIELD:
        case UDAT_HOUR_OF_DAY0_FIELD:
        case UDAT_HOUR1_FIELD:
        case UDAT_HOUR0_FIELD:
        case UDAT_MINUTE_FIELD:
        case UDAT_AM_PM_FIELD:
        case UDAT_AM_PM_MIDNIGHT_NOON_FIELD:
        case UDAT_FLEXIBLE_DAY_PERIOD_FIELD:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString dateTextWithTimeOfDay(const icu::DateFormat& format, UDate millis, const QLocale& locale) {
    if (!std::isfinite(millis)) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    icu::FieldPositionIterator fields;
    format.format(millis, out, &fields, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // Start values that no field has touched leave begin at or past end, which is how a text
    // without a time is recognised below.
    int32_t begin = out.length();
    int32_t end = 0;
    icu::FieldPosition field;
    while (fields.next(field)) {
        if (isTimeOfDayField(field.getField())) {
            begin = std::min(begin, field.getBeginIndex());
            end = std::max(end, field.getEndIndex());
        }
    }
    QString text(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
    if (begin >= end) {
        return text;
    }
    int32_t raw = 0;
    int32_t dst = 0;
    format.getTimeZone().getOffset(millis, false, raw, dst, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // A fixed offset taken from ICU for this very instant keeps the clock time in step with the
    // date ICU wrote around it.
    const QTime time =
        QDateTime::fromMSecsSinceEpoch(std::llround(millis), QTimeZone((raw + dst) / 1000)).time();
    // The field positions count UTF-16 units, as QString does, so they index the copied text
    // directly.
    return text.replace(begin, end - begin, timeOfDayText(time, locale));
}

}  // namespace corvanta::desktop
