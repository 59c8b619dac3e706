#include "planning/recurrence_rfc.hpp"

#include "planning/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core::planning {
namespace {

constexpr std::int64_t kProviderHour = 3'600'000;

// The last Sunday of a month, as a day number.
std::int64_t last_sunday(int y, unsigned m) {
    std::int64_t day = detail::days_from_civil(y, m, detail::last_day_of_month(y, m));
    while (detail::weekday_index(day) != 6) {
        --day;
    }
    return day;
}

// Unix milliseconds of a Berlin wall time that exists once: summer time from the last Sunday of
// March 01:00 UTC to the last Sunday of October 01:00 UTC.
std::int64_t berlin(int y, unsigned m, unsigned d, int h, int mi = 0) {
    const std::int64_t wall =
        detail::days_from_civil(y, m, d) * detail::kMsPerDay + (h * 60 + mi) * std::int64_t{60'000};
    const std::int64_t summer_from = last_sunday(y, 3) * detail::kMsPerDay + kProviderHour;
    const std::int64_t summer_to = last_sunday(y, 10) * detail::kMsPerDay + kProviderHour;
    const std::int64_t summer = wall - 2 * kProviderHour;
    return summer >= summer_from && summer < summer_to ? summer : wall - kProviderHour;
}

constexpr std::int64_t kProviderDay = 24 * kProviderHour;

std::int64_t utc_ms(int y, unsigned m, unsigned d, int h = 0) {
    return detail::days_from_civil(y, m, d) * detail::kMsPerDay + h * kProviderHour;
}

struct ProviderCase {
    std::string rule;
    std::int64_t start;
    std::vector<std::int64_t> first_four;
};

// Rules as providers write them, with the dates the providers show.
TEST(ProviderRecurrence, ExpandsEveryRulePart) {
    const ProviderCase cases[] = {
        {"FREQ=MONTHLY;BYDAY=2TU",
         berlin(2026, 3, 10, 9),
         {berlin(2026, 3, 10, 9), berlin(2026, 4, 14, 9), berlin(2026, 5, 12, 9),
          berlin(2026, 6, 9, 9)}},
        {"RRULE:FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1;COUNT=10",
         berlin(2026, 3, 27, 9),
         {berlin(2026, 3, 27, 9), berlin(2026, 4, 24, 9), berlin(2026, 5, 29, 9),
          berlin(2026, 6, 26, 9)}},
        {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR",
         berlin(2026, 3, 6, 9),
         {berlin(2026, 3, 6, 9), berlin(2026, 3, 9, 9), berlin(2026, 3, 10, 9),
          berlin(2026, 3, 11, 9)}},
        {"FREQ=MONTHLY;BYMONTHDAY=1,15",
         berlin(2026, 3, 1, 9),
         {berlin(2026, 3, 1, 9), berlin(2026, 3, 15, 9), berlin(2026, 4, 1, 9),
          berlin(2026, 4, 15, 9)}},
        {"FREQ=MONTHLY;BYMONTHDAY=-1",
         berlin(2026, 1, 31, 9),
         {berlin(2026, 1, 31, 9), berlin(2026, 2, 28, 9), berlin(2026, 3, 31, 9),
          berlin(2026, 4, 30, 9)}},
        {"FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
         berlin(2026, 3, 29, 9),
         {berlin(2026, 3, 29, 9), berlin(2027, 3, 28, 9), berlin(2028, 3, 26, 9),
          berlin(2029, 3, 25, 9)}},
        // Months without the 31st, years without 29 February: no occurrence.
        {"FREQ=MONTHLY;BYMONTHDAY=31",
         berlin(2026, 1, 31, 9),
         {berlin(2026, 1, 31, 9), berlin(2026, 3, 31, 9), berlin(2026, 5, 31, 9),
          berlin(2026, 7, 31, 9)}},
        {"FREQ=MONTHLY",
         berlin(2026, 1, 31, 9),
         {berlin(2026, 1, 31, 9), berlin(2026, 3, 31, 9), berlin(2026, 5, 31, 9),
          berlin(2026, 7, 31, 9)}},
        {"FREQ=YEARLY",
         berlin(2028, 2, 29, 9),
         {berlin(2028, 2, 29, 9), berlin(2032, 2, 29, 9), berlin(2036, 2, 29, 9),
          berlin(2040, 2, 29, 9)}},
        // Started on a Friday: the start, then the Mondays of every second week from its own.
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO",
         berlin(2026, 3, 6, 9),
         {berlin(2026, 3, 6, 9), berlin(2026, 3, 16, 9), berlin(2026, 3, 30, 9),
          berlin(2026, 4, 13, 9)}},
        // Weeks start on Monday unless the rule says otherwise.
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,MO",
         berlin(2026, 3, 2, 9),
         {berlin(2026, 3, 2, 9), berlin(2026, 3, 8, 9), berlin(2026, 3, 16, 9),
          berlin(2026, 3, 22, 9)}},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,MO;WKST=SU",
         berlin(2026, 3, 2, 9),
         {berlin(2026, 3, 2, 9), berlin(2026, 3, 15, 9), berlin(2026, 3, 16, 9),
          berlin(2026, 3, 29, 9)}},
        {"FREQ=DAILY;BYMONTH=6,7,8",
         berlin(2026, 5, 30, 9),
         {berlin(2026, 5, 30, 9), berlin(2026, 6, 1, 9), berlin(2026, 6, 2, 9),
          berlin(2026, 6, 3, 9)}},
        {"FREQ=YEARLY;BYYEARDAY=1,100",
         berlin(2026, 1, 1, 9),
         {berlin(2026, 1, 1, 9), berlin(2026, 4, 10, 9), berlin(2027, 1, 1, 9),
          berlin(2027, 4, 10, 9)}},
        {"FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO",
         berlin(2026, 5, 11, 9),
         {berlin(2026, 5, 11, 9), berlin(2027, 5, 17, 9), berlin(2028, 5, 15, 9),
          berlin(2029, 5, 14, 9)}},
        {"FREQ=DAILY;BYHOUR=9,17;BYMINUTE=0",
         berlin(2026, 3, 2, 9),
         {berlin(2026, 3, 2, 9), berlin(2026, 3, 2, 17), berlin(2026, 3, 3, 9),
          berlin(2026, 3, 3, 17)}},
        {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13",
         berlin(2026, 2, 13, 9),
         {berlin(2026, 2, 13, 9), berlin(2026, 3, 13, 9), berlin(2026, 11, 13, 9),
          berlin(2027, 8, 13, 9)}},
        // 02:30 does not exist on 29 March 2026: 03:30 that day, 02:30 again after it.
        {"FREQ=DAILY",
         berlin(2026, 3, 28, 2, 30),
         {berlin(2026, 3, 28, 2, 30), berlin(2026, 3, 29, 1, 30) + kProviderHour,
          berlin(2026, 3, 30, 2, 30), berlin(2026, 3, 31, 2, 30)}},
        // Past 2038 the summer time goes on: 2040 in summer is two hours ahead.
        {"FREQ=YEARLY;BYMONTH=7;BYDAY=1MO",
         berlin(2039, 7, 4, 9),
         {berlin(2039, 7, 4, 9), berlin(2040, 7, 2, 9), berlin(2041, 7, 1, 9),
          berlin(2042, 7, 7, 9)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto got =
            recurrence_text_occurrences(c.rule, c.start, c.start - kProviderHour,
                                        c.start + 20LL * 366 * 24 * kProviderHour, "Europe/Berlin");
        ASSERT_TRUE(got.has_value()) << got.error().display();
        ASSERT_GE(got->size(), 4U);
        EXPECT_EQ(std::vector<std::int64_t>(got->begin(), got->begin() + 4), c.first_four);
    }
}

TEST(ProviderRecurrence, CountUntilAndExceptions) {
    const std::int64_t start = berlin(2026, 3, 10, 9);
    const std::int64_t far = start + 5LL * 366 * 24 * kProviderHour;
    auto counted = recurrence_text_occurrences("FREQ=MONTHLY;BYDAY=2TU;COUNT=3", start, start, far,
                                               "Europe/Berlin");
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(*counted,
              (std::vector<std::int64_t>{start, berlin(2026, 4, 14, 9), berlin(2026, 5, 12, 9)}));
    // UNTIL at the last occurrence keeps it; a date bound keeps its whole day.
    auto until = recurrence_text_occurrences("FREQ=MONTHLY;BYDAY=2TU;UNTIL=20260414T070000Z", start,
                                             start, far, "Europe/Berlin");
    ASSERT_TRUE(until.has_value());
    EXPECT_EQ(*until, (std::vector<std::int64_t>{start, berlin(2026, 4, 14, 9)}));
    auto until_date = recurrence_text_occurrences("FREQ=MONTHLY;BYDAY=2TU;UNTIL=20260414", start,
                                                  start, far, "Europe/Berlin");
    ASSERT_TRUE(until_date.has_value());
    EXPECT_EQ(*until_date, *until);
    // West of UTC the date's evening is the next day in UTC, and still inside the bound.
    const std::int64_t la_evening = utc_ms(2025, 1, 6, 2);  // 5 January, 18:00 in Los Angeles
    auto west = recurrence_text_occurrences("FREQ=DAILY;UNTIL=20250109", la_evening, la_evening,
                                            la_evening + 10 * kProviderDay, "America/Los_Angeles");
    ASSERT_TRUE(west.has_value());
    ASSERT_EQ(west->size(), 5U);
    EXPECT_EQ(west->back(), la_evening + 4 * kProviderDay);
    auto excepted =
        recurrence_text_occurrences("FREQ=MONTHLY;BYDAY=2TU;COUNT=3;EXDATE=20260414T070000Z", start,
                                    start, far, "Europe/Berlin");
    ASSERT_TRUE(excepted.has_value());
    EXPECT_EQ(*excepted, (std::vector<std::int64_t>{start, berlin(2026, 5, 12, 9)}));
}

// A year's week numbers name its own weeks, the December or January days they hold included:
// every second year from 2024, week 1 of 2025 (from Monday 30 December 2024) is not a week of
// the series, week 1 of 2026 (from Monday 29 December 2025) is.
TEST(ProviderRecurrence, WeekNumbersBelongToTheirYear) {
    const std::int64_t start = utc_ms(2024, 1, 1, 9);
    auto got = recurrence_text_occurrences("FREQ=YEARLY;INTERVAL=2;BYWEEKNO=1;BYDAY=MO,TU,WE",
                                           start, start, utc_ms(2029, 1, 1), "UTC");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (std::vector<std::int64_t>{
                        utc_ms(2024, 1, 1, 9), utc_ms(2024, 1, 2, 9), utc_ms(2024, 1, 3, 9),
                        utc_ms(2025, 12, 29, 9), utc_ms(2025, 12, 30, 9), utc_ms(2025, 12, 31, 9),
                        utc_ms(2028, 1, 3, 9), utc_ms(2028, 1, 4, 9), utc_ms(2028, 1, 5, 9)}));
    // The last week of 2026 (53 weeks on Thursday starts) ends on Sunday 3 January 2027.
    auto last = recurrence_text_occurrences("FREQ=YEARLY;BYWEEKNO=-1;BYDAY=SU;WKST=MO", start,
                                            utc_ms(2026, 12, 1), utc_ms(2027, 2, 1), "UTC");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, (std::vector<std::int64_t>{utc_ms(2027, 1, 3, 9)}));
}

// Unix milliseconds of a New York wall time in autumn 1997 (EDT until 26 October, EST after).
std::int64_t new_york_1997(unsigned m, unsigned d, int h) {
    const bool summer = m < 10 || (m == 10 && d < 26);
    return utc_ms(1997, m, d, h + (summer ? 4 : 5));
}

// Rule shapes an automatic comparison cannot judge, read from RFC 5545's own words: a position
// among the days a week or month gives, positioned and plain days together, week 53.
TEST(ProviderRecurrence, PositionsAndWeeksAsTheStandardWordsThem) {
    struct Case {
        std::string rule;
        std::string zone;
        std::int64_t start;
        std::vector<std::int64_t> starts;
    };
    const std::int64_t nyc_start = new_york_1997(9, 4, 9);
    const Case cases[] = {
        // "The third instance into the month of one of Tuesday, Wednesday, or Thursday, for the
        // next 3 months": 4 September, 7 October, 6 November 1997.
        {"FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3",
         "America/New_York",
         nyc_start,
         {nyc_start, new_york_1997(10, 7, 9), new_york_1997(11, 6, 9)}},
        // "The second-to-last weekday of the month", from 29 September 1997.
        {"FREQ=MONTHLY;COUNT=4;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2",
         "America/New_York",
         new_york_1997(9, 29, 9),
         {new_york_1997(9, 29, 9), new_york_1997(10, 30, 9), new_york_1997(11, 27, 9),
          new_york_1997(12, 30, 9)}},
        // A position picks among the days of each week: the last of Monday, Wednesday, Friday.
        {"FREQ=WEEKLY;COUNT=3;BYDAY=MO,WE,FR;BYSETPOS=-1",
         "Europe/Berlin",
         berlin(2026, 3, 6, 9),
         {berlin(2026, 3, 6, 9), berlin(2026, 3, 13, 9), berlin(2026, 3, 20, 9)}},
        // The week start decides which of Saturday and Sunday comes first in a week.
        {"FREQ=WEEKLY;COUNT=3;BYDAY=SA,SU;BYSETPOS=1",
         "Europe/Berlin",
         berlin(2026, 3, 7, 9),
         {berlin(2026, 3, 7, 9), berlin(2026, 3, 14, 9), berlin(2026, 3, 21, 9)}},
        {"FREQ=WEEKLY;COUNT=3;BYDAY=SA,SU;BYSETPOS=1;WKST=SU",
         "Europe/Berlin",
         berlin(2026, 3, 1, 9),
         {berlin(2026, 3, 1, 9), berlin(2026, 3, 8, 9), berlin(2026, 3, 15, 9)}},
        // A positioned day and a plain one together: the first Monday and every Friday.
        {"FREQ=MONTHLY;COUNT=7;BYDAY=1MO,FR",
         "Europe/Berlin",
         berlin(2026, 3, 2, 9),
         {berlin(2026, 3, 2, 9), berlin(2026, 3, 6, 9), berlin(2026, 3, 13, 9),
          berlin(2026, 3, 20, 9), berlin(2026, 3, 27, 9), berlin(2026, 4, 3, 9),
          berlin(2026, 4, 6, 9)}},
        // Week 53 exists only in years that have it; its Monday can fall in late December.
        {"FREQ=YEARLY;COUNT=4;BYWEEKNO=53;BYDAY=MO",
         "UTC",
         utc_ms(2026, 12, 28, 9),
         {utc_ms(2026, 12, 28, 9), utc_ms(2032, 12, 27, 9), utc_ms(2037, 12, 28, 9),
          utc_ms(2043, 12, 28, 9)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto got = recurrence_text_occurrences(c.rule, c.start, c.start - kProviderHour,
                                               c.start + 20LL * 366 * kProviderDay, c.zone);
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(*got, c.starts);
    }
}

TEST(ProviderRecurrence, RulesThatCannotBeReadSayWhy) {
    struct Case {
        std::string rule;
        RecurrenceTextErrorKind kind;
        std::string display;
    };
    const Case cases[] = {
        {"FREQ=MONTHLY;BYDAY=2XX", RecurrenceTextErrorKind::Unreadable,
         "Repeat rule not read: BYDAY=2XX is not a valid value"},
        {"FREQ=MONTHLY;BYMONTHDAY=32", RecurrenceTextErrorKind::Unreadable,
         "Repeat rule not read: BYMONTHDAY=32 is not a valid value"},
        {"INTERVAL=2", RecurrenceTextErrorKind::Unreadable,
         "Repeat rule not read: the rule has no FREQ"},
        {"FREQ=DAILY;BYEASTER=0", RecurrenceTextErrorKind::Unreadable,
         "Repeat rule not read: BYEASTER is not a rule part"},
        {"FREQ=HOURLY;INTERVAL=4", RecurrenceTextErrorKind::Unsupported,
         "Repeat rule not expanded: FREQ=HOURLY repeats within a day"},
        {"FREQ=WEEKLY;BYDAY=1MO", RecurrenceTextErrorKind::Unsupported,
         "Repeat rule not expanded: BYDAY with a position needs a monthly or yearly rule"},
        {"FREQ=MONTHLY;BYWEEKNO=3", RecurrenceTextErrorKind::Unsupported,
         "Repeat rule not expanded: BYWEEKNO belongs to yearly rules"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto got = recurrence_text_occurrences(c.rule, 0, 0, 86'400'000, "Europe/Berlin");
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, c.kind);
        EXPECT_EQ(got.error().display(), c.display);
        EXPECT_FALSE(check_recurrence_text(c.rule).has_value());
    }
    EXPECT_TRUE(check_recurrence_text("RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;X-NAME=1"));
}

// The provider's EXDATE and RDATE lines as the stored text carries them: parameters before a
// ":", dates in a list.
TEST(ProviderRecurrence, ListedDatesWithTheirParameters) {
    const std::int64_t start = berlin(2026, 3, 2, 9);  // a Monday
    const std::int64_t far = start + 60LL * 24 * kProviderHour;
    const std::int64_t day = 24 * kProviderHour;
    struct Case {
        std::string rule;
        std::vector<std::int64_t> starts;
    };
    const Case cases[] = {
        // A wall time of the series' zone, one of another zone, a date.
        {"FREQ=WEEKLY;COUNT=4;EXDATE=TZID=Europe/Berlin:20260309T090000",
         {start, start + 14 * day, start + 21 * day}},
        {"FREQ=WEEKLY;COUNT=4;EXDATE=TZID=America/New_York:20260309T040000",
         {start, start + 14 * day, start + 21 * day}},
        {"FREQ=WEEKLY;COUNT=4;EXDATE=VALUE=DATE:20260316,20260323", {start, start + 7 * day}},
        // Several parameters, a period by its start, an RDATE left out by an EXDATE.
        {"FREQ=WEEKLY;COUNT=2;RDATE=VALUE=PERIOD,TZID=Europe/Berlin:20260304T120000/PT1H;"
         "RDATE=20260305T080000Z,20260306T080000Z;EXDATE=20260306T080000Z",
         {start, berlin(2026, 3, 4, 12), berlin(2026, 3, 5, 9), start + 7 * day}},
        // An all-day RDATE at the series' time of day; past UNTIL too.
        {"FREQ=DAILY;UNTIL=20260303;RDATE=VALUE=DATE:20260320",
         {start, start + day, berlin(2026, 3, 20, 9)}},
        // Dates alone, without a rule that steps.
        {"RDATE=TZID=Europe/Berlin:20260310T090000,20260317T090000",
         {start, start + 8 * day, start + 15 * day}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto got = recurrence_text_occurrences(c.rule, start, start, far, "Europe/Berlin");
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(*got, c.starts);
    }
    // Listed dates do not make a rule of other parts without FREQ.
    EXPECT_FALSE(check_recurrence_text("COUNT=2;RDATE=20260310T080000Z"));
    EXPECT_FALSE(check_recurrence_text("FREQ=DAILY;RDATE=2026031"));
}

}  // namespace
}  // namespace corvanta_core::planning
