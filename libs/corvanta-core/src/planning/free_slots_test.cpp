/*
 * Checks, at a fixed offset of UTC+1, how working hours and busy activities become free intervals,
 * and how completion times become a three-hour productivity window. Activities pass through
 * collect_obstacles and then free_slots, or through first_free_slot in one call;
 * compute_productivity_rhythm takes the activities directly. slot_at builds the wall times for
 * both inputs and expectations, so the two sides share one clock.
 */
#include "planning/free_slots.hpp"

#include "planning/activity_testutil.hpp"
#include "planning/calendar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::planning {
namespace {

constexpr std::int32_t kOffset = 3600;  // UTC+1

// Epoch seconds of a wall time at UTC+1 on 11 June 2025 plus `days`.
double slot_at(double hour, int days = 0) {
    // civil_day gives a day number, so the sum is a local wall time, and subtracting the offset
    // turns it into UTC: slot_at(9) lies 9 * 3600 - 3600 = 28800 seconds into the UTC day. A
    // negative `days` steps back, as the rhythm test does.
    return static_cast<double>((*detail::civil_day(2025, 6, 11) + days) * 86400) + hour * 3600 -
           kOffset;
}

using testutil::event;

store::Activity completed_task(double updated_at) {
    store::Activity a;
    a.type = "task";
    a.status = "completed";
    a.updated_at = updated_at;
    return a;
}

TEST(FreeSlots, WorkingWindowFollowsTheOffset) {
    const SchedulerConfig config;
    // 09:00-17:00 at UTC+1 is 08:00-16:00 UTC.
    const auto slots = free_slots({}, kOffset, config, slot_at(0), slot_at(24) - 1);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].start, slot_at(9));
    // slot_at applies kOffset itself, so this remainder within the UTC day pins the start to 08:00
    // without relying on the helper.
    EXPECT_EQ(std::fmod(slots[0].start, 86400.0), 8 * 3600.0);
    EXPECT_EQ(slots[0].end, slot_at(17));
    // Start hour at or after the end hour: no windows.
    SchedulerConfig inverted;
    inverted.working_hours_start = 17;
    inverted.working_hours_end = 9;
    EXPECT_TRUE(free_slots({}, kOffset, inverted, slot_at(0), slot_at(0, 3)).empty());
}

TEST(FreeSlots, GapsAroundEvents) {
    const SchedulerConfig config;
    struct Case {
        std::string name;
        std::vector<store::Activity> activities;
        double now;
        std::vector<Interval> expected;
    };
    // Three activities that cover the whole working day, each with one property that keeps it from
    // blocking: all-day, cancelled, or not an event.
    store::Activity all_day = event("all-day", slot_at(9), slot_at(17));
    all_day.is_all_day = true;
    store::Activity cancelled = event("cancelled", slot_at(9), slot_at(17));
    cancelled.status = "cancelled";
    store::Activity task = event("task", slot_at(9), slot_at(17));
    task.type = "task";
    // Free time keeps five minutes away from an event: 10:00-11:00 leaves 09:00-09:55 and
    // 11:05-17:00. Events ending at 10:20 and starting at 10:30 leave 10:25-10:25, which is
    // dropped. That pair is listed out of order, so the result must not depend on input order. At
    // 16:55 the five minutes left before 17:00 give no slot.
    const Case cases[] = {
        {"one event",
         {event("a", slot_at(10), slot_at(11))},
         slot_at(8),
         {{slot_at(9), slot_at(9) + 55 * 60},
          {slot_at(11) + 5 * 60, slot_at(17)},
          {slot_at(9, 1), slot_at(17, 1)}}},
        {"an empty gap between close events",
         {event("b", slot_at(10.5), slot_at(11)), event("a", slot_at(10), slot_at(10) + 20 * 60)},
         slot_at(8),
         {{slot_at(9), slot_at(10) - 5 * 60},
          {slot_at(11) + 5 * 60, slot_at(17)},
          {slot_at(9, 1), slot_at(17, 1)}}},
        {"nothing that does not block",
         {all_day, cancelled, task, event("past", slot_at(6), slot_at(7))},
         slot_at(8),
         {{slot_at(9), slot_at(17)}, {slot_at(9, 1), slot_at(17, 1)}}},
        {"end of the day too short", {}, slot_at(16) + 55 * 60, {{slot_at(9, 1), slot_at(17, 1)}}},
        {"event running past the working day",
         {event("late", slot_at(16), slot_at(19))},
         slot_at(8),
         {{slot_at(9), slot_at(16) - 5 * 60}, {slot_at(9, 1), slot_at(17, 1)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 23:00 on the second day: two working days fall inside, and an untouched 12 June closes
        // the expected list of each case.
        const double horizon = slot_at(23, 1);
        const auto obstacles = collect_obstacles(c.activities, std::nullopt, c.now, horizon);
        EXPECT_EQ(free_slots(obstacles, kOffset, config, c.now, horizon), c.expected);
    }
}

TEST(FreeSlots, FirstSlotThatFits) {
    // Free: 09:00-10:00 (60 min, with the buffer 09:00-09:55), then 11:05-17:00.
    const std::vector<store::Activity> activities = {
        event("a", slot_at(9) + 55 * 60 + 5 * 60, slot_at(11)),
        event("mine", slot_at(13), slot_at(14))};
    const double now = slot_at(9);
    // 90 minutes do not fit into the 55 before the first event. The answer is the whole free
    // interval, not its first 90 minutes.
    EXPECT_EQ(first_free_slot(activities, 90, "mine", kOffset, now),
              (SlotSuggestion{slot_at(11) + 5 * 60, slot_at(17)}));
    EXPECT_EQ(first_free_slot(activities, 0, "mine", kOffset, now),
              (SlotSuggestion{slot_at(9), slot_at(9) + 55 * 60}));
    // Without ignoring its own event the afternoon is split.
    EXPECT_EQ(first_free_slot(activities, 90, std::nullopt, kOffset, now),
              (SlotSuggestion{slot_at(11) + 5 * 60, slot_at(13) - 5 * 60}));
    // Longer than any working day: nothing within the horizon.
    EXPECT_EQ(first_free_slot(activities, 9 * 60, std::nullopt, kOffset, now), std::nullopt);
}

TEST(ProductivityRhythm, WindowOfMostCompletions) {
    const double now = slot_at(23, 0);
    // Entry i lands i % 30 days before 11 June, so the completions share an hour but not a day and
    // stay well inside the lookback.
    auto tasks_at = [](std::vector<double> hours) {
        std::vector<store::Activity> out;
        for (std::size_t i = 0; i < hours.size(); ++i) {
            out.push_back(completed_task(slot_at(hours[i], -static_cast<int>(i % 30))));
        }
        return out;
    };
    // Eleven completions give no result while twelve in the same hour do: the sample size alone
    // makes the difference.
    EXPECT_EQ(compute_productivity_rhythm(tasks_at(std::vector<double>(11, 10.5)), kOffset, now),
              std::nullopt);
    // Twelve at 10:xx: hours 8, 9 and 10 sum to 12, and 8 is the lowest such start.
    EXPECT_EQ(compute_productivity_rhythm(tasks_at(std::vector<double>(12, 10.5)), kOffset, now),
              (ProductivityRhythm{8, 11, 12, 1.0}));
    // Late evening: the window wraps past midnight.
    EXPECT_EQ(compute_productivity_rhythm(tasks_at(std::vector<double>(12, 22.5)), kOffset, now),
              (ProductivityRhythm{20, 23, 12, 1.0}));
    // 24 completions, one per hour: a three-hour window holds 3 of 24, too flat to name a peak.
    std::vector<double> spread;
    for (int h = 0; h < 24; ++h) {
        spread.push_back(h + 0.5);
    }
    EXPECT_EQ(compute_productivity_rhythm(tasks_at(spread), kOffset, now), std::nullopt);
    // Hours 22, 23 and 0 hold 9 of the 12 completions. The end hour is exclusive and wraps: (22 +
    // 3) % 24 = 1.
    std::vector<double> late = {22.5, 22.5, 22.5, 23.5, 23.5, 23.5, 0.5, 0.5, 0.5, 5.5, 12.5, 17.5};
    EXPECT_EQ(compute_productivity_rhythm(tasks_at(late), kOffset, now)->peak_end_hour, 1u);
    // Completions in the future or older than 90 days do not count; open tasks neither.
    auto ignored = tasks_at(std::vector<double>(11, 10.5));
    ignored.push_back(completed_task(now + 60));
    ignored.push_back(completed_task(now - kRhythmLookbackSeconds - 1));
    store::Activity open = completed_task(slot_at(10.5));
    open.status = "ready";
    ignored.push_back(open);
    store::Activity event_done = completed_task(slot_at(10.5));
    event_done.type = "event";
    ignored.push_back(event_done);
    EXPECT_EQ(compute_productivity_rhythm(ignored, kOffset, now), std::nullopt);
}

}  // namespace
}  // namespace corvanta_core::planning
