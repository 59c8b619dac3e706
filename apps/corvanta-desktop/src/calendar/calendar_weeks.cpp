#include "calendar/calendar_weeks.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace corvanta::desktop {

namespace {

// A lenient Gregorian calendar in UTC with the numbering's rule: dates are handled as whole
// days, so no zone's clock changes can move them.
std::unique_ptr<icu::GregorianCalendar> gregorian(const WeekNumbering& numbering) {
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(),
                                                        icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    const int first =
        numbering.firstWeekday >= 1 && numbering.firstWeekday <= 7 ? numbering.firstWeekday : 1;
    cal->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(first));
    cal->setMinimalDaysInFirstWeek(
        static_cast<uint8_t>(std::clamp(numbering.minimalDaysInFirstWeek, 1, 7)));
    cal->setLenient(true);
    // Proleptic Gregorian, as QDate counts.
    cal->setGregorianChange(-1.0e300, status);
    return cal;
}

std::optional<QDate> dateOf(icu::Calendar& cal) {
    UErrorCode status = U_ZERO_ERROR;
    const int y = cal.get(UCAL_EXTENDED_YEAR, status);
    const int m = cal.get(UCAL_MONTH, status) + 1;
    const int d = cal.get(UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const QDate date(y, m, d);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

}  // namespace

int WeekNumbering::localeMinimalDays(const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.name().toLatin1();
    std::unique_ptr<icu::Calendar> cal(
        icu::Calendar::createInstance(icu::Locale(name.constData()), status));
    if (U_FAILURE(status) || cal == nullptr) {
        return 1;
    }
    return cal->getMinimalDaysInFirstWeek();
}

namespace CalendarWeeks {

std::optional<WeekOfYear> weekOf(QDate date, const WeekNumbering& numbering) {
    if (!date.isValid()) {
        return std::nullopt;
    }
    auto cal = gregorian(numbering);
    if (cal == nullptr) {
        return std::nullopt;
    }
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, date.year());
    cal->set(UCAL_MONTH, date.month() - 1);
    cal->set(UCAL_DATE, date.day());
    cal->set(UCAL_HOUR_OF_DAY, 12);
    UErrorCode status = U_ZERO_ERROR;
    WeekOfYear out{cal->get(UCAL_YEAR_WOY, status), cal->get(UCAL_WEEK_OF_YEAR, status)};
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return out;
}

std::optional<QDate> firstDayOfWeek(int year, int week, const WeekNumbering& numbering) {
    auto cal = gregorian(numbering);
    if (cal == nullptr || week < 1) {
        return std::nullopt;
    }
    cal->clear();
    cal->set(UCAL_YEAR_WOY, year);
    cal->set(UCAL_WEEK_OF_YEAR, week);
    cal->set(UCAL_DAY_OF_WEEK, cal->getFirstDayOfWeek());
    cal->set(UCAL_HOUR_OF_DAY, 12);
    return dateOf(*cal);
}

int weeksInYear(int year, const WeekNumbering& numbering) {
    const auto first = firstDayOfWeek(year, 1, numbering);
    const auto next = firstDayOfWeek(year + 1, 1, numbering);
    if (!first || !next) {
        return 52;
    }
    const qint64 days = first->daysTo(*next);
    return days > 0 && days % 7 == 0 ? static_cast<int>(days / 7) : 52;
}

}  // namespace CalendarWeeks

}  // namespace corvanta::desktop
