/*
 * Converts date-time text to seconds and nanoseconds on the Unix time line and back, using integer
 * day counts over 400-year cycles. Parsing first reads the shape from left to right, then checks
 * the date and time fields, so a broken shape is reported as Syntax even when the month is also
 * wrong; the offset's range is checked while it is read. The variants for seconds and milliseconds
 * reuse that one parser. Formatting clamps to years 0000 to 9999 first, then splits the value into
 * a day and a second of the day. No function keeps state between calls.
 */
#include "util/rfc3339.hpp"

#include <array>
#include <cstdio>

namespace corvanta_core::util::rfc3339 {

namespace {

using Kind = Rfc3339Error::Kind;

Rfc3339Error fail(Kind kind, std::string detail) {
    return Rfc3339Error{kind, "invalid RFC 3339 date-time: " + std::move(detail)};
}

constexpr bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int days_in_month(std::int64_t y, int m) {
    constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, so the leap day falls at the end and the month lengths before
    // it stay fixed; January and February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // The - 399 makes the division round down for negative years: January of year 0 gives y = -1,
    // era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    // mp is 0 for March and 11 for February, and (153 * mp + 2) / 5 is the number of days before
    // that month: 31 for April (mp 1), 61 for May (mp 2).
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

// Inverse of days_from_civil.
constexpr Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Taking out the leap days first keeps the last day of a four-year group in its own year: doe
    // 1460 gives 1459 / 365 = 3, where 1460 / 365 would give 4.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return Civil{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr std::int64_t kMinSeconds = days_from_civil(0, 1, 1) * 86400;
constexpr std::int64_t kMaxSeconds = days_from_civil(9999, 12, 31) * 86400 + 86399;

// Rounds down where / rounds toward zero, so instants before 1970 keep a non-negative remainder:
// -1 second is day -1 plus 86399 seconds.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Reads exactly `n` ASCII digits at `pos`; -1 when any is not a digit.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
    // A text that ends too early is reported like a non-digit, so parse needs no length check of
    // its own before it reads a field.
    if (pos + n > s.size()) {
        return -1;
    }
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return -1;
        }
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool expect_char(std::string_view s, std::size_t pos, char c) {
    return pos < s.size() && s[pos] == c;
}

std::string two(int v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// secs must lie between kMinSeconds and kMaxSeconds so that the year fits four digits; both
// callers clamp first.
std::string format_civil(std::int64_t secs, int millis, bool with_millis) {
    const std::int64_t days = floor_div(secs, 86400);
    const auto sod = static_cast<int>(secs - days * 86400);
    const Civil c = civil_from_days(days);
    char buf[40];
    if (with_millis) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                      static_cast<int>(c.year), c.month, c.day, sod / 3600, sod / 60 % 60, sod % 60,
                      millis);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(c.year),
                      c.month, c.day, sod / 3600, sod / 60 % 60, sod % 60);
    }
    return buf;
}

}  // namespace

std::expected<UnixTime, Rfc3339Error> parse(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS
    const int year = digits(s, 0, 4);
    if (year < 0 || !expect_char(s, 4, '-')) {
        return std::unexpected(fail(Kind::Syntax, "expected a four-digit year and '-'"));
    }
    const int month = digits(s, 5, 2);
    if (month < 0 || !expect_char(s, 7, '-')) {
        return std::unexpected(fail(Kind::Syntax, "expected a two-digit month and '-'"));
    }
    const int day = digits(s, 8, 2);
    if (day < 0) {
        return std::unexpected(fail(Kind::Syntax, "expected a two-digit day"));
    }
    if (!expect_char(s, 10, 'T') && !expect_char(s, 10, 't')) {
        return std::unexpected(fail(Kind::Syntax, "expected 'T' between date and time"));
    }
    const int hour = digits(s, 11, 2);
    if (hour < 0 || !expect_char(s, 13, ':')) {
        return std::unexpected(fail(Kind::Syntax, "expected a two-digit hour and ':'"));
    }
    const int minute = digits(s, 14, 2);
    if (minute < 0 || !expect_char(s, 16, ':')) {
        return std::unexpected(fail(Kind::Syntax, "expected a two-digit minute and ':'"));
    }
    const int second = digits(s, 17, 2);
    if (second < 0) {
        return std::unexpected(fail(Kind::Syntax, "expected two-digit seconds"));
    }
    std::size_t pos = 19;

    // Optional fraction: '.' and at least one digit; digits past nanoseconds are truncated.
    std::int32_t nanos = 0;
    if (expect_char(s, pos, '.')) {
        ++pos;
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Nine digits at most enter nanos, which keeps it below 1e9; later digits are still
            // consumed so that pos ends at the offset.
            if (pos - start < 9) {
                nanos = nanos * 10 + (s[pos] - '0');
            }
            ++pos;
        }
        if (pos == start) {
            return std::unexpected(fail(Kind::Syntax, "expected digits after '.'"));
        }
        // Pads to nine digits: .5 leaves nanos at 5, and eight multiplications make it 500000000.
        for (std::size_t i = pos - start; i < 9; ++i) {
            nanos *= 10;
        }
    }

    // Offset: Z, z or +hh:mm / -hh:mm.
    std::int64_t offset_seconds = 0;
    if (expect_char(s, pos, 'Z') || expect_char(s, pos, 'z')) {
        ++pos;
    } else if (expect_char(s, pos, '+') || expect_char(s, pos, '-')) {
        const bool negative = s[pos] == '-';
        const int oh = digits(s, pos + 1, 2);
        const int om = digits(s, pos + 4, 2);
        if (oh < 0 || !expect_char(s, pos + 3, ':') || om < 0) {
            return std::unexpected(fail(Kind::Syntax, "expected an offset of the form ±hh:mm"));
        }
        if (oh > 23 || om > 59) {
            return std::unexpected(
                fail(Kind::FieldRange, "offset " + two(oh) + ":" + two(om) + " is out of range"));
        }
        offset_seconds = (oh * 3600 + om * 60) * (negative ? -1 : 1);
        pos += 6;
    } else {
        return std::unexpected(fail(Kind::Syntax, "expected 'Z' or an offset ±hh:mm"));
    }
    if (pos != s.size()) {
        return std::unexpected(fail(Kind::Syntax, "unexpected text after the offset"));
    }

    // This check has to come before the day's, since days_in_month indexes its table with month -
    // 1.
    if (month < 1 || month > 12) {
        return std::unexpected(fail(Kind::FieldRange, "month " + two(month) + " is out of range"));
    }
    if (day < 1 || day > days_in_month(year, month)) {
        char ym[16];
        std::snprintf(ym, sizeof ym, "%04d-%02d", year, month);
        return std::unexpected(
            fail(Kind::FieldRange, "day " + two(day) + " is out of range for " + ym));
    }
    if (hour > 23) {
        return std::unexpected(fail(Kind::FieldRange, "hour " + two(hour) + " is out of range"));
    }
    if (minute > 59) {
        return std::unexpected(
            fail(Kind::FieldRange, "minute " + two(minute) + " is out of range"));
    }
    // Tested ahead of the general range so that 60 gets its own kind.
    if (second == 60) {
        return std::unexpected(fail(Kind::LeapSecond, "leap second 60 is not supported"));
    }
    if (second > 60) {
        return std::unexpected(
            fail(Kind::FieldRange, "second " + two(second) + " is out of range"));
    }

    const std::int64_t local =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // Local time runs ahead of UTC for a positive offset, hence the subtraction: 12:20:30+02:00 is
    // 10:20:30Z. The result can fall just outside the range that can be formatted, as for
    // 0000-01-01T00:00:00+01:00.
    return UnixTime{local - offset_seconds, nanos};
}

std::expected<double, Rfc3339Error> parse_seconds(std::string_view text) {
    auto t = parse(text);
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    return static_cast<double>(t->seconds) + static_cast<double>(t->nanos) / 1e9;
}

std::expected<std::int64_t, Rfc3339Error> parse_millis(std::string_view text) {
    auto t = parse(text);
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    // nanos counts forward from seconds even before 1970, so dropping the rest rounds down: -1 s
    // and 500000000 ns give -1000 + 500 = -500.
    return t->seconds * 1000 + t->nanos / 1'000'000;
}

std::string format_seconds(std::int64_t unix_seconds) {
    if (unix_seconds < kMinSeconds) {
        unix_seconds = kMinSeconds;
    } else if (unix_seconds > kMaxSeconds) {
        unix_seconds = kMaxSeconds;
    }
    return format_civil(unix_seconds, 0, false);
}

std::string format_millis(std::int64_t unix_millis) {
    const std::int64_t secs = floor_div(unix_millis, 1000);
    // Clamping before the multiplication below also prevents overflow: for the smallest int64
    // value, secs * 1000 would be less than that type can hold.
    if (secs < kMinSeconds) {
        return format_civil(kMinSeconds, 0, true);
    }
    if (secs > kMaxSeconds) {
        return format_civil(kMaxSeconds, 999, true);
    }
    return format_civil(secs, static_cast<int>(unix_millis - secs * 1000), true);
}

}  // namespace corvanta_core::util::rfc3339
