/*
 * Parses RFC 3339 text into seconds and nanoseconds since 1970 in UTC, and formats such instants
 * back into text. Parsing moves a scanner once over the input, checks the fields from left to
 * right, then turns the date into a day count and subtracts the offset. Formatting goes the other
 * way: floor division splits the seconds into a day and a second of the day, and the day count
 * becomes a date again. The parsers that return a single number wrap the full parser, and the
 * formatters share one routine that expects nanoseconds already within one second.
 */
#include "base/rfc3339.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace corvanta_base::rfc3339 {

namespace {

using Kind = Rfc3339Error::Kind;

Rfc3339Error fail(Kind kind) {
    switch (kind) {
        case Kind::OutOfRange:
            return {kind, "input is out of range"};
        case Kind::Invalid:
            return {kind, "input contains invalid characters"};
        case Kind::TooShort:
            return {kind, "premature end of input"};
        case Kind::TooLong:
            return {kind, "trailing input"};
    }
    // Covers a value that matches no case above.
    return {Kind::Invalid, "input contains invalid characters"};
}

constexpr bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; parse() checks that range before calling.
constexpr int days_in_month(std::int64_t y, int m) {
    constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end. For 1970-01-01, y becomes
    // 1969, era 4, yoe 369, mp 10, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years, so that yoe stays within 0 to 399: y = -1, reached from
    // January of year 0, gives era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

// Inverse of days_from_civil; exact for every day count an int64 of seconds can reach.
constexpr Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 0 has doe 135080, so (135080 - 92 + 3 -
    // 0) / 365 = 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the added 1.
    return Civil{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Splits `value` into floor(value / divisor) and the remainder in [0, divisor), without the
// overflow of computing quotient * divisor near the ends of the int64 range.
struct FloorDiv {
    std::int64_t quotient;
    std::int64_t remainder;
};
constexpr FloorDiv floor_divmod(std::int64_t value, std::int64_t divisor) {
    std::int64_t q = value / divisor;
    std::int64_t r = value % divisor;
    // C++ division truncates toward zero, so a negative remainder is moved up: -1 divided by 86400
    // gives 0 and -1, which becomes -1 and 86399. The divisor must be positive.
    if (r < 0) {
        q -= 1;
        r += divisor;
    }
    return {q, r};
}

// Left-to-right scanner; each reader reports the first problem it meets.
class Scanner {
  public:
    explicit Scanner(std::string_view s) : s_(s) {}

    // Exactly `n` ASCII digits.
    [[nodiscard]] std::expected<int, Kind> number(std::size_t n) {
        // Length is checked before content, so a field that is cut short reports TooShort even if
        // it holds a bad character. The position moves after all digits have passed.
        if (s_.size() - pos_ < n) {
            return std::unexpected(Kind::TooShort);
        }
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = s_[pos_ + i];
            if (c < '0' || c > '9') {
                return std::unexpected(Kind::Invalid);
            }
            v = v * 10 + (c - '0');
        }
        pos_ += n;
        return v;
    }

    [[nodiscard]] std::expected<void, Kind> expect(char c) {
        if (pos_ >= s_.size()) {
            return std::unexpected(Kind::TooShort);
        }
        if (s_[pos_] != c) {
            return std::unexpected(Kind::Invalid);
        }
        ++pos_;
        return {};
    }

    [[nodiscard]] bool at_end() const { return pos_ >= s_.size(); }
    // peek(), at() and advance() do not check bounds; callers test at_end() or remaining() first.
    // Moving past the end would also make the subtraction in remaining() wrap.
    [[nodiscard]] char peek() const { return s_[pos_]; }
    [[nodiscard]] std::size_t remaining() const { return s_.size() - pos_; }
    [[nodiscard]] char at(std::size_t i) const { return s_[pos_ + i]; }
    void advance(std::size_t n) { pos_ += n; }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Declares var in the caller's scope, to be read as *var afterwards. It expands to two statements,
// so it cannot be the body of an unbraced if.
#define RFC3339_TRY(var, expr)                     \
    auto var = (expr);                             \
    if (!var) {                                    \
        return std::unexpected(fail(var.error())); \
    }

#define RFC3339_TRY_VOID(expr)                    \
    if (auto r_ = (expr); !r_) {                  \
        return std::unexpected(fail(r_.error())); \
    }

#define RFC3339_RANGE(value, lo, hi)                    \
    if ((value) < (lo) || (value) > (hi)) {             \
        return std::unexpected(fail(Kind::OutOfRange)); \
    }

// Needs nanos in 0 to 999,999,999 and at most nine fraction digits. The fraction is cut, not
// rounded: 1,500,000 ns with three digits gives ".001".
std::string format_civil(std::int64_t secs, std::int64_t nanos, int fraction_digits,
                         const char* suffix) {
    // Floor division keeps the second of the day non-negative for instants before 1970.
    const FloorDiv day = floor_divmod(secs, 86400);
    const auto sod = static_cast<int>(day.remainder);
    const Civil c = civil_from_days(day.quotient);
    char buf[80];
    int n = 0;
    if (c.year >= 0 && c.year <= 9999) {
        n = std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(c.year));
    } else {
        // Years outside four digits get a sign, as in +10000 or -0001; parse() does not accept
        // such text.
        n = std::snprintf(buf, sizeof buf, "%+05" PRId64, c.year);
    }
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n),
                       "-%02d-%02dT%02d:%02d:%02d", c.month, c.day, sod / 3600, sod / 60 % 60,
                       sod % 60);
    std::string out(buf, static_cast<std::size_t>(n));
    if (fraction_digits > 0) {
        char frac[16];
        std::snprintf(frac, sizeof frac, "%09" PRId64, nanos);
        out.push_back('.');
        out.append(frac, static_cast<std::size_t>(fraction_digits));
    }
    out.append(suffix);
    return out;
}

}  // namespace

std::expected<UnixTime, Rfc3339Error> parse(std::string_view text) {
    Scanner sc(text);
    RFC3339_TRY(year, sc.number(4));
    RFC3339_TRY_VOID(sc.expect('-'));
    RFC3339_TRY(month, sc.number(2));
    RFC3339_RANGE(*month, 1, 12);
    RFC3339_TRY_VOID(sc.expect('-'));
    RFC3339_TRY(day, sc.number(2));
    RFC3339_RANGE(*day, 1, 31);
    if (sc.at_end()) {
        return std::unexpected(fail(Kind::TooShort));
    }
    if (sc.peek() != 'T' && sc.peek() != 't' && sc.peek() != ' ') {
        return std::unexpected(fail(Kind::Invalid));
    }
    sc.advance(1);
    RFC3339_TRY(hour, sc.number(2));
    RFC3339_RANGE(*hour, 0, 23);
    RFC3339_TRY_VOID(sc.expect(':'));
    RFC3339_TRY(minute, sc.number(2));
    RFC3339_RANGE(*minute, 0, 59);
    RFC3339_TRY_VOID(sc.expect(':'));
    RFC3339_TRY(second, sc.number(2));
    RFC3339_RANGE(*second, 0, 60);

    // Optional fraction: at least one digit; digits past the ninth are skipped.
    std::int32_t nanos = 0;
    if (!sc.at_end() && sc.peek() == '.') {
        sc.advance(1);
        if (sc.at_end()) {
            return std::unexpected(fail(Kind::TooShort));
        }
        if (!is_digit(sc.peek())) {
            return std::unexpected(fail(Kind::Invalid));
        }
        int count = 0;
        while (!sc.at_end() && is_digit(sc.peek())) {
            // Stopping at nine digits keeps nanos below 10^9, within 32 bits.
            if (count < 9) {
                nanos = nanos * 10 + (sc.peek() - '0');
                ++count;
            }
            sc.advance(1);
        }
        // Scales short fractions to nanoseconds: ".5" leaves nanos 5 and count 1, and eight more
        // steps give 500,000,000.
        for (; count < 9; ++count) {
            nanos *= 10;
        }
    }

    // Offset: "Z", "z" or a sign, two hour digits, ':' and two minute digits.
    std::int64_t offset_seconds = 0;
    if (sc.at_end()) {
        return std::unexpected(fail(Kind::TooShort));
    }
    if (sc.peek() == 'Z' || sc.peek() == 'z') {
        sc.advance(1);
    } else if (sc.peek() == '+' || sc.peek() == '-') {
        const bool negative = sc.peek() == '-';
        sc.advance(1);
        RFC3339_TRY(oh, sc.number(2));
        RFC3339_TRY_VOID(sc.expect(':'));
        if (sc.remaining() < 2) {
            return std::unexpected(fail(Kind::TooShort));
        }
        const char m1 = sc.at(0);
        const char m2 = sc.at(1);
        if (!is_digit(m1) || !is_digit(m2)) {
            return std::unexpected(fail(Kind::Invalid));
        }
        const int om = (m1 - '0') * 10 + (m2 - '0');
        RFC3339_RANGE(om, 0, 59);
        sc.advance(2);
        RFC3339_RANGE(*oh, 0, 23);
        // The offset is subtracted at the end, so 12:00 at +02:00 becomes 10:00 UTC.
        offset_seconds = (*oh * 3600 + om * 60) * (negative ? -1 : 1);
    } else {
        return std::unexpected(fail(Kind::Invalid));
    }
    if (!sc.at_end()) {
        return std::unexpected(fail(Kind::TooLong));
    }

    // Checked after the whole text has been read, so a bare "2023-02-30" reports TooShort rather
    // than OutOfRange.
    if (*day > days_in_month(*year, *month)) {
        return std::unexpected(fail(Kind::OutOfRange));
    }
    int sec = *second;
    // Applies in any minute and replaces a parsed fraction.
    if (sec == 60) {  // leap second: the last instant of second 59
        sec = 59;
        nanos = 999'999'999;
    }
    const std::int64_t local =
        days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + sec;
    return UnixTime{local - offset_seconds, nanos};
}

#undef RFC3339_TRY
#undef RFC3339_TRY_VOID
#undef RFC3339_RANGE

// A double near present-day timestamps resolves about 0.24 microseconds, so the nanoseconds are
// not kept exactly.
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
    // nanos counts forward even before 1970, so this rounds down: -1 s with 999,999,999 ns gives
    // -1.
    return t->seconds * 1000 + t->nanos / 1'000'000;
}

std::string format_seconds(std::int64_t unix_seconds) {
    return format_civil(unix_seconds, 0, 0, "Z");
}

std::string format_millis(std::int64_t unix_millis) {
    // For -1 ms this gives second -1 and remainder 999, printed as 1969-12-31T23:59:59.999Z.
    const FloorDiv s = floor_divmod(unix_millis, 1000);
    return format_civil(s.quotient, s.remainder * 1'000'000, 3, "Z");
}

std::string format_numeric_offset(UnixTime time) {
    std::int64_t secs = time.seconds;
    std::int64_t nanos = time.nanos;
    // Brings nanos into one second, carrying the rest: 0 s with -1 ns becomes -1 s with
    // 999,999,999 ns.
    if (nanos < 0 || nanos >= 1'000'000'000) {
        const FloorDiv n = floor_divmod(nanos, 1'000'000'000);
        std::int64_t carried = 0;
        if (__builtin_add_overflow(secs, n.quotient, &carried)) {
            nanos = n.quotient < 0 ? 0 : 999'999'999;  // already at the end of the time line
        } else {
            secs = carried;
            nanos = n.remainder;
        }
    }
    int digits = 0;
    if (nanos != 0) {
        // Picks the shortest of three, six or nine digits that loses nothing: 500,000,000 prints
        // as .500, while 1,500 needs all nine.
        digits = nanos % 1'000'000 == 0 ? 3 : nanos % 1'000 == 0 ? 6 : 9;
    }
    return format_civil(secs, nanos, digits, "+00:00");
}

}  // namespace corvanta_base::rfc3339
