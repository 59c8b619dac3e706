/*
 * Converts between civil dates and signed day numbers by counting in 400-year eras of 146,097
 * days, with years that start in March so that a leap day comes last. days_from_civil and
 * civil_from_day are unchecked inverses; civil_day validates before converting, and add_months
 * goes from day to date, shifts a month count and returns through civil_day. Nothing holds state,
 * and a result outside the range is an empty optional.
 */
#pragma once

// Calendar arithmetic on day numbers (days since 1970-01-01, proleptic Gregorian), shared by
// the planning code. The calendar range is 0001-01-01 .. 9999-12-31.

#include <cstdint>
#include <optional>

namespace corvanta_core::planning::detail {

inline constexpr std::int64_t kMsPerDay = 86'400'000;
inline constexpr std::int64_t kSecondsPerDay = 86'400;

// Rounds toward minus infinity where plain division truncates toward zero: floor_div(-1, 400) is
// -1, not 0, which keeps the era remainders non-negative. b must not be zero.
[[nodiscard]] constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

[[nodiscard]] constexpr bool is_leap_year(std::int64_t y) noexcept {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

[[nodiscard]] constexpr unsigned last_day_of_month(std::int64_t y, unsigned m) noexcept {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : kDays[(m - 1) % 12];
}

// Day number of a civil date, without range checks.
[[nodiscard]] constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m,
                                                     unsigned d) noexcept {
    // January and February count as months 10 and 11 of the previous March-based year, so
    // 1970-01-01 is computed in year 1969.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

inline constexpr std::int64_t kMinDay = days_from_civil(1, 1, 1);
inline constexpr std::int64_t kMaxDay = days_from_civil(9999, 12, 31);
inline constexpr std::int64_t kMinMillis = kMinDay * kMsPerDay;
// The last millisecond of 9999-12-31, so the bound is inclusive.
inline constexpr std::int64_t kMaxMillis = (kMaxDay + 1) * kMsPerDay - 1;

struct CivilDate {
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;

    friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

[[nodiscard]] constexpr CivilDate civil_from_day(std::int64_t z) noexcept {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days from the day of era before dividing; day 0 has doe 135080, giving yoe
    // 369 and finally 1970.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    return {static_cast<int>(y), m, d};
}

// The day number of a valid date inside the calendar range, or none.
[[nodiscard]] constexpr std::optional<std::int64_t> civil_day(std::int64_t y, std::int64_t m,
                                                              std::int64_t d) noexcept {
    // The month is checked before the cast to unsigned and the month-length lookup that depend on
    // it.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 ||
        d > last_day_of_month(y, static_cast<unsigned>(m))) {
        return std::nullopt;
    }
    return days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

// Monday-first weekday index (Monday 0 .. Sunday 6); 1970-01-01 was a Thursday.
[[nodiscard]] constexpr int weekday_index(std::int64_t day) noexcept {
    // The remainder can be as low as -6, so 7 is added first: day -1 gives 9 % 7 = 2, a Wednesday.
    return static_cast<int>(((day % 7) + 7 + 3) % 7);
}

// `day` plus `months` calendar months, the day of month clamped to the target month's end;
// none outside the calendar range.
[[nodiscard]] constexpr std::optional<std::int64_t> add_months(std::int64_t day,
                                                               std::int64_t months) noexcept {
    // 120,000 months is 10,000 years, more than the whole range, and the limit keeps the sum below
    // from overflowing.
    if (months > 120'000 || months < -120'000) {
        return std::nullopt;
    }
    const CivilDate c = civil_from_day(day);
    const std::int64_t total = std::int64_t{c.year} * 12 + (c.month - 1) + months;
    const std::int64_t y = floor_div(total, 12);
    const auto m = static_cast<unsigned>(total - y * 12 + 1);
    if (y < 1 || y > 9999) {
        return std::nullopt;
    }
    // 1970-01-31 plus one month becomes 1970-02-28.
    const unsigned last = last_day_of_month(y, m);
    return civil_day(y, m, c.day < last ? c.day : last);
}

}  // namespace corvanta_core::planning::detail
