/*
 * Checks the date-time parser and formatters against fixed tables, then against each other.
 * Parsing cases pin the second and nanosecond an accepted text names, or the error kind of a
 * rejected one; formatting cases pin the exact text. A last sweep formats seconds and milliseconds
 * over the years 0000 to 9999 and parses them back, which would expose a mistake in the date
 * arithmetic that the tables miss. The tests share no state, so they can run in any order.
 */
#include "base/rfc3339.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace corvanta_base::rfc3339 {
namespace {

using TimeKind = Rfc3339Error::Kind;

// An offset is subtracted from the written clock time to reach UTC: 12:20:30+02:00 names
// 10:20:30Z, and +23:59 takes away 23 × 3600 + 59 × 60 = 86340 seconds. Before 1970 the seconds
// round down and the nanos still count forward, so 23:59:59.25 on 1969-12-31 is second -1 plus
// 250000000 nanos.
TEST(Rfc3339Parse, AcceptedForms) {
    struct Case {
        std::string text;
        std::int64_t seconds;
        std::int32_t nanos;
    };
    const std::vector<Case> cases = {
        {"2024-03-05T10:20:30Z", 1709634030, 0},
        {"2024-03-05t10:20:30z", 1709634030, 0},
        {"2024-03-05 10:20:30Z", 1709634030, 0},
        {"2024-03-05T10:20:30.5Z", 1709634030, 500000000},
        {"2024-03-05T10:20:30.000000001Z", 1709634030, 1},
        {"2024-03-05T10:20:30.123456789987Z", 1709634030, 123456789},  // extra digits ignored
        {"2024-03-05T12:20:30+02:00", 1709634030, 0},
        {"2024-03-05T05:50:30-04:30", 1709634030, 0},
        {"2024-03-06T00:20:30+14:00", 1709634030, 0},  // the offset moves the date back
        {"2024-03-05T10:20:30-00:00", 1709634030, 0},
        {"2024-03-05T10:20:30+23:59", 1709634030 - 86340, 0},
        {"2024-02-29T23:59:59.999999+05:30", 1709231399, 999999000},
        {"2000-02-29T00:00:00Z", 951782400, 0},
        {"1970-01-01T00:00:00Z", 0, 0},
        {"1969-12-31T23:59:59Z", -1, 0},
        {"1969-12-31T23:59:59.25Z", -1, 250000000},
        {"0000-01-01T00:00:00Z", -62167219200, 0},
        {"0000-01-01T00:00:00+01:00", -62167219200 - 3600, 0},
        {"9999-12-31T23:59:59Z", 253402300799, 0},
        // Leap second: clamped to the last instant of second 59.
        {"2016-12-31T23:59:60Z", 1483228799, 999999999},
        {"2016-12-31T23:59:60.5Z", 1483228799, 999999999},
        {"2017-01-01T01:59:60+02:00", 1483228799, 999999999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = parse(c.text);
        // A fatal assertion, because the lines below read through t, which holds no value after a
        // failed parse.
        ASSERT_TRUE(t) << t.error().display();
        EXPECT_EQ(t->seconds, c.seconds);
        EXPECT_EQ(t->nanos, c.nanos);
    }
}

TEST(Rfc3339Parse, SecondsAndMillisViews) {
    // The fractions .25 and .5 are exact in binary, so the expected doubles carry no rounding of
    // their own.
    EXPECT_DOUBLE_EQ(*parse_seconds("2024-03-05T10:20:30.25Z"), 1709634030.25);
    EXPECT_DOUBLE_EQ(*parse_seconds("1969-12-31T23:59:59.5Z"), -0.5);
    // Digits below the millisecond are dropped, not rounded: .1239 gives 123, not 124.
    EXPECT_EQ(*parse_millis("2024-03-05T10:20:30.1239Z"), 1709634030123);
    // The millisecond containing the instant: 0.5 s before the epoch is millisecond -500.
    EXPECT_EQ(*parse_millis("1969-12-31T23:59:59.5Z"), -500);
    // Second -1 with 999900000 nanos gives -1 × 1000 + 999 = -1. Rounding to the nearest
    // millisecond would give 0.
    EXPECT_EQ(*parse_millis("1969-12-31T23:59:59.9999Z"), -1);
    // The clamped leap second keeps its 999999999 nanos, hence the 999 at the end.
    EXPECT_EQ(*parse_millis("2016-12-31T23:59:60Z"), 1483228799999);
    // The seconds and millisecond variants must report the same error kinds as the full parser.
    EXPECT_EQ(parse_millis("2024-03-05T10:20:30").error().kind, TimeKind::TooShort);
    EXPECT_EQ(parse_seconds("2023-02-29T00:00:00Z").error().kind, TimeKind::OutOfRange);
}

TEST(Rfc3339Parse, RejectionsReportTheFirstProblem) {
    struct Case {
        std::string text;
        TimeKind kind;
    };
    // The literals with \x escapes are split in two because a hex escape takes in as many hex
    // digits as follow it. Joined up, \x92 would swallow the digits of the year or of the offset.
    const std::vector<Case> cases = {
        // Impossible values.
        {"2023-02-29T00:00:00Z", TimeKind::OutOfRange},  // not a leap year
        {"1900-02-29T00:00:00Z", TimeKind::OutOfRange},  // century, not a leap year
        {"2024-04-31T00:00:00Z", TimeKind::OutOfRange},
        {"2024-01-32T00:00:00Z", TimeKind::OutOfRange},
        {"2024-13-01T00:00:00Z", TimeKind::OutOfRange},
        {"2024-00-10T00:00:00Z", TimeKind::OutOfRange},
        {"2024-01-00T00:00:00Z", TimeKind::OutOfRange},
        {"2024-03-05T24:00:00Z", TimeKind::OutOfRange},
        {"2024-03-05T10:60:00Z", TimeKind::OutOfRange},
        {"2024-03-05T10:20:61Z", TimeKind::OutOfRange},
        {"2024-03-05T10:20:30+24:00", TimeKind::OutOfRange},
        {"2024-03-05T10:20:30+02:60", TimeKind::OutOfRange},
        {"2024-13-01Tjunk", TimeKind::OutOfRange},  // the month is read before the junk
        // Wrong characters.
        {"2024-03-05X10:20:30Z", TimeKind::Invalid},
        {"2024-03-0510:20:30Z", TimeKind::Invalid},  // missing T: '1' where the separator goes
        {"2024-03-05T10:20:30.Z", TimeKind::Invalid},
        {"2024-03-05T10:20:30,5Z", TimeKind::Invalid},
        {"2024-3-5T10:20:30Z", TimeKind::Invalid},
        {"2024-03-05T10:20:30+0200", TimeKind::Invalid},
        {"2024-03-05T10:20:30+02-00", TimeKind::Invalid},
        {"2024-03-05T10:20:30 Z", TimeKind::Invalid},
        {" 2024-03-05T10:20:30Z", TimeKind::Invalid},
        {"+2024-03-05T10:20:30Z", TimeKind::Invalid},
        {"2024-03-05\t10:20:30Z", TimeKind::Invalid},
        {"\xEF\xBC\x92"
         "024-03-05T10:20:30Z",
         TimeKind::Invalid},  // full-width digit
        {"2024-03-05T10:20:30\xE2\x88\x92"
         "02:00",
         TimeKind::Invalid},  // U+2212 minus sign
        // Early end.
        {"", TimeKind::TooShort},
        {"2024-03-05", TimeKind::TooShort},
        {"2024-03-05T1", TimeKind::TooShort},
        {"2024-03-05T10:20", TimeKind::TooShort},
        {"2024-03-05T10:20:30", TimeKind::TooShort},  // no offset
        {"2024-03-05T10:20:30.", TimeKind::TooShort},
        {"2024-03-05T10:20:30.123+", TimeKind::TooShort},
        {"2024-03-05T10:20:30+02", TimeKind::TooShort},
        {"2024-03-05T10:20:30+02:0", TimeKind::TooShort},
        // Trailing text.
        {"2024-03-05T10:20:30Zjunk", TimeKind::TooLong},
        {"2024-03-05T10:20:30Z ", TimeKind::TooLong},
        {"2024-03-05T10:20:30+02:00:00", TimeKind::TooLong},
    };
    for (const auto& c : cases) {
        auto t = parse(c.text);
        // The text is printed through PrintToString so that tabs and non-ASCII bytes show up as
        // escapes in a failure message. The assertion is fatal because error() may only be read
        // when the parse failed.
        ASSERT_FALSE(t) << ::testing::PrintToString(c.text);
        EXPECT_EQ(t.error().kind, c.kind)
            << ::testing::PrintToString(c.text) << ": " << t.error().display();
    }
}

TEST(Rfc3339Parse, ErrorTexts) {
    // The display text is compared whole, one case for each error kind, so added wording such as a
    // prefix would fail here.
    EXPECT_EQ(parse("2023-02-29T00:00:00Z").error().display(), "input is out of range");
    EXPECT_EQ(parse("2024-03-05X10:20:30Z").error().display(), "input contains invalid characters");
    EXPECT_EQ(parse("2024-03-05").error().display(), "premature end of input");
    EXPECT_EQ(parse("2024-03-05T10:20:30Zx").error().display(), "trailing input");
}

TEST(Rfc3339Format, WholeSecondsAndMillis) {
    struct Case {
        std::int64_t seconds;
        std::string want;
    };
    const std::vector<Case> seconds = {
        {0, "1970-01-01T00:00:00Z"},
        {1709634030, "2024-03-05T10:20:30Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        // Outside four-digit years: ISO 8601 expanded years, not clamped.
        {253402300800, "+10000-01-01T00:00:00Z"},
        {-62167219201, "-0001-12-31T23:59:59Z"},
    };
    for (const auto& c : seconds) {
        EXPECT_EQ(format_seconds(c.seconds), c.want);
    }
    // The table reuses Case, so its seconds field holds milliseconds here. Negative values must
    // round down to the second: -62167219200001 is second -62167219201 plus 999 ms, which falls in
    // the year before 0000.
    const std::vector<Case> millis = {
        {1709634030123, "2024-03-05T10:20:30.123Z"},
        {5, "1970-01-01T00:00:00.005Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {-62167219200001, "-0001-12-31T23:59:59.999Z"},
    };
    for (const auto& c : millis) {
        EXPECT_EQ(format_millis(c.seconds), c.want);
    }
    // The ends of the int64 range are written, not crashed on.
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Even counted in milliseconds, the int64 limits lie about 292 million years from 1970, so all
    // four texts need a signed, expanded year. Only the sign and the closing Z are checked, not
    // the digits between.
    for (const std::string& s :
         {format_seconds(kMin), format_seconds(kMax), format_millis(kMin), format_millis(kMax)}) {
        EXPECT_TRUE(s.starts_with('-') || s.starts_with('+')) << s;
        EXPECT_TRUE(s.ends_with('Z')) << s;
    }
}

TEST(Rfc3339Format, NumericOffsetWithFewestFractionDigits) {
    struct Case {
        UnixTime time;
        std::string want;
    };
    // The fraction grows in steps of three digits: 123400000 nanos do not fit in .123, so they
    // become .123400. Nanos outside the range move the second: -1 borrows one and leaves
    // 999999999, while 1500000000 carries one and leaves .500.
    const std::vector<Case> cases = {
        {{1700000000, 0}, "2023-11-14T22:13:20+00:00"},
        {{1700000000, 123000000}, "2023-11-14T22:13:20.123+00:00"},
        {{1700000000, 123400000}, "2023-11-14T22:13:20.123400+00:00"},
        {{1700000000, 1}, "2023-11-14T22:13:20.000000001+00:00"},
        {{1700000000, 1000}, "2023-11-14T22:13:20.000001+00:00"},
        {{-1, 999000000}, "1969-12-31T23:59:59.999+00:00"},
        {{1700000000, -1}, "2023-11-14T22:13:19.999999999+00:00"},       // normalised
        {{1700000000, 1'500'000'000}, "2023-11-14T22:13:21.500+00:00"},  // normalised
        {{253402300800, 0}, "+10000-01-01T00:00:00+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_numeric_offset(c.time), c.want);
        // Only times already in normal form and within four-digit years can come back equal.
        // {1700000000, -1} would parse back as {1699999999, 999999999}, which differs field by
        // field, and the parser rejects a year with a sign.
        if (c.time.nanos >= 0 && c.time.nanos < 1'000'000'000 && c.time.seconds < 253402300800) {
            EXPECT_EQ(parse(c.want), c.time) << c.want;
        }
    }
    // Carrying two seconds out of the nanos would overflow the largest int64. The expected result
    // stays on that last second, whose seconds field is 07, with the fraction at its maximum.
    const auto end =
        format_numeric_offset({std::numeric_limits<std::int64_t>::max(), 2'000'000'000});
    EXPECT_TRUE(end.ends_with(":07.999999999+00:00")) << end;
}

// Civil-date arithmetic both ways over the whole four-digit-year range.
TEST(Rfc3339Format, RoundTripsAcrossTheYearRange) {
    constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
    constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
    // The step is 115 days and 63991 seconds, so the samples drift through months, days and times
    // of day. That makes about 31,500 samples, roughly three for each year.
    for (std::int64_t s = kFirst; s <= kLast; s += 9'999'991) {
        const std::string text = format_seconds(s);
        auto t = parse(text);
        ASSERT_TRUE(t) << text << ": " << t.error().display();
        ASSERT_EQ(t->seconds, s) << text;
        // The last millisecond of the second is the telling one for negative times: division that
        // rounds towards zero would put it in the following second.
        const std::int64_t ms = s * 1000 + 999;
        auto m = parse_millis(format_millis(ms));
        ASSERT_TRUE(m);
        ASSERT_EQ(*m, ms);
    }
    // The step does not land exactly on kLast, so the final second is checked by itself.
    EXPECT_EQ(parse(format_seconds(kLast))->seconds, kLast);
}

}  // namespace
}  // namespace corvanta_base::rfc3339
