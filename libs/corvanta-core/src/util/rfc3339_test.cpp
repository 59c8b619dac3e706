/*
 * Checks the parser and the formatters against known instants, refused texts and exact error
 * messages, then against each other across the years 0000 to 9999. The tables hold one text per
 * row with the expected seconds and nanoseconds or the expected error kind. Values before 1970 and
 * at the ends of int64 are included because rounding and clamping matter there.
 */
#include "util/rfc3339.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace corvanta_core::util::rfc3339 {
namespace {

using Kind = Rfc3339Error::Kind;

TEST(Rfc3339Parse, AcceptedForms) {
    struct Case {
        std::string text;
        std::int64_t seconds;
        std::int32_t nanos;
    };
    // Several rows write the same instant, 1709634030, in other forms and offsets. For times
    // before 1970 the nanoseconds still count forward: 23:59:59.25 on the last day of 1969 is
    // second -1 plus 250000000, that is -0.75 s.
    const std::vector<Case> cases = {
        {"2024-03-05T10:20:30Z", 1709634030, 0},
        {"2024-03-05t10:20:30z", 1709634030, 0},
        {"2024-03-05T10:20:30.5Z", 1709634030, 500000000},
        {"2024-03-05T10:20:30.000000001Z", 1709634030, 1},
        {"2024-03-05T10:20:30.123456789987Z", 1709634030, 123456789},  // truncated
        {"2024-03-05T12:20:30+02:00", 1709634030, 0},
        {"2024-03-05T05:50:30-04:30", 1709634030, 0},
        {"2024-03-06T00:20:30+14:00", 1709634030, 0},  // offset moves the date back
        {"2024-03-05T10:20:30-00:00", 1709634030, 0},
        {"2024-02-29T23:59:59.999999+05:30", 1709231399, 999999000},
        {"2000-02-29T00:00:00Z", 951782400, 0},
        {"1970-01-01T00:00:00Z", 0, 0},
        {"1969-12-31T23:59:59Z", -1, 0},
        {"1969-12-31T23:59:59.25Z", -1, 250000000},
        {"0000-01-01T00:00:00Z", -62167219200, 0},
        {"9999-12-31T23:59:59Z", 253402300799, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = parse(c.text);
        // ASSERT ends the test here, because t holds no value to read after a failed parse.
        ASSERT_TRUE(t) << t.error().display();
        EXPECT_EQ(t->seconds, c.seconds);
        EXPECT_EQ(t->nanos, c.nanos);
    }
}

TEST(Rfc3339Parse, SecondsAndMillisViews) {
    EXPECT_DOUBLE_EQ(*parse_seconds("2024-03-05T10:20:30.25Z"), 1709634030.25);
    EXPECT_DOUBLE_EQ(*parse_seconds("1969-12-31T23:59:59.5Z"), -0.5);
    EXPECT_EQ(*parse_millis("2024-03-05T10:20:30.1239Z"), 1709634030123);
    // Floor, not truncation toward zero: 0.5 s before the epoch is millisecond -500.
    EXPECT_EQ(*parse_millis("1969-12-31T23:59:59.5Z"), -500);
    // Here -1 * 1000 + 999 gives -1: the digits below the millisecond are dropped.
    EXPECT_EQ(*parse_millis("1969-12-31T23:59:59.9999Z"), -1);
    EXPECT_EQ(parse_millis("2024-03-05T10:20:30").error().kind, Kind::Syntax);
    EXPECT_EQ(parse_seconds("2023-02-29T00:00:00Z").error().kind, Kind::FieldRange);
}

TEST(Rfc3339Parse, Rejections) {
    struct Case {
        std::string text;
        Kind kind;
    };
    // A text that stops after '+' is Syntax since its offset digits run past the end, while +24:00
    // has the right shape and fails on range. The full-width digit is three bytes in UTF-8, none
    // of them an ASCII digit, so the year is refused.
    const std::vector<Case> cases = {
        {"2023-02-29T00:00:00Z", Kind::FieldRange},  // not a leap year
        {"1900-02-29T00:00:00Z", Kind::FieldRange},  // century, not a leap year
        {"2024-04-31T00:00:00Z", Kind::FieldRange},
        {"2024-13-01T00:00:00Z", Kind::FieldRange},
        {"2024-00-10T00:00:00Z", Kind::FieldRange},
        {"2024-01-00T00:00:00Z", Kind::FieldRange},
        {"2024-03-05T24:00:00Z", Kind::FieldRange},
        {"2024-03-05T10:60:00Z", Kind::FieldRange},
        {"2024-03-05T10:20:61Z", Kind::FieldRange},
        {"2016-12-31T23:59:60Z", Kind::LeapSecond},
        {"2024-03-05T10:20:30+24:00", Kind::FieldRange},
        {"2024-03-05T10:20:30+02:60", Kind::FieldRange},
        {"2024-03-05 10:20:30Z", Kind::Syntax},  // missing T
        {"2024-03-0510:20:30Z", Kind::Syntax},
        {"2024-03-05", Kind::Syntax},
        {"2024-03-05T10:20:30", Kind::Syntax},  // no offset
        {"2024-03-05T10:20Z", Kind::Syntax},
        {"2024-03-05T10:20:30.Z", Kind::Syntax},
        {"2024-03-05T10:20:30,5Z", Kind::Syntax},
        {"2024-3-5T10:20:30Z", Kind::Syntax},
        {"2024-03-05T10:20:30+0200", Kind::Syntax},
        {"2024-03-05T10:20:30+02", Kind::Syntax},
        {"2024-03-05T10:20:30.123+", Kind::Syntax},
        {"2024-03-05T10:20:30Zjunk", Kind::Syntax},
        {"2024-03-05T10:20:30Z ", Kind::Syntax},
        {" 2024-03-05T10:20:30Z", Kind::Syntax},
        {"+2024-03-05T10:20:30Z", Kind::Syntax},
        {"\xEF\xBC\x92"
         "024-03-05T10:20:30Z",
         Kind::Syntax},  // full-width digit
        {"", Kind::Syntax},
    };
    for (const auto& c : cases) {
        auto t = parse(c.text);
        // PrintToString quotes and escapes the text, so a trailing blank or a non-ASCII byte can
        // be seen in the failure.
        ASSERT_FALSE(t) << ::testing::PrintToString(c.text);
        EXPECT_EQ(t.error().kind, c.kind)
            << ::testing::PrintToString(c.text) << ": " << t.error().display();
    }
}

TEST(Rfc3339Parse, ErrorTexts) {
    EXPECT_EQ(parse("2023-02-29T00:00:00Z").error().display(),
              "invalid RFC 3339 date-time: day 29 is out of range for 2023-02");
    EXPECT_EQ(parse("2024-03-05 10:20:30Z").error().display(),
              "invalid RFC 3339 date-time: expected 'T' between date and time");
    EXPECT_EQ(parse("2016-12-31T23:59:60Z").error().display(),
              "invalid RFC 3339 date-time: leap second 60 is not supported");
}

TEST(Rfc3339Format, SecondsAndMillis) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(format_seconds(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format_seconds(1709634030), "2024-03-05T10:20:30Z");
    EXPECT_EQ(format_seconds(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(format_seconds(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(format_seconds(-62167219200), "0000-01-01T00:00:00Z");
    // The ends of int64 lie far outside four-digit years and must come out as the nearest instant
    // that can be written; format_millis has to end on .999, the last millisecond of the range.
    EXPECT_EQ(format_seconds(kMin), "0000-01-01T00:00:00Z");
    EXPECT_EQ(format_seconds(kMax), "9999-12-31T23:59:59Z");

    EXPECT_EQ(format_millis(1709634030123), "2024-03-05T10:20:30.123Z");
    EXPECT_EQ(format_millis(5), "1970-01-01T00:00:00.005Z");
    EXPECT_EQ(format_millis(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(format_millis(kMin), "0000-01-01T00:00:00.000Z");
    EXPECT_EQ(format_millis(kMax), "9999-12-31T23:59:59.999Z");
}

// Civil-date arithmetic both ways over the whole four-digit-year range.
TEST(Rfc3339Format, RoundTripsAcrossTheYearRange) {
    constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
    constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
    // The step is about 115.7 days and no multiple of 86400, so both the date and the time of day
    // change from one of the roughly 31,557 samples to the next.
    for (std::int64_t s = kFirst; s <= kLast; s += 9'999'991) {
        const std::string text = format_seconds(s);
        auto t = parse(text);
        ASSERT_TRUE(t) << text << ": " << t.error().display();
        ASSERT_EQ(t->seconds, s) << text;
        // The last millisecond of the second catches rounding in the wrong direction, above all
        // for negative s: -1 would give -1000 + 999 = -1.
        const std::int64_t ms = s * 1000 + 999;
        auto m = parse_millis(format_millis(ms));
        ASSERT_TRUE(m);
        ASSERT_EQ(*m, ms);
    }
    // The step does not land on kLast, so the upper end is checked by itself.
    EXPECT_EQ(parse(format_seconds(kLast))->seconds, kLast);
}

}  // namespace
}  // namespace corvanta_core::util::rfc3339
