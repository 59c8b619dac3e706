// Value, number, base64 and calendar helpers shared by the transform modules.

#include <charconv>
#include <limits>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "transform/modules.hpp"

namespace corvanta_core::transform {

namespace text = corvanta_base::text;

// Looks at the first argument alone. When it is missing or not an object, callers get one shared
// empty object, so they can look up parameters without a null check and each lookup simply misses.
// Otherwise the reference points into args, so args must outlive it.
const Object& params(std::span<const Value> args) {
    static const Object kEmpty;
    if (!args.empty()) {
        if (const Object* obj = args.front().if_object()) {
            return *obj;
        }
    }
    return kEmpty;
}

namespace detail {

// Null covers two cases: v is not an object, or the key was not found. The pointer refers into v,
// so it must not be kept after v is changed or destroyed.
const Value* member(const Value& v, std::string_view key) {
    const Object* obj = v.if_object();
    return obj != nullptr ? obj->find(key) : nullptr;
}

const std::string* string_member(const Value& v, std::string_view key) {
    const Value* m = member(v, key);
    return m != nullptr ? m->if_string() : nullptr;
}

// Strict on purpose of type: a missing value, the text "yes" or the number 1 all count as false,
// and no conversion is tried.
bool is_true(const Value* v) {
    if (v == nullptr) {
        return false;
    }
    const bool* b = v->if_bool();
    return b != nullptr && *b;
}

// Reads just what if_int offers. Nothing is converted or rounded, so a floating-point 2.0 gives
// nullopt.
std::optional<std::int64_t> as_int64(const Value& v) {
    if (const std::int64_t* i = v.if_int()) {
        return *i;
    }
    return std::nullopt;
}

// Missing, non-text and all-whitespace members collapse into nullopt. The result is a view and not
// a copy, so v must stay alive and unchanged while it is used.
std::optional<std::string_view> trimmed_nonempty(const Value& v, std::string_view key) {
    const std::string* s = string_member(v, key);
    if (s == nullptr) {
        return std::nullopt;
    }
    const std::string_view trimmed = text::trim_unicode_whitespace(*s);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Folds only A to Z, independent of locale. Bytes of non-ASCII letters are compared exactly, so an
// accented capital does not match its small form.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

namespace {

// Empty input is false, which is what makes a lone "+" or "-" fail in the parsers below once the
// sign is stripped.
bool all_digits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> parse_i64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // One sign has been removed, so a second one fails here. Without this check "+-5" would reach
    // from_chars as "-5" and be accepted.
    if (!all_digits(s)) {
        return std::nullopt;
    }
    // Parsed as the magnitude with the sign in front, so that INT64_MIN reads.
    std::string signed_text;
    if (negative) {
        signed_text.reserve(s.size() + 1);
        signed_text.push_back('-');
    }
    signed_text.append(s);
    std::int64_t out = 0;
    const auto res =
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), out);
    // Overflow arrives as an error code: 9223372036854775808 gives nullopt, while the same digits
    // after a minus sign still fit.
    if (res.ec != std::errc() || res.ptr != signed_text.data() + signed_text.size()) {
        return std::nullopt;
    }
    return out;
}

// A leading plus is allowed but a minus is not, so even "-0" gives nullopt. 18446744073709551615
// is the largest value that reads.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    if (!all_digits(s)) {
        return std::nullopt;
    }
    std::uint64_t out = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return out;
}

// Accepts the URL-safe alphabet as well as the standard one by rewriting '-' and '_' before
// decoding. The result holds raw bytes, which may include NUL and need not be UTF-8.
std::optional<std::string> decode_lenient_base64(std::string_view input) {
    std::string standard(input);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    // Restores padding that the input left off: "QQ" becomes "QQ==". Text whose length is already
    // a multiple of four is left alone.
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    auto bytes = corvanta_base::base64::decode(standard);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// ---- Calendar arithmetic ---------------------------------------------------------------------
// Day counts use the era-based conversion between proleptic Gregorian dates and days since
// 1970-01-01, in 64-bit arithmetic so that the whole accepted year range fits.

namespace {

bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Needs m from 1 to 12, since it indexes kDays without a check.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool is_valid_date(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1) {
        return false;
    }
    // The month is known to be 1 to 12 by now, which both the cast and the table index in
    // days_in_month rely on.
    return day <= static_cast<std::int64_t>(days_in_month(year, static_cast<unsigned>(month)));
}

// Rounds toward negative infinity where C++ division truncates toward zero: -1 / 400 is 0, but the
// result here is -1. The correction looks at the sign of a alone, so b must be positive.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) {
        --q;
    }
    return q;
}

// Years are counted from March, so the leap day falls at the end. For 1970-01-01: y is 1969, era
// 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
std::int64_t days_from_civil(const CivilDate& date) {
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = date.month;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    // No yoe / 400 term is needed because yoe stays within 0 to 399.
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096, the
    // sum is 146096 - 100 + 4 - 1 = 145999, giving 399; without the last term it would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
    // calendar year; the return line adds that year back.
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool in_calendar_range(std::int64_t seconds) {
    static const std::int64_t kMin = days_from_civil({kMinYear, 1, 1}) * 86400;
    // Last second of the final day: the start of the following day minus one.
    static const std::int64_t kMax = (days_from_civil({kMaxYear, 12, 31}) + 1) * 86400 - 1;
    return seconds >= kMin && seconds <= kMax;
}

// Takes exactly ten characters, so "2024-3-1" fails on length, and that check keeps the fixed
// positions below in bounds. Signs and spaces fail the digit test, and 2024-02-30 fails
// is_valid_date.
std::optional<CivilDate> parse_date(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t len) -> std::optional<std::int64_t> {
        std::int64_t n = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9') {
                return std::nullopt;
            }
            n = n * 10 + (s[i] - '0');
        }
        return n;
    };
    const auto y = number(0, 4);
    const auto m = number(5, 2);
    const auto d = number(8, 2);
    if (!y || !m || !d || !is_valid_date(*y, *m, *d)) {
        return std::nullopt;
    }
    return CivilDate{*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d)};
}

// Years 0 to 9999 get four digits and no sign; others carry one, as in "-0001" or "+12024", a form
// parse_date does not read.
std::string format_date(const CivilDate& date) {
    std::string out;
    std::int64_t year = date.year;
    if (year < 0 || year > 9999) {
        out.push_back(year < 0 ? '-' : '+');
    }
    const std::string digits = std::to_string(year < 0 ? -year : year);
    out.append(digits.size() < 4 ? 4 - digits.size() : 0, '0').append(digits);
    const auto two = [&](unsigned v) {
        out.push_back('-');
        out.push_back(static_cast<char>('0' + v / 10));
        out.push_back(static_cast<char>('0' + v % 10));
    };
    two(date.month);
    two(date.day);
    return out;
}

}  // namespace detail

}  // namespace corvanta_core::transform
