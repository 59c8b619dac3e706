/*
 * Pins the behaviour of the recurrence functions: reading and printing rule text, the short
 * phrase, reducing and rewriting COUNT, the next occurrence, window expansion and rolling forward.
 * Most tests walk a table, turning rule text into components with rule_of and writing instants
 * with utc, so an expected value can be checked against a calendar by hand. The tests share no
 * mutable state and can run in any order. Where the parser would refuse or drop a value, the
 * components are filled in by hand to reach the stepping and printing code directly. Month steps
 * here clamp to the last day of a short month, unlike the provider expansion, so expected dates
 * cannot be copied between the two test files.
 */
#include "planning/recurrence.hpp"

#include "planning/calendar.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::planning {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Unix milliseconds of a UTC date and time.
std::int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // The result of civil_day is dereferenced unchecked, so only dates that exist may be passed
    // in. Time parts are simply added: utc(1970, 1, 2, 1) is one day plus 3,600,000 ms. Fractions
    // of a second are added by the caller, as in d1 + 500.
    return *detail::civil_day(y, mo, d) * detail::kMsPerDay +
           (h * 3600 + mi * 60 + s) * std::int64_t{1000};
}

constexpr std::int64_t kRecurHour = 3'600'000;
// A fixed 24 hours, which matches a calendar day only where the offset does not change. Cases that
// cross a daylight-saving change therefore spell out their UTC instants instead of adding this.
constexpr std::int64_t kRecurDay = 24 * kRecurHour;
// Numbers for the calendar's first weekday, counted from Sunday as 1. This is not the scale of
// detail::weekday_index, where Sunday is 6, so the two must not be mixed.
constexpr std::int32_t kSunday = 1;
constexpr std::int32_t kMonday = 2;
constexpr std::int32_t kWednesday = 4;

// Reads a rule that the test takes for granted. Components the parser drops do not fail here,
// which DecrementsCount relies on when it passes BYMONTHDAY.
RecurrenceComponents rule_of(std::string_view text) {
    auto rule = parse_recurrence_rule(text);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(rule.has_value()) << text;
    // After a failed read the test goes on with an empty rule, so the failure is reported with its
    // text instead of an empty optional being dereferenced.
    return rule.value_or(RecurrenceComponents{});
}

// Sends each text through the parser, the printer and the parser again. The printed order is fixed
// whatever the input order was: UNTIL before COUNT in the input comes out as COUNT before UNTIL.
TEST(RecurrenceRule, ParsesAndPrintsInFixedOrder) {
    struct Case {
        std::string input;
        std::optional<std::string> printed;  // none: no rule
        // Names of components that were not taken over in full, in input order and spelled as the
        // key was read, a leading space included. A name can appear here although part of its
        // value was kept: BYDAY=1MO,TU keeps TU and still lists BYDAY.
        std::vector<std::string> dropped;
    };
    // Repeated keys differ by component. COUNT=5;COUNT=x ends with no count, while
    // INTERVAL=3;INTERVAL=x keeps 3; both list the key as dropped. INTERVAL=0 is not printed and
    // not listed. A value one above the 32-bit maximum, 2147483648, counts as unreadable. Empty
    // day pieces and an empty BYDAY= are accepted without being listed, and the latter clears the
    // days read before it.
    const Case cases[] = {
        {"rrule:freq=weekly;byday=fr,mo,mo;interval=0", "FREQ=WEEKLY;BYDAY=MO,FR", {}},
        {"  RRULE:FREQ=YEARLY;UNTIL=20300101T000000Z;COUNT=3  ",
         "FREQ=YEARLY;COUNT=3;UNTIL=20300101T000000Z",
         {}},
        {"INTERVAL=1;COUNT=3", std::nullopt, {}},
        {"FREQ=HOURLY", std::nullopt, {}},
        {"", std::nullopt, {}},
        {" \t\u00a0", std::nullopt, {}},
        // Only a leading RRULE: is understood; DTSTART lines are not.
        {"DTSTART:20250101T000000Z\nRRULE:FREQ=DAILY", std::nullopt, {}},
        {"FREQ=HOURLY;FREQ=DAILY", "FREQ=DAILY", {"FREQ"}},
        {"FREQ=daily;", "FREQ=DAILY", {}},
        {"FREQ=DAILY;COUNT=5;COUNT=x", "FREQ=DAILY", {"COUNT"}},
        {"FREQ=DAILY;INTERVAL=3;INTERVAL=x", "FREQ=DAILY;INTERVAL=3", {"INTERVAL"}},
        {"FREQ=DAILY;INTERVAL=+4;COUNT=-2", "FREQ=DAILY;INTERVAL=4;COUNT=-2", {}},
        {"FREQ=DAILY;INTERVAL=2147483648", "FREQ=DAILY", {"INTERVAL"}},
        // Keys and values are not trimmed: " INTERVAL" is another key.
        {"FREQ=DAILY; INTERVAL=2", "FREQ=DAILY", {" INTERVAL"}},
        {"FREQ=WEEKLY;BYDAY=1MO,TU", "FREQ=WEEKLY;BYDAY=TU", {"BYDAY"}},
        {"FREQ=WEEKLY;BYDAY=MONDAY,su, mo ,,", "FREQ=WEEKLY;BYDAY=MO,SU", {"BYDAY"}},
        {"FREQ=WEEKLY;BYDAY=MO;BYDAY=", "FREQ=WEEKLY", {}},
        {"FREQ=WEEKLY;BYDAY=SU,MO", "FREQ=WEEKLY;BYDAY=MO,SU", {}},
        // A date: stepped as 00:00 UTC, but the day of the series' zone is more than that.
        {"FREQ=DAILY;UNTIL=20250131", "FREQ=DAILY;UNTIL=20250131T000000Z", {"UNTIL"}},
        {"FREQ=DAILY;UNTIL=20250131T170000", "FREQ=DAILY", {"UNTIL"}},
        {"FREQ=DAILY;UNTIL=20250230", "FREQ=DAILY", {"UNTIL"}},
        {"FREQ=DAILY;EXDATE=20250102T090000Z,20250101T090000Z;EXDATE=20250102T090000Z",
         "FREQ=DAILY;EXDATE=20250101T090000Z,20250102T090000Z",
         {}},
        {"FREQ=DAILY;EXDATE=VALUE=DATE:20250105", "FREQ=DAILY;EXDATE=20250105T000000Z", {}},
        {"FREQ=DAILY;EXDATE=TZID=Europe/Berlin:20250105T090000", "FREQ=DAILY", {"EXDATE"}},
        // Components this rule cannot hold.
        {"FREQ=MONTHLY;BYMONTHDAY=15", "FREQ=MONTHLY", {"BYMONTHDAY"}},
        {"FREQ=MONTHLY;BYDAY=-1FR;BYSETPOS=1;WKST=SU",
         "FREQ=MONTHLY",
         {"BYDAY", "BYSETPOS", "WKST"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto rule = parse_recurrence_rule(c.input);
        // Stops the test on a mismatch. Past this check and the one below, both optionals hold a
        // value, so the dereferences that follow are valid.
        ASSERT_EQ(rule.has_value(), c.printed.has_value());
        if (!rule) {
            continue;
        }
        EXPECT_EQ(recurrence_rule_to_string(*rule), *c.printed);
        EXPECT_EQ(rule->dropped_components, c.dropped);
        // Faithful means that nothing was dropped, not that the text is identical. Folding case,
        // sorting days and removing the second mo of "fr,mo,mo" leave the rule faithful.
        EXPECT_EQ(rule->reprints_faithfully(), c.dropped.empty());
        // The printed text reads back as the same rule and prints identically.
        auto again = parse_recurrence_rule(*c.printed);
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(again->reprints_faithfully());
        EXPECT_EQ(recurrence_rule_to_string(*again), *c.printed);
        // With dropped components the two rules cannot match: the first carries the dropped names,
        // while the printed text no longer holds them and reads back with an empty list.
        if (c.dropped.empty()) {
            EXPECT_EQ(*again, *rule);
        }
    }
}

// Components set by hand can hold what the parser never yields from text, so the printer has to
// cope with unsorted, repeated and unknown values without failing.
TEST(RecurrenceRule, PrintsRulesBuiltByCallers) {
    RecurrenceComponents rule;
    rule.frequency = "WEEKLY";
    rule.interval = -2;
    // The repeated SU is printed once and the days are put in week order, with the unknown XX kept
    // as it stands ahead of the known ones.
    rule.byday = {"SU", "XX", "MO", "SU"};
    rule.count = 0;
    // 2^60 ms is about 36 million years, far outside what a four-digit year can show.
    rule.until_epoch_ms = std::int64_t{1} << 60;  // beyond the calendar: printed as the epoch
    // The extra 999 ms vanish in print, giving 090000. The dates are sorted but the repeated one
    // is printed twice, whereas the parser removes repeated EXDATE values.
    rule.exdates_epoch_ms = {utc(2025, 1, 2, 9, 0, 0) + 999, utc(2025, 1, 1, 9),
                             utc(2025, 1, 1, 9)};
    EXPECT_EQ(recurrence_rule_to_string(rule),
              "FREQ=WEEKLY;INTERVAL=-2;BYDAY=XX,MO,SU;COUNT=0;UNTIL=19700101T000000Z;"
              "EXDATE=20250101T090000Z,20250101T090000Z,20250102T090000Z");
    rule.until_epoch_ms = -1;  // milliseconds dropped toward the earlier second
    rule.byday.clear();
    rule.exdates_epoch_ms.clear();
    // Plain integer division turns -1 ms into second 0 and would print 19700101T000000Z; rounding
    // down gives second -1, the last one of 1969. The emptied lists leave no BYDAY or EXDATE piece
    // behind.
    EXPECT_EQ(recurrence_rule_to_string(rule),
              "FREQ=WEEKLY;INTERVAL=-2;COUNT=0;UNTIL=19691231T235959Z");
}

// The phrase depends on frequency, interval and days. Day names come out in week order without
// repeats, whatever order the rule holds them in.
TEST(RecurrenceRule, ChipPhrase) {
    struct Case {
        std::string frequency;
        std::int32_t interval;
        std::vector<std::string> byday;
        std::string phrase;
    };
    // With interval 1 the listed days outweigh the frequency: monthly on Mondays means all
    // Mondays, so it reads "Weekly on Mon", and daily on Monday to Friday reads "Every weekday".
    // Any other interval, 0 and -1 included, takes the plural form with the number as it is. An
    // unknown day becomes an empty name, and an unknown frequency, lower-case "daily" included, is
    // returned unchanged.
    const Case cases[] = {
        {"WEEKLY", 1, {"FR", "TH", "WE", "TU", "MO"}, "Every weekday"},
        {"WEEKLY", 2, {"FR", "TH", "WE", "TU", "MO"}, "Every 2 weeks on Mon, Tue, Wed, Thu, Fri"},
        {"WEEKLY", 1, {"WE", "MO", "WE"}, "Weekly on Mon, Wed"},
        {"WEEKLY", 1, {"ZZ", "MO"}, "Weekly on , Mon"},
        {"WEEKLY", 2, {}, "Every 2 weeks"},
        {"WEEKLY", 1, {}, "Every week"},
        {"DAILY", 1, {}, "Every day"},
        {"DAILY", 0, {}, "Every 0 days"},
        {"MONTHLY", 1, {}, "Every month"},
        {"MONTHLY", 3, {}, "Every 3 months"},
        {"YEARLY", -1, {}, "Every -1 years"},
        {"DAILY", 1, {"FR", "TH", "WE", "TU", "MO"}, "Every weekday"},
        {"DAILY", 1, {"SU", "SA"}, "Weekly on Sat, Sun"},
        {"DAILY", 2, {"SA", "SU"}, "Every 2 days on Sat, Sun"},
        {"DAILY", 1, {"MO", "TU", "WE", "TH", "FR", "SA", "SU"}, "Every day"},
        {"MONTHLY", 1, {"MO"}, "Weekly on Mon"},
        {"MONTHLY", 3, {"MO", "TH"}, "Every 3 months on every Mon, Thu"},
        {"YEARLY", 2, {"FR"}, "Every 2 years on every Fri"},
        {"daily", 1, {}, "daily"},
        {"", 1, {}, ""},
    };
    for (const auto& c : cases) {
        RecurrenceComponents rule;
        rule.frequency = c.frequency;
        rule.interval = c.interval;
        rule.byday = c.byday;
        // A count is set in each case and appears in no expected phrase, which pins that the
        // phrase leaves COUNT out.
        rule.count = 4;
        EXPECT_EQ(recurrence_human_readable(rule), c.phrase) << c.frequency << " " << c.interval;
    }
}

TEST(RecurrenceRule, DecrementsCount) {
    // BYMONTHDAY is here only to be dropped by the parser, so the rule starts out as one that does
    // not reprint faithfully.
    const auto three = rule_of("FREQ=DAILY;COUNT=3;BYMONTHDAY=2");
    auto one = decrement_recurrence_count(three, 2);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->count, 1);
    // What the parser dropped stays recorded, so the rewritten rule is still not reprinted.
    EXPECT_FALSE(one->reprints_faithfully());
    // A count that would reach zero or below ends the series, shown by an empty result and not by
    // COUNT=0: 1 - 1 here, 3 - 7 on the next line.
    EXPECT_FALSE(decrement_recurrence_count(*one, 1).has_value());
    EXPECT_FALSE(decrement_recurrence_count(three, 7).has_value());
    // A negative number of used occurrences takes nothing away; it must not raise the count from 2
    // to 7.
    EXPECT_EQ(decrement_recurrence_count(rule_of("FREQ=DAILY;COUNT=2"), -5)->count, 2);
    // A rule without COUNT has nothing to use up and comes back equal, however large the number.
    const auto open = rule_of("FREQ=DAILY");
    EXPECT_EQ(decrement_recurrence_count(open, 50), open);
}

// A rule that does not reprint keeps its text; only the value of its COUNT changes.
TEST(RecurrenceRule, RewritesCountInTheTextItself) {
    struct Case {
        std::string text;
        std::int32_t count;
        std::string rewritten;
    };
    // Only the characters of the value are replaced, its sign included: count=+12 becomes count=9
    // with the lower-case key kept. Which COUNT is replaced must follow the parser's own reading,
    // so a text whose last COUNT is unreadable stays as it is, since the parser finds no count in
    // it.
    const Case cases[] = {
        {"FREQ=DAILY;COUNT=2;WKST=MO", 1, "FREQ=DAILY;COUNT=1;WKST=MO"},
        {"FREQ=MONTHLY;BYMONTHDAY=12;COUNT=2", 1, "FREQ=MONTHLY;BYMONTHDAY=12;COUNT=1"},
        // Prefix, letter case, order, spacing around the text and odd pieces are kept.
        {"  rrule:freq=monthly;count=+12;bysetpos=-1;byday=MO,TU,WE,TH,FR;;x\n", 9,
         "  rrule:freq=monthly;count=9;bysetpos=-1;byday=MO,TU,WE,TH,FR;;x\n"},
        {"RRULE:FREQ=WEEKLY;BYDAY=1MO,TU;COUNT=10", 7, "RRULE:FREQ=WEEKLY;BYDAY=1MO,TU;COUNT=7"},
        // The reader takes the last COUNT; the earlier one is left as it stands.
        {"FREQ=DAILY;COUNT=5;WKST=SU;COUNT=3", 2, "FREQ=DAILY;COUNT=5;WKST=SU;COUNT=2"},
        // Pieces the reader does not take as COUNT are not touched.
        {"FREQ=DAILY;X-COUNT=4;WKST=MO", 1, "FREQ=DAILY;X-COUNT=4;WKST=MO"},
        {"FREQ=DAILY; COUNT=4;WKST=MO", 1, "FREQ=DAILY; COUNT=4;WKST=MO"},
        {"FREQ=DAILY;COUNT=4;COUNT=x", 1, "FREQ=DAILY;COUNT=4;COUNT=x"},
        {"FREQ=DAILY;WKST=MO", 1, "FREQ=DAILY;WKST=MO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string out = recurrence_text_with_count(c.text, c.count);
        EXPECT_EQ(out, c.rewritten);
        // The rewritten text reads as the same rule with the new count.
        auto before = parse_recurrence_rule(c.text);
        auto after = parse_recurrence_rule(out);
        ASSERT_TRUE(before.has_value());
        ASSERT_TRUE(after.has_value());
        // The expected count changes only if the parser found one. For X-COUNT or " COUNT" the
        // text was left alone, and both readings must be equal without any adjustment.
        if (before->count) {
            before->count = c.count;
        }
        EXPECT_EQ(*after, *before);
    }
}

// Steps once from a given instant. The table covers short months, skipped weeks, months and years,
// UNTIL, and the points where no next date exists.
TEST(RecurrenceRule, NextOccurrenceByFrequency) {
    struct Case {
        std::string name;
        std::string rule;
        // The occurrence to step from. It is never returned itself, even when it falls on a listed
        // day.
        std::int64_t after;
        // The start of the series. It supplies the day of the month and the week, month or year
        // from which intervals are counted. From 28 February with an anchor on 31 January the next
        // date is 31 March; without one it is 28 March.
        std::optional<std::int64_t> anchor;
        // Decides which days share a week, and so which of them a two-week interval skips.
        std::int32_t first_weekday;
        std::optional<std::int64_t> next;
    };
    const std::int64_t jan31 = utc(2025, 1, 31, 10);
    const std::int64_t mon = utc(2025, 1, 6, 9);  // a Monday
    // In the Wednesday calendar, Monday 6 January belongs to the week of 1 to 7 January. Wednesday
    // the 8th opens the next week, which is skipped, so the result is the 15th, nine days on. With
    // weeks from Sunday or Monday, the 8th is in the same week and is taken. Stepping past year
    // 9999 gives no date.
    const Case cases[] = {
        {"monthly anchored on the 31st", "FREQ=MONTHLY", jan31, jan31, kMonday,
         utc(2025, 2, 28, 10)},
        {"back to the 31st", "FREQ=MONTHLY", utc(2025, 2, 28, 10), jan31, kMonday,
         utc(2025, 3, 31, 10)},
        {"leap February", "FREQ=MONTHLY", utc(2024, 1, 31, 10), utc(2024, 1, 31, 10), kMonday,
         utc(2024, 2, 29, 10)},
        {"without an anchor the clamp sticks", "FREQ=MONTHLY", utc(2025, 2, 28, 10), std::nullopt,
         kMonday, utc(2025, 3, 28, 10)},
        {"yearly from Feb 29", "FREQ=YEARLY", utc(2024, 2, 29, 8), utc(2024, 2, 29, 8), kMonday,
         utc(2025, 2, 28, 8)},
        {"yearly back to Feb 29", "FREQ=YEARLY;INTERVAL=4", utc(2024, 2, 29, 8),
         utc(2024, 2, 29, 8), kMonday, utc(2028, 2, 29, 8)},
        {"daily interval", "FREQ=DAILY;INTERVAL=3", utc(2025, 12, 30, 9), std::nullopt, kMonday,
         utc(2026, 1, 2, 9)},
        {"weekly", "FREQ=WEEKLY;INTERVAL=2", mon, std::nullopt, kMonday, mon + 14 * kRecurDay},
        {"weekly BYDAY skips the day itself", "FREQ=WEEKLY;BYDAY=MO", mon, std::nullopt, kMonday,
         mon + 7 * kRecurDay},
        {"biweekly, same week (Sunday calendar)", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", mon, mon,
         kSunday, mon + 2 * kRecurDay},
        {"biweekly, same week (Monday calendar)", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", mon, mon,
         kMonday, mon + 2 * kRecurDay},
        {"biweekly, skips the odd week", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", mon + 2 * kRecurDay,
         mon, kMonday, mon + 14 * kRecurDay},
        {"biweekly, Wednesday calendar", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", mon, mon, kWednesday,
         mon + 9 * kRecurDay},
        {"biweekly without an anchor", "FREQ=WEEKLY;INTERVAL=2;BYDAY=WE", mon, std::nullopt,
         kMonday, mon + 9 * kRecurDay},
        {"biweekly drops the fraction after a skipped week", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE",
         mon + 2 * kRecurDay + 250, mon, kMonday, mon + 14 * kRecurDay},
        {"daily on weekdays from a Friday", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", mon + 4 * kRecurDay,
         mon, kMonday, mon + 7 * kRecurDay},
        {"monthly on Mondays stays in the month", "FREQ=MONTHLY;BYDAY=MO", mon, mon, kMonday,
         mon + 7 * kRecurDay},
        {"monthly on Fridays into the next month", "FREQ=MONTHLY;BYDAY=FR", utc(2025, 1, 31, 9),
         mon, kMonday, utc(2025, 2, 7, 9)},
        {"yearly on Mondays skips the off years", "FREQ=YEARLY;INTERVAL=3;BYDAY=MO",
         utc(2025, 12, 29, 9), mon, kMonday, utc(2028, 1, 3, 9)},
        {"until equal is allowed", "FREQ=DAILY;UNTIL=20250107T090000Z", mon, std::nullopt, kMonday,
         mon + kRecurDay},
        {"past until", "FREQ=DAILY;UNTIL=20250107T085959Z", mon, std::nullopt, kMonday,
         std::nullopt},
        {"end of the calendar", "FREQ=YEARLY", utc(9999, 6, 1), std::nullopt, kMonday,
         std::nullopt},
        {"huge interval", "FREQ=DAILY;INTERVAL=2147483647", mon, std::nullopt, kMonday,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            recurrence_next_occurrence(rule_of(c.rule), c.after, c.anchor, "UTC", c.first_weekday),
            c.next);
    }
    // Filled in by hand because the parser refuses HOURLY, so rule_of would fail the test before
    // the stepping code is reached.
    RecurrenceComponents unknown;
    unknown.frequency = "HOURLY";
    EXPECT_EQ(recurrence_next_occurrence(unknown, mon, std::nullopt, "UTC", kMonday), std::nullopt);
    // The parser would drop XX and leave a plain weekly rule that does step. Set directly, the
    // list names no real day, and the search has to end with no result.
    RecurrenceComponents bad_days;
    bad_days.frequency = "WEEKLY";
    bad_days.byday = {"XX"};
    EXPECT_EQ(recurrence_next_occurrence(bad_days, mon, std::nullopt, "UTC", kMonday),
              std::nullopt);
}

// A daily 09:00 series keeps its wall time on both sides of both changes of a zone.
TEST(RecurrenceRule, DailyWallTimeAcrossDaylightSaving) {
    // The instants are UTC, so a constant wall time shows up as a shift: 09:00 in Berlin is 08:00Z
    // on 29 March 2025 and 07:00Z from 30 March.
    struct Case {
        std::string zone;
        std::int64_t dtstart;
        std::vector<std::int64_t> expected;  // UTC instants
    };
    const auto daily = rule_of("FREQ=DAILY");
    const Case cases[] = {
        // Berlin: 30 March 2025 02:00 -> 03:00, 26 October 2025 03:00 -> 02:00.
        {"Europe/Berlin",
         utc(2025, 3, 29, 8),
         {utc(2025, 3, 29, 8), utc(2025, 3, 30, 7), utc(2025, 3, 31, 7)}},
        {"Europe/Berlin",
         utc(2025, 10, 25, 7),
         {utc(2025, 10, 25, 7), utc(2025, 10, 26, 8), utc(2025, 10, 27, 8)}},
        // New York: 9 March 2025 02:00 -> 03:00, 2 November 2025 02:00 -> 01:00.
        {"America/New_York",
         utc(2025, 3, 8, 14),
         {utc(2025, 3, 8, 14), utc(2025, 3, 9, 13), utc(2025, 3, 10, 13)}},
        {"America/New_York",
         utc(2025, 11, 1, 13),
         {utc(2025, 11, 1, 13), utc(2025, 11, 2, 14), utc(2025, 11, 3, 14)}},
        // Year end in Berlin winter time.
        {"Europe/Berlin",
         utc(2025, 12, 30, 8),
         {utc(2025, 12, 30, 8), utc(2025, 12, 31, 8), utc(2026, 1, 1, 8)}},
        // Past 2037 the zones keep their daylight-saving rule: 1 July 2040 is EDT.
        {"America/New_York",
         utc(2040, 6, 30, 13),
         {utc(2040, 6, 30, 13), utc(2040, 7, 1, 13), utc(2040, 7, 2, 13)}},
        {"Europe/Berlin",
         utc(2041, 3, 30, 8),
         {utc(2041, 3, 30, 8), utc(2041, 3, 31, 7), utc(2041, 4, 1, 7)}},
        // An alias of the database names the same zone.
        {"US/Eastern",
         utc(2025, 3, 8, 14),
         {utc(2025, 3, 8, 14), utc(2025, 3, 9, 13), utc(2025, 3, 10, 13)}},
        // A name the database does not hold computes in UTC.
        {"Mars/Olympus_Mons",
         utc(2025, 3, 29, 8),
         {utc(2025, 3, 29, 8), utc(2025, 3, 30, 8), utc(2025, 3, 31, 8)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // The window ends two hours short of three days to keep the fourth occurrence out. After a
        // spring change that one comes at three days minus one hour, so a window of three full
        // days would let it in.
        EXPECT_EQ(
            recurrence_occurrences(daily, c.dtstart, c.dtstart,
                                   c.dtstart + 3 * kRecurDay - 2 * kRecurHour, c.zone, kMonday),
            c.expected);
    }
}

// Covers wall times that a zone skips or repeats. The gap moves to 03:00 here, while the provider
// tests expect 03:30 for the same kind of start, so the two readings must stay separate.
TEST(RecurrenceRule, GapAndRepeatedHour) {
    const auto daily = rule_of("FREQ=DAILY");
    // 02:30 does not exist on 30 March in Berlin: 03:00 CEST that day, and 02:30 again the
    // next (the series keeps its start's wall time).
    EXPECT_EQ(recurrence_occurrences(daily, utc(2025, 3, 29, 1, 30), utc(2025, 3, 29),
                                     utc(2025, 4, 1), "Europe/Berlin", kMonday),
              (std::vector<std::int64_t>{utc(2025, 3, 29, 1, 30), utc(2025, 3, 30, 1),
                                         utc(2025, 3, 31, 0, 30)}));
    // Roll-forward and the next occurrence step from the same start.
    EXPECT_EQ(recurrence_next_occurrence(daily, utc(2025, 3, 30, 1), utc(2025, 3, 29, 1, 30),
                                         "Europe/Berlin", kMonday),
              utc(2025, 3, 31, 0, 30));
    // From the 29th, step one is 03:00 on the 30th, which is before the reference at 12:00Z. Step
    // two is 02:30 on the 31st: the shifted time of the 30th is not carried on.
    EXPECT_EQ(recurrence_roll_forward(daily, utc(2025, 3, 29, 1, 30), utc(2025, 3, 30, 12),
                                      utc(2025, 3, 29, 1, 30), "Europe/Berlin", kMonday),
              (RecurrenceRollForward{utc(2025, 3, 31, 0, 30), 2}));
    // 01:30 happens twice on 2 November in New York: the first (EDT) one.
    EXPECT_EQ(recurrence_next_occurrence(daily, utc(2025, 11, 1, 5, 30), std::nullopt,
                                         "America/New_York", kMonday),
              utc(2025, 11, 2, 5, 30));
    // 02:30 happens twice on 26 October in Berlin: the CEST one.
    EXPECT_EQ(recurrence_next_occurrence(daily, utc(2025, 10, 25, 0, 30), std::nullopt,
                                         "Europe/Berlin", kMonday),
              utc(2025, 10, 26, 0, 30));
    // A weekly rule across the spring change in New York keeps 09:00.
    EXPECT_EQ(recurrence_next_occurrence(rule_of("FREQ=WEEKLY;BYDAY=MO"), utc(2025, 3, 3, 14),
                                         std::nullopt, "America/New_York", kMonday),
              utc(2025, 3, 10, 13));
}

// Expands rules into the half-open range from `from` to `to`, with everything in UTC so that days
// are a plain 24 hours.
TEST(RecurrenceRule, WindowExpansion) {
    const std::int64_t d1 = utc(2025, 1, 1, 9);
    struct Case {
        std::string name;
        std::string rule;
        // Given as an occurrence only if the rule's days allow it; otherwise the series begins at
        // the first listed day after it. The provider expansion differs by showing its start
        // regardless.
        std::int64_t dtstart;
        std::int64_t from;
        std::int64_t to;
        std::vector<std::int64_t> expected;
    };
    // COUNT is used up by occurrences that are not returned: with COUNT=3 and 2 January excluded,
    // 1 and 3 January remain and the 4th is not added. Occurrences before the window use it up as
    // well. When the start moves to a listed day, counting begins there: from Wednesday 1 January,
    // FR,MO with COUNT=3 gives the 3rd, 6th and 10th. A start on its own day is given even when
    // UNTIL is earlier, but a start that has to move past UNTIL gives nothing.
    const Case cases[] = {
        {"count 0", "FREQ=DAILY;COUNT=0", d1, d1, d1 + 10 * kRecurDay, {}},
        {"count 3, second excluded",
         "FREQ=DAILY;COUNT=3;EXDATE=20250102T090000Z",
         d1,
         d1,
         d1 + 10 * kRecurDay,
         {d1, d1 + 2 * kRecurDay}},
        {"exdate compares whole seconds",
         "FREQ=DAILY;COUNT=2",
         d1 + 500,
         d1,
         d1 + 10 * kRecurDay,
         {d1 + 500, d1 + kRecurDay + 500}},
        {"count used before the window",
         "FREQ=DAILY;COUNT=3",
         d1,
         d1 + kRecurDay,
         d1 + 10 * kRecurDay,
         {d1 + kRecurDay, d1 + 2 * kRecurDay}},
        // 3 January 2025 is a Friday: its week is the series' first, so the first Monday is
        // the one two weeks on, 13 January.
        {"every second week started off its days",
         "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO",
         d1 + 2 * kRecurDay,
         d1,
         d1 + 40 * kRecurDay,
         {d1 + 12 * kRecurDay, d1 + 26 * kRecurDay}},
        {"window end is exclusive", "FREQ=DAILY", d1, d1, d1 + 2 * kRecurDay, {d1, d1 + kRecurDay}},
        {"empty window", "FREQ=DAILY", d1, d1 + kRecurDay, d1 + kRecurDay, {}},
        {"dtstart at the window end", "FREQ=DAILY", d1, d1 - kRecurDay, d1, {}},
        {"until before the window",
         "FREQ=DAILY;UNTIL=20250101T000000Z",
         d1 - 3 * kRecurDay,
         d1,
         d1 + kRecurDay,
         {}},
        {"dtstart after until, until inside the window",
         "FREQ=DAILY;UNTIL=20250101T120000Z",
         utc(2025, 1, 1, 13),
         d1,
         d1 + 5 * kRecurDay,
         {utc(2025, 1, 1, 13)}},
        // 1 January 2025 is a Wednesday: the first occurrence moves to Friday.
        {"first occurrence moved to a listed day",
         "FREQ=WEEKLY;BYDAY=FR,MO;COUNT=3",
         d1,
         d1,
         d1 + 30 * kRecurDay,
         {d1 + 2 * kRecurDay, d1 + 5 * kRecurDay, d1 + 9 * kRecurDay}},
        {"weekly across the year end",
         "FREQ=WEEKLY;BYDAY=MO,TH",
         utc(2025, 12, 25, 9),
         utc(2025, 12, 25),
         utc(2026, 1, 9),
         {utc(2025, 12, 25, 9), utc(2025, 12, 29, 9), utc(2026, 1, 1, 9), utc(2026, 1, 5, 9),
          utc(2026, 1, 8, 9)}},
        // 6 March 2026 is a Friday.
        {"daily on weekdays skips the weekend",
         "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR",
         utc(2026, 3, 6, 9),
         utc(2026, 3, 1),
         utc(2026, 3, 11),
         {utc(2026, 3, 6, 9), utc(2026, 3, 9, 9), utc(2026, 3, 10, 9)}},
        // 7 March 2026 is a Saturday.
        {"daily at weekends counts weekend days",
         "FREQ=DAILY;COUNT=5;BYDAY=SA,SU",
         utc(2026, 3, 7, 9),
         utc(2026, 3, 1),
         utc(2026, 4, 1),
         {utc(2026, 3, 7, 9), utc(2026, 3, 8, 9), utc(2026, 3, 14, 9), utc(2026, 3, 15, 9),
          utc(2026, 3, 21, 9)}},
        // Steps of three days from Thursday 5 March: Sun 8, Wed 11, Sat 14, Tue 17, Fri 20,
        // Mon 23, Thu 26, Sun 29.
        {"every third day on listed days",
         "FREQ=DAILY;INTERVAL=3;BYDAY=SA,SU",
         utc(2026, 3, 5, 9),
         utc(2026, 3, 1),
         utc(2026, 4, 1),
         {utc(2026, 3, 8, 9), utc(2026, 3, 14, 9), utc(2026, 3, 29, 9)}},
        {"monthly on Mondays gives every Monday",
         "FREQ=MONTHLY;BYDAY=MO",
         utc(2026, 1, 5, 9),
         utc(2026, 1, 1),
         utc(2026, 2, 10),
         {utc(2026, 1, 5, 9), utc(2026, 1, 12, 9), utc(2026, 1, 19, 9), utc(2026, 1, 26, 9),
          utc(2026, 2, 2, 9), utc(2026, 2, 9, 9)}},
        // Started on Thursday 15 January: the first Monday is the 19th; February is skipped.
        {"every second month on Mondays, started off its days",
         "FREQ=MONTHLY;INTERVAL=2;BYDAY=MO;UNTIL=20260310T000000Z",
         utc(2026, 1, 15, 9),
         utc(2026, 1, 1),
         utc(2026, 6, 1),
         {utc(2026, 1, 19, 9), utc(2026, 1, 26, 9), utc(2026, 3, 2, 9), utc(2026, 3, 9, 9)}},
        {"yearly on Fridays every second year",
         "FREQ=YEARLY;INTERVAL=2;BYDAY=FR;COUNT=3",
         utc(2026, 12, 25, 9),
         utc(2026, 1, 1),
         utc(2030, 1, 1),
         {utc(2026, 12, 25, 9), utc(2028, 1, 7, 9), utc(2028, 1, 14, 9)}},
        {"a first listed day past until ends the series",
         "FREQ=DAILY;BYDAY=SA;UNTIL=20260306T000000Z",
         utc(2026, 3, 2, 9),
         utc(2026, 3, 1),
         utc(2026, 4, 1),
         {}},
        {"monthly across the year end",
         "FREQ=MONTHLY",
         utc(2025, 11, 30, 9),
         utc(2025, 11, 1),
         utc(2026, 3, 31),
         {utc(2025, 11, 30, 9), utc(2025, 12, 30, 9), utc(2026, 1, 30, 9), utc(2026, 2, 28, 9),
          utc(2026, 3, 30, 9)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recurrence_occurrences(rule_of(c.rule), c.dtstart, c.from, c.to, "UTC", kMonday),
                  c.expected);
    }
    // An unbounded daily series over ten years stops at the result limit.
    const auto many = recurrence_occurrences(rule_of("FREQ=DAILY"), d1, d1, d1 + 3653 * kRecurDay,
                                             "UTC", kMonday);
    // ASSERT guards the call to back() below, which needs a non-empty vector.
    ASSERT_EQ(many.size(), kMaxWindowOccurrences);
    // The limit keeps the earliest results: the 1000th daily occurrence is 999 days after the
    // first, although the window reaches 3653 days.
    EXPECT_EQ(many.back(), d1 + 999 * kRecurDay);
    // A weekly rule naming no known day has no first occurrence.
    RecurrenceComponents bad_days;
    // Built by hand for the same reason as in the next-occurrence test. Looking for a first listed
    // day must stop and return an empty list.
    bad_days.frequency = "WEEKLY";
    bad_days.byday = {"XX"};
    EXPECT_THAT(recurrence_occurrences(bad_days, d1, d1, d1 + 30 * kRecurDay, "UTC", kMonday),
                IsEmpty());
}

// Moves from an occurrence to the first one strictly after a reference and reports the number of
// steps taken. The arguments after the rule are the current occurrence, the reference and the
// series start.
TEST(RecurrenceRule, RollForward) {
    const std::int64_t day1 = utc(2025, 3, 1, 9);
    const auto daily = rule_of("FREQ=DAILY");
    // The reference is itself an occurrence, day1 plus three days, and does not count as later.
    // The result is therefore the fourth step, not the third.
    EXPECT_EQ(recurrence_roll_forward(daily, day1, day1 + 3 * kRecurDay, day1, "UTC", kMonday),
              (RecurrenceRollForward{day1 + 4 * kRecurDay, 4}));
    // UNTIL allows 3 March 09:00 as the last occurrence and the reference is 4 March, so no later
    // one exists and the result is empty.
    EXPECT_EQ(recurrence_roll_forward(rule_of("FREQ=DAILY;UNTIL=20250303T090000Z"), day1,
                                      day1 + 3 * kRecurDay, day1, "UTC", kMonday),
              std::nullopt);
    // Excluded occurrences are passed over but counted.
    EXPECT_EQ(recurrence_roll_forward(rule_of("FREQ=DAILY;EXDATE=20250302T090000Z"), day1, day1,
                                      day1, "UTC", kMonday),
              (RecurrenceRollForward{day1 + 2 * kRecurDay, 2}));
    // Across the spring change in Berlin the wall time stays 09:00 (08:00Z, then 07:00Z).
    EXPECT_EQ(recurrence_roll_forward(daily, utc(2025, 3, 28, 8), utc(2025, 3, 30, 0),
                                      utc(2025, 3, 1, 8), "Europe/Berlin", kMonday),
              (RecurrenceRollForward{utc(2025, 3, 30, 7), 2}));
    // A reference too far ahead for the step limit gives nothing.
    EXPECT_EQ(
        recurrence_roll_forward(daily, day1, day1 + 200'000 * kRecurDay, day1, "UTC", kMonday),
        std::nullopt);
}

}  // namespace
}  // namespace corvanta_core::planning
