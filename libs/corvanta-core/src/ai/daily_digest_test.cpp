/*
 * Checks the composed prompt line by line against literal text. data_block confirms the
 * instruction and returns the data lines, from which the tests cut the line they need. Times are
 * fixed instants plus whole hours, so nothing depends on the clock or time zone of the machine.
 */
#include "ai/daily_digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

namespace dd = corvanta_core::ai;

// A copy of the text in the implementation, which keeps it out of reach in an unnamed namespace.
// An edit to the instruction has to be repeated here.
constexpr std::string_view kInstruction =
    "Write a friendly two-or-three-sentence morning summary for the user based on the data "
    "above. Lead with what needs attention first. Be specific (mention counts and at most one or "
    "two concrete items by name), warm but not chatty. Say each count with what it counts (\"3 "
    "unread messages\", \"2 overdue tasks\"), and mention the overdue tasks whenever there are "
    "any. Don't address the user by name. Don't "
    "list bullet points or use markdown. If there's nothing notable, say so in one sentence "
    "(\"Looks like a quiet morning ahead.\").";

// 2024-05-15 (a Wednesday) 02:00:00 UTC.
constexpr std::int64_t kWednesday2am = 1'715'738'400'000;
constexpr std::int64_t kHour = 3'600'000;

// Splits at the first blank line, so test titles and subjects must not contain one themselves. Its
// expectations run on each call, and therefore check the instruction for every row of the tables.
std::string data_block(const dd::DigestContext& c) {
    const std::string prompt = dd::compose_daily_digest_prompt(c);
    const std::size_t blank = prompt.find("\n\n");
    EXPECT_NE(blank, std::string::npos);
    EXPECT_EQ(prompt.substr(blank + 2), kInstruction);
    return prompt.substr(0, blank);
}

TEST(DailyDigest, EmptyContext) {
    dd::DigestContext c;
    c.now_ms = kWednesday2am;
    EXPECT_EQ(dd::compose_daily_digest_prompt(c),
              "Today is Wednesday, May 15, 2024.\nUnread mail: none.\nEvents today: none.\n"
              "Overdue tasks: none.\n\n" +
                  std::string(kInstruction));
}

TEST(DailyDigest, DateLine) {
    // At 02:00 UTC an offset of -4 hours falls on the day before, and 86399 reaches 01:59:59 of
    // the next day. Offsets of 90000 and -86400 are out of range and count as 0. The row with -1
    // ms needs rounding down to land in 1969, and the two extreme values fall back to 1970-01-01
    // before their offset is added.
    const struct {
        std::int64_t now_ms;
        std::int32_t offset;
        std::string_view line;
    } rows[] = {
        {kWednesday2am, -14'400, "Today is Tuesday, May 14, 2024."},
        {kWednesday2am, 90'000, "Today is Wednesday, May 15, 2024."},
        {kWednesday2am, 86'399, "Today is Thursday, May 16, 2024."},
        {kWednesday2am, -86'400, "Today is Wednesday, May 15, 2024."},
        {0, 0, "Today is Thursday, January 1, 1970."},
        {-1, 0, "Today is Wednesday, December 31, 1969."},
        {951'782'400'000, 0, "Today is Tuesday, February 29, 2000."},
        {INT64_MAX, 0, "Today is Thursday, January 1, 1970."},
        {INT64_MIN, -3600, "Today is Wednesday, December 31, 1969."},
    };
    for (const auto& r : rows) {
        dd::DigestContext c;
        c.now_ms = r.now_ms;
        c.utc_offset_seconds = r.offset;
        const std::string block = data_block(c);
        EXPECT_EQ(block.substr(0, block.find('\n')), r.line) << r.now_ms << " " << r.offset;
    }
}

TEST(DailyDigest, UnreadLine) {
    // The rows show that a zero count hides the subjects, that just the count 1 takes the
    // singular, and that the list stops after three. The subject " x " comes out with its spaces,
    // as subjects are not trimmed.
    const struct {
        std::int64_t count;
        std::vector<std::string> subjects;
        std::string_view line;
    } rows[] = {
        {0, {"ignored"}, "Unread mail: none."},
        {4, {}, "Unread mail: 4 unread messages (not the inbox's total)."},
        {-2, {}, "Unread mail: -2 unread messages (not the inbox's total)."},
        {12,
         {"A", "B, c", "D", "E", "F"},
         "Unread mail: 12 unread messages (not the inbox's total). Recent unread subjects: A, B, "
         "c, D."},
        {1,
         {" x "},
         "Unread mail: 1 unread message (not the inbox's total). Recent unread subjects:  x ."},
    };
    for (const auto& r : rows) {
        dd::DigestContext c;
        c.now_ms = kWednesday2am;
        c.unread_count = r.count;
        c.recent_unread_subjects = r.subjects;
        const std::string block = data_block(c);
        // Start of the second line; the length up to the next newline isolates the unread mail
        // line.
        const std::size_t a = block.find('\n') + 1;
        EXPECT_EQ(block.substr(a, block.find('\n', a) - a), r.line);
    }
}

TEST(DailyDigest, EventsAndTasks) {
    dd::DigestContext c;
    c.now_ms = kWednesday2am + 16 * kHour;  // 18:00 UTC, 14:00 at -4h
    c.utc_offset_seconds = -14'400;
    // At -4 hours the starts are 14:05, 09:00 and 00:00 local time, the last testing midnight as
    // 12:00 AM. The all-day event has start 0, which must not appear. The expected order is that
    // of the list, not of the times.
    c.events_today = {{"Offsite", 0, true},
                      {"Design review", kWednesday2am + 16 * kHour + 5 * 60'000, false},
                      {"Standup", kWednesday2am + 11 * kHour, false},
                      {"Late call", kWednesday2am + 2 * kHour, false}};
    // 30 and 47 hours both hold one full day, and 48 hours holds two. An end after now reads
    // "earlier today". INT64_MIN makes the difference too large for a signed 64-bit integer, so it
    // covers the unsigned subtraction. overdue_count stays 0 here, and the line takes the list's
    // size, 5.
    c.overdue_tasks = {{"Report", c.now_ms - 30 * kHour},
                       {"Slides", c.now_ms - 47 * kHour},
                       {"Budget", c.now_ms - 48 * kHour},
                       {"Future", c.now_ms + kHour},
                       {"Ancient", INT64_MIN}};
    const std::string block = data_block(c);
    EXPECT_EQ(block,
              "Today is Wednesday, May 15, 2024.\n"
              "Unread mail: none.\n"
              "Events today (4): all day \u2014 Offsite; 2:05 PM \u2014 Design review; "
              "9:00 AM \u2014 Standup; 12:00 AM \u2014 Late call.\n"
              "Overdue tasks (5): Report (yesterday); Slides (yesterday); Budget (2 days ago); "
              "Future (earlier today); Ancient (106752011026 days ago).");
}

// A caller lists the longest overdue tasks only; the line still counts all of them.
TEST(DailyDigest, OverdueCountBeyondTheList) {
    dd::DigestContext c;
    c.now_ms = kWednesday2am;
    c.overdue_tasks = {{"Report", c.now_ms - 30 * kHour}, {"Slides", c.now_ms - 50 * kHour}};
    // Two of twelve tasks are listed, so the line must close with the other ten.
    c.overdue_count = 12;
    EXPECT_NE(data_block(c).find("Overdue tasks (12): Report (yesterday); Slides (2 days ago); "
                                 "and 10 more."),
              std::string::npos)
        << data_block(c);
    // A count below the list's length is the list's length.
    c.overdue_count = 1;
    // With the count raised to 2 nothing is left over. The full stop right after the last task in
    // the expected text rules out an "and more" part.
    EXPECT_NE(data_block(c).find("Overdue tasks (2): Report (yesterday); Slides (2 days ago)."),
              std::string::npos)
        << data_block(c);
}

}  // namespace
