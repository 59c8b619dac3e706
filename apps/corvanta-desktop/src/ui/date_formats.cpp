/*
 * Turns instants into the application's date texts through ICU formatters shared by the whole
 * process. formatDate() picks a formatter by form and lets dateTextWithTimeOfDay() write the
 * result, except for a bare time of day, which needs no formatter. The two relative functions
 * check their input and then share one path: pick a unit and an amount, by plain arithmetic within
 * a day and by the calendar beyond it, and let ICU word them. Formatters are made under a
 * once_flag and used under their own mutex. Failures come back as an empty string.
 */
#include "ui/date_formats.hpp"

#include <QRegularExpression>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "ui/date_time_text.hpp"

namespace corvanta::desktop {
namespace {

// Both classes hold UTF-16, so the units are copied unconverted. The length is passed because
// getBuffer() does not promise a terminating null.
QString dateFormatsText(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU's formatters are not safe for concurrent use; each shared one has its own lock.
struct SharedDateFormat {
    std::mutex mutex;
    std::unique_ptr<icu::DateFormat> format;
};

// Returns null when ICU cannot make the formatter; formatDate() then answers with an empty text.
std::unique_ptr<icu::DateFormat> dateFormatsMake(DateText form) {
    const icu::Locale locale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    const auto pattern = [&](const char16_t* p) -> std::unique_ptr<icu::DateFormat> {
        auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(p), locale, status);
        return U_SUCCESS(status) ? std::move(f) : nullptr;
    };
    switch (form) {
        case DateText::longDateShortTime:
            return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                icu::DateFormat::kLong, icu::DateFormat::kShort, locale));
        case DateText::mediumDate:
            return std::unique_ptr<icu::DateFormat>(
                icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
        case DateText::shortTime:
            return nullptr;  // timeOfDayText
        case DateText::weekday:
            return pattern(u"EEEE");
        case DateText::fullDate:
            return std::unique_ptr<icu::DateFormat>(
                icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
        case DateText::weekdayMonthDay:
            return pattern(u"EEEE, MMMM d");
        case DateText::monthDay:
            return pattern(u"MMM d");
        case DateText::monthDayYear:
            return pattern(u"MMMM d, yyyy");
        case DateText::monthYear:
            return pattern(u"MMMM yyyy");
        case DateText::mediumDateShortTime:
            return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
        case DateText::weekdayNumericDay:
            return pattern(u"EEE M/d");
    }
    return nullptr;
}

// The enumerator's value is the index, so both arrays must be as long as DateText has enumerators,
// 11 now; at() throws for a form beyond them. Each form is made once with the default locale of
// that moment, and a null result is kept too, so a failed form is not tried again.
SharedDateFormat& dateFormatsShared(DateText form) {
    static std::array<SharedDateFormat, 11> formats;
    static std::array<std::once_flag, 11> made;
    const auto index = static_cast<std::size_t>(form);
    std::call_once(made.at(index), [&] { formats.at(index).format = dateFormatsMake(form); });
    return formats.at(index);
}

struct SharedRelativeFormat {
    std::mutex mutex;
    std::unique_ptr<icu::RelativeDateTimeFormatter> format;
    std::unique_ptr<icu::Calendar> calendar;
};

SharedRelativeFormat& dateFormatsRelative(UDateRelativeDateTimeFormatterStyle style) {
    static std::array<SharedRelativeFormat, 2> shared;
    static std::array<std::once_flag, 2> made;
    // The two styles in use are long, for named texts, and short, for numeric ones; any other
    // style would share the short slot.
    const std::size_t index = style == UDAT_STYLE_LONG ? 1 : 0;
    std::call_once(made.at(index), [style, &out = shared.at(index)] {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale::getDefault(), nullptr, style, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_SUCCESS(status)) {
            out.format = std::move(format);
        }
        // ICU calls do nothing when handed a failed status, so it is cleared to let the calendar
        // be made even if the formatter was not.
        status = U_ZERO_ERROR;
        out.calendar.reset(icu::Calendar::createInstance(status));
        if (U_FAILURE(status)) {
            out.calendar.reset();
        }
    });
    return shared.at(index);
}

UDate dateFormatsMillis(Instant t) {
    return t.secondsSince1970 * 1000.0;
}

// ICU's Calendar::fieldDifference for a unit it adds as a fixed number of milliseconds (hours,
// minutes, seconds): how many whole units lie from `now` towards `date`, as added in doubles.
int32_t dateFormatsFixedDifference(UDate now, UDate date, double unit) {
    // The cast truncates towards zero and gives a first estimate; the loops then correct it by a
    // unit where the division rounded differently from the addition. With now 0, date 5,400,000
    // and unit 3,600,000 the estimate is 1, and it stays 1 because two units, 7,200,000, pass the
    // date.
    auto n = static_cast<int32_t>((date - now) / unit);
    if (now < date) {
        while (now + double(n + 1) * unit <= date) {
            ++n;
        }
        while (n > 0 && now + double(n) * unit > date) {
            --n;
        }
    } else {
        while (now + double(n - 1) * unit >= date) {
            --n;
        }
        while (n < 0 && now + double(n) * unit < date) {
            ++n;
        }
    }
    return n;
}

// The field loop below without the calendar, for a date less than a day from now (as the
// calendar adds a day) while the zone's offset is the same a day away: then adding a day is
// adding 86,400,000 ms, no unit from the day up differs, and the hours, minutes and seconds are
// fixed lengths. Nothing when the date is further or the offset changes in between.
std::optional<std::pair<int32_t, URelativeDateTimeUnit>> dateFormatsWithinADay(
    const icu::Calendar& calendar, UDate now, UDate date) {
    constexpr double kDay = 86'400'000;
    const double edge = now + (date < now ? -kDay : kDay);
    // Exactly one day away is already too far: the edge then equals the date, and the calendar
    // path reports it as a day.
    if (date < now ? !(edge < date) : !(edge > date)) {
        return std::nullopt;
    }
    const icu::TimeZone& zone = calendar.getTimeZone();
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    zone.getOffset(now, false, raw, dst, status);
    const int32_t offset = raw + dst;
    zone.getOffset(edge, false, raw, dst, status);
    if (U_FAILURE(status) || raw + dst != offset) {
        return std::nullopt;
    }
    static constexpr std::array<std::pair<double, URelativeDateTimeUnit>, 3> units{{
        {3'600'000, UDAT_REL_UNIT_HOUR},
        {60'000, UDAT_REL_UNIT_MINUTE},
        {1'000, UDAT_REL_UNIT_SECOND},
    }};
    // Longest unit first, and the first whole one wins: 5,400,000 ms is 1 hour, 90,000 ms is 1
    // minute.
    for (const auto& [length, unit] : units) {
        if (const int32_t n = dateFormatsFixedDifference(now, date, length); n != 0) {
            return std::pair{n, unit};
        }
    }
    // Less than a second apart: zero seconds, as the calendar loop also ends when no field
    // differs.
    return std::pair{0, UDAT_REL_UNIT_SECOND};
}

// The largest calendar unit in which the two differ, counted from now towards the date
// (positive for a date ahead): abbreviated and numeric, or in words with names ("tomorrow").
QString dateFormatsRelativeText(Instant date, Instant now, bool named) {
    SharedRelativeFormat& shared = dateFormatsRelative(named ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT);
    // Held to the end of the function, since the calendar is changed below as well as the
    // formatter used.
    const std::lock_guard lock(shared.mutex);
    if (!shared.format || !shared.calendar) {
        return {};
    }
    static constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> units{{
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    }};
    UErrorCode status = U_ZERO_ERROR;
    int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    if (const auto near = dateFormatsWithinADay(*shared.calendar, dateFormatsMillis(now),
                                                dateFormatsMillis(date))) {
        std::tie(amount, unit) = *near;
    } else {
        // The shared calendar still holds the time of an earlier call, so it is set to now before
        // fields are compared.
        shared.calendar->setTime(dateFormatsMillis(now), status);
        for (const auto& [field, relative] : units) {
            // fieldDifference() also moves the calendar by the amount it returns. That does no
            // harm here: the loop goes on only after a zero, with the calendar still at now. The
            // units run from largest to smallest, so a date 40 days ahead gives 0 years, then 1
            // month, and weeks are not asked for.
            amount = shared.calendar->fieldDifference(dateFormatsMillis(date), field, status);
            if (U_FAILURE(status)) {
                return {};
            }
            if (amount != 0) {
                unit = relative;
                break;
            }
        }
    }
    icu::UnicodeString out;
    if (named) {
        shared.format->format(amount, unit, out, status);
    } else {
        shared.format->formatNumeric(amount, unit, out, status);
    }
    return U_SUCCESS(status) ? dateFormatsText(out) : QString();
}

}  // namespace

QString formatDate(DateText form, Instant date) {
    if (!std::isfinite(date.secondsSince1970)) {
        return {};
    }
    if (form == DateText::shortTime) {
        // In ICU's default zone, the zone of the dates beside it.
        const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0;
        int32_t dst = 0;
        // ICU gives the raw offset and the daylight saving part in milliseconds, QTimeZone takes
        // seconds: -18,000,000 + 3,600,000 becomes -14,400, four hours behind UTC. Taking the
        // offset at the date itself gives the right one for summer and winter dates alike.
        zone->getOffset(dateFormatsMillis(date), false, raw, dst, status);
        return U_SUCCESS(status) ? timeOfDayText(date, QTimeZone((raw + dst) / 1000))
                                 : timeOfDayText(date);
    }
    SharedDateFormat& shared = dateFormatsShared(form);
    // Held while the text is written, as other threads may ask for the same form.
    const std::lock_guard lock(shared.mutex);
    if (!shared.format) {
        return {};
    }
    return dateTextWithTimeOfDay(*shared.format, dateFormatsMillis(date));
}

QString hourOfDayText(int hour) {
    const QLocale locale = timeOfDayLocale();
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (usesTwelveHourClock()) {
        // The hour with its day period and without the minutes: "7 AM".
        format.remove(QRegularExpression(QStringLiteral("[.:]?m+")));
    }
    // Any hour is brought into 0 to 23, negative ones too: 24 becomes 0, 25 becomes 1 and -1
    // becomes 23.
    return locale.toString(QTime(((hour % 24) + 24) % 24, 0), format.trimmed());
}

QString relativeTimeString(Instant date, Instant now) {
    const double delta = now.secondsSince1970 - date.secondsSince1970;
    // NaN and the infinities fail this test and reach the check below. A date 5 seconds ahead has
    // a delta of -5 and so gets a relative text, not "Now".
    if (delta >= 0 && delta < 60) {
        return QStringLiteral("Now");
    }
    if (!std::isfinite(delta)) {
        return {};
    }
    return dateFormatsRelativeText(date, now, false);
}

QString relativeNamedTimeString(Instant date, Instant now) {
    // The difference is not finite when either instant is not, so one test covers both.
    if (!std::isfinite(now.secondsSince1970 - date.secondsSince1970)) {
        return {};
    }
    return dateFormatsRelativeText(date, now, true);
}

}  // namespace corvanta::desktop
