#include "ui/date_formats.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace corvanta::desktop {
namespace {

QString dateFormatsText(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU's formatters are not safe for concurrent use; each shared one has its own lock.
struct SharedDateFormat {
    std::mutex mutex;
    std::unique_ptr<icu::DateFormat> format;
};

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
            return std::unique_ptr<icu::DateFormat>(
                icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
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
    const std::size_t index = style == UDAT_STYLE_LONG ? 1 : 0;
    std::call_once(made.at(index), [style, &out = shared.at(index)] {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale::getDefault(), nullptr, style, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_SUCCESS(status)) {
            out.format = std::move(format);
        }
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

// The largest calendar unit in which the two differ, counted from now towards the date
// (positive for a date ahead): abbreviated and numeric, or in words with names ("tomorrow").
QString dateFormatsRelativeText(Instant date, Instant now, bool named) {
    SharedRelativeFormat& shared = dateFormatsRelative(named ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT);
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
    shared.calendar->setTime(dateFormatsMillis(now), status);
    int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& [field, relative] : units) {
        amount = shared.calendar->fieldDifference(dateFormatsMillis(date), field, status);
        if (U_FAILURE(status)) {
            return {};
        }
        if (amount != 0) {
            unit = relative;
            break;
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
    SharedDateFormat& shared = dateFormatsShared(form);
    const std::lock_guard lock(shared.mutex);
    if (!shared.format) {
        return {};
    }
    icu::UnicodeString out;
    shared.format->format(dateFormatsMillis(date), out);
    return dateFormatsText(out);
}

QString relativeTimeString(Instant date, Instant now) {
    const double delta = now.secondsSince1970 - date.secondsSince1970;
    if (delta >= 0 && delta < 60) {
        return QStringLiteral("Now");
    }
    if (!std::isfinite(delta)) {
        return {};
    }
    return dateFormatsRelativeText(date, now, false);
}

QString relativeNamedTimeString(Instant date, Instant now) {
    if (!std::isfinite(now.secondsSince1970 - date.secondsSince1970)) {
        return {};
    }
    return dateFormatsRelativeText(date, now, true);
}

}  // namespace corvanta::desktop
