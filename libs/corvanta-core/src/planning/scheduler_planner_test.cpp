#include "planning/scheduler_planner.hpp"

#include "planning/activity_testutil.hpp"
#include "planning/calendar.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <map>
#include <string>
#include <vector>

namespace corvanta_core::planning {
namespace {

// Epoch seconds of a UTC wall time on Friday 14 March 2025 plus `days`.
double at(double hour, int days = 0) {
    return static_cast<double>((*detail::civil_day(2025, 3, 14) + days) * 86400) + hour * 3600;
}

constexpr double kMinute = 60;

struct Block {
    std::optional<std::string> type = "auto-scheduled";
    std::optional<std::string> timeframe;
    std::optional<std::string> due;
    bool assigned = false;
};

std::string with_block(const Block& b, const std::optional<std::string>& text = std::nullopt) {
    return *store::encode_metadata_block(
        text, store::SchedulingMetadata{b.type, b.timeframe, b.due, b.assigned});
}

store::Activity task(std::string id, double start, double end, Block block = {}) {
    store::Activity a;
    a.id = std::move(id);
    a.type = "task";
    a.status = "ready";
    a.mode = "background";
    a.priority = "normal";
    a.start_time = start;
    a.end_time = end;
    a.description = with_block(block);
    return a;
}

using testutil::event;

store::Activity with(store::Activity a, auto&& change) {
    change(a);
    return a;
}

struct Placed {
    std::string id;
    double start;
    double end;
};

std::vector<Placed> placements(const std::vector<Assignment>& assignments) {
    std::vector<Placed> out;
    for (const auto& a : assignments) {
        out.push_back({a.activity_id, a.start_time, a.end_time});
    }
    return out;
}

void expect_placed(const std::vector<Assignment>& got, const std::vector<Placed>& want,
                   const std::string& name) {
    const auto placed = placements(got);
    ASSERT_EQ(placed.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(placed[i].id, want[i].id) << name << " #" << i;
        EXPECT_EQ(placed[i].start, want[i].start) << name << " #" << i;
        EXPECT_EQ(placed[i].end, want[i].end) << name << " #" << i;
    }
}

// A stand-in embedder: each known title maps to a fixed vector.
GroupingContext fake_grouping(std::map<std::string, std::vector<float>> vectors) {
    return {[vectors =
                 std::move(vectors)](std::string_view title) -> std::optional<std::vector<float>> {
                const auto found = vectors.find(std::string(title));
                if (found == vectors.end()) {
                    return std::nullopt;
                }
                return found->second;
            },
            kSimilarityThreshold};
}

TEST(SchedulerPlanner, Placement) {
    struct Case {
        std::string name;
        std::vector<store::Activity> activities;
        double now;
        std::vector<Placed> expected;
        SchedulerConfig config = {};
        RhythmWindow rhythm = {};
    };
    const double now = at(8);
    const SchedulerConfig no_horizon{15, 9, 17, 5, 100, 0};
    const SchedulerConfig none_allowed{15, 9, 17, 5, 0, 14};
    const store::Activity kept = task("kept", at(10), at(10) + 30 * kMinute, {.assigned = true});
    const store::Activity later = task("later", at(12), at(12) + 30 * kMinute);
    const Case cases[] = {
        {"first fit from the start of working hours",
         {later},
         now,
         {{"later", at(9), at(9) + 30 * kMinute}}},
        {"no horizon", {later}, now, {}, no_horizon},
        {"no assignments allowed", {later}, now, {}, none_allowed},
        {"never candidates",
         {task("someday", at(1), at(2), {.timeframe = "someday", .due = "2025-03-20T10:00:00Z"}),
          task("plain", at(1), at(2), {.type = std::nullopt}),
          task("date only", at(1), at(2), {.type = "scheduled", .due = "2025-03-20"}),
          with(task("event", at(1), at(2)), [](auto& a) { a.type = "event"; }),
          with(task("reminder", at(1), at(2)), [](auto& a) { a.type = "reminder"; }),
          with(task("done", at(1), at(2)), [](auto& a) { a.status = "completed"; })},
         now,
         {}},
        {"a due date alone makes a task schedulable",
         {task("due", at(1), at(1) + 30 * kMinute,
               {.type = std::nullopt, .due = "2025-03-20T10:00:00Z"})},
         now,
         {{"due", at(9), at(9) + 30 * kMinute}}},
        {"a kept slot blocks the others",
         {kept, task("other", at(11), at(11) + 60 * kMinute)},
         now,
         {{"other", at(10) + 35 * kMinute, at(11) + 35 * kMinute}}},
        {"an event over a kept slot moves it",
         {event("meeting", at(10), at(10) + 30 * kMinute), kept},
         now,
         {{"kept", at(9), at(9) + 30 * kMinute}}},
        {"an assigned slot that ended is placed again",
         {task("stale", at(9, -1), at(9, -1) + 30 * kMinute, {.assigned = true})},
         now,
         {{"stale", at(9), at(9) + 30 * kMinute}}},
        {"an overrun task goes before a high-priority one",
         {with(task("urgent", at(1), at(1) + 30 * kMinute),
               [](auto& a) {
                   a.priority = "high";
                   a.mode = "active";
               }),
          with(task("overrun", at(7), at(7) + 30 * kMinute, {.assigned = true}),
               [](auto& a) { a.status = "working"; })},
         now,
         {{"overrun", at(9), at(9) + 30 * kMinute},
          {"urgent", at(9) + 35 * kMinute, at(10) + 5 * kMinute}}},
        {"a working task neither kept nor overrun is left alone",
         {with(task("working", at(20), at(21), {.assigned = true}),
               [](auto& a) { a.status = "working"; })},
         now,
         {}},
        {"mode, priority and due date order the rest",
         {with(task("upcoming", at(1), at(1) + 30 * kMinute), [](auto& a) { a.mode = "upcoming"; }),
          with(task("low", at(2), at(2) + 30 * kMinute), [](auto& a) { a.priority = "low"; }),
          task("no due", at(3), at(3) + 30 * kMinute),
          task("due", at(4), at(4) + 30 * kMinute, {.due = "2025-03-20T10:00:00Z"}),
          with(task("active", at(5), at(5) + 30 * kMinute), [](auto& a) { a.mode = "active"; })},
         now,
         {{"active", at(9), at(9) + 30 * kMinute},
          {"due", at(9) + 35 * kMinute, at(10) + 5 * kMinute},
          {"no due", at(10) + 10 * kMinute, at(10) + 40 * kMinute},
          {"low", at(10) + 45 * kMinute, at(11) + 15 * kMinute},
          {"upcoming", at(11) + 20 * kMinute, at(11) + 50 * kMinute}}},
        {"task lengths",
         {task("3 hours", at(1), at(4)),
          with(task("duration 5", at(4), at(5)), [](auto& a) { a.duration = 5; }),
          task("10 hours", at(5), at(15)), task("30 seconds", at(6), at(6) + 30)},
         now,
         {{"3 hours", at(9), at(12)},
          {"duration 5", at(12) + 5 * kMinute, at(12) + 20 * kMinute},
          {"10 hours", at(12) + 25 * kMinute, at(12) + 55 * kMinute},
          {"30 seconds", at(13), at(13) + 30 * kMinute}}},
        {"the rhythm takes a long task, not a short one",
         {task("short", at(1), at(1) + 30 * kMinute), task("long", at(2), at(3)),
          task("rest", at(3), at(3) + 260 * kMinute)},
         now,
         {{"short", at(9), at(9) + 30 * kMinute},
          {"long", at(14), at(15)},
          {"rest", at(9) + 35 * kMinute, at(13) + 55 * kMinute}},
         {},
         {true, 14, 17}},
        {"a gap shorter than the minimum is not kept before a task",
         {with(task("long", at(1), at(2)), [](auto& a) { a.priority = "high"; }),
          with(task("quarter", at(2), at(3)), [](auto& a) { a.duration = 15; })},
         at(9) + 50 * kMinute,
         {{"long", at(10), at(11)}, {"quarter", at(11) + 5 * kMinute, at(11) + 20 * kMinute}},
         {},
         {true, 10, 13}},
        {"a stored span over eight hours counts as 30 minutes",
         {task("long span", at(1), at(1) + 8 * 3600 + 60),
          task("small", at(2), at(2) + 30 * kMinute)},
         now,
         {{"long span", at(9), at(9) + 30 * kMinute},
          {"small", at(9) + 35 * kMinute, at(10) + 5 * kMinute}}},
        {"a task longer than any working day is skipped",
         {with(task("huge", at(1), at(2)), [](auto& a) { a.duration = 9 * 60; }),
          task("small", at(2), at(2) + 30 * kMinute)},
         now,
         {{"small", at(9), at(9) + 30 * kMinute}}},
    };
    for (const Case& c : cases) {
        const auto got = plan_assignments(c.activities, 0, c.config, {}, c.rhythm, c.now);
        expect_placed(got, c.expected, c.name);
    }
}

TEST(SchedulerPlanner, ReasonTexts) {
    struct Case {
        std::string mode;
        double start;
        double end;
        std::int32_t offset;
        std::string expected;
    };
    const Case cases[] = {
        {"active", at(9) + 5 * kMinute, at(9) + 35 * kMinute, 0,
         "Active task, scheduled 09:05\u201309:35"},
        {"upcoming", at(9), at(10), 3600, "Upcoming task, scheduled 10:00\u201311:00"},
        {"background", at(14), at(15), 0, "Scheduled 14:00\u201315:00"},
        {"background", at(23), at(24), 0, "Scheduled 23:00\u201300:00"},
        {"focus", at(1), at(2), -7200, "Scheduled 23:00\u201300:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assignment_reason(c.mode, c.start, c.end, c.offset), c.expected);
    }
    // The planner's reasons use the same text.
    const auto got =
        plan_assignments(std::vector{task("t", at(1), at(2))}, 0, {}, {}, {true, 14, 17}, at(8));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].reason, "Scheduled 14:00\u201315:00");
}

TEST(SchedulerPlanner, GroupsSimilarTitles) {
    auto named = [](store::Activity t, std::string title) {
        t.title = std::move(title);
        return t;
    };
    const auto report = named(task("a", at(1), at(2)), "budget report");
    const auto lunch = named(task("b", at(2), at(3)), "lunch");
    const auto report2 = named(task("c", at(3), at(4)), "report budget");
    const auto unknown = named(task("d", at(4), at(5)), "unknown");
    const GroupingContext grouping = fake_grouping({
        {"budget report", {1, 0, 0}},
        {"report budget", {0.9f, 0.1f, 0}},
        {"lunch", {0, 1, 0}},
    });
    struct Case {
        std::string name;
        std::vector<const store::Activity*> tasks;
        GroupingContext grouping;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"similar titles stand together", {&report, &lunch, &report2}, grouping, {"a", "c", "b"}},
        {"a title without a vector stays alone",
         {&unknown, &report, &lunch, &report2},
         grouping,
         {"d", "a", "c", "b"}},
        {"no embedder keeps the order", {&report, &lunch, &report2}, {}, {"a", "b", "c"}},
        {"one task", {&lunch}, grouping, {"b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const store::Activity* t : group_by_similarity(c.tasks, c.grouping)) {
            ids.push_back(t->id);
        }
        EXPECT_EQ(ids, c.expected) << c.name;
    }
    // The cosine's edge cases.
    EXPECT_EQ(cosine_similarity(std::vector<float>{0, 0}, std::vector<float>{1, 0}), 0.0f);
    EXPECT_EQ(cosine_similarity(std::vector<float>{1, 0}, std::vector<float>{1, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(cosine_similarity(std::vector<float>{2, 0}, std::vector<float>{3, 0}), 1.0f);
    // Grouping happens in the planner: the similar task moves up past the unrelated one.
    const auto got =
        plan_assignments(std::vector{report, lunch, report2}, 0, {}, grouping, {}, at(8));
    expect_placed(got,
                  {{"a", at(9), at(10)},
                   {"c", at(10) + 5 * kMinute, at(11) + 5 * kMinute},
                   {"b", at(11) + 10 * kMinute, at(12) + 10 * kMinute}},
                  "planner grouping");
}

TEST(SchedulerPass, PlansStartsAndMoves) {
    const double now = at(8);
    auto due = task("due", now - 10 * kMinute, now + 20 * kMinute, {.assigned = true});
    due.updated_at = 11;
    auto in_place = task("in place", at(9), at(9) + 30 * kMinute, {.assigned = true});
    auto all_day = task("all day", at(9), at(9) + 30 * kMinute);
    all_day.is_all_day = true;
    all_day.updated_at = 12;
    auto moved = task("moved", at(10), at(10) + 30 * kMinute, {.due = "2025-03-20T10:00:00Z"});
    moved.updated_at = 13;
    SchedulerConfig config;
    config.working_hours_start = 0;
    config.working_hours_end = 24;
    // Working hours from midnight: the due task keeps its running slot; "in place" keeps 09:00.
    const auto plan = plan_scheduler_pass({due, in_place, all_day, moved}, 0, config, {}, now);
    ASSERT_EQ(plan.changes.size(), 3u);
    EXPECT_EQ(plan.changes[0], (PlannedChange{"due", 11, true, std::nullopt}));
    // The task with a due date goes first.
    EXPECT_EQ(plan.changes[1].id, "moved");
    EXPECT_FALSE(plan.changes[1].start_working);
    EXPECT_EQ(plan.changes[1].listed_updated_at, 13);
    EXPECT_EQ(plan.changes[1].slot, (Interval{at(8) + 25 * kMinute, at(8) + 55 * kMinute}));
    EXPECT_EQ(plan.changes[2].id, "all day");
    EXPECT_EQ(plan.changes[2].listed_updated_at, 12);
    EXPECT_EQ(plan.changes[2].slot, (Interval{at(9) + 35 * kMinute, at(10) + 5 * kMinute}));
    EXPECT_EQ(plan.placed, (std::vector<std::string>{"moved", "all day"}));
}

TEST(SchedulerPass, Texts) {
    EXPECT_EQ(history_time_text(at(9)), "2025-03-14T09:00:00.000Z");
    EXPECT_EQ(history_time_text(at(9) + 0.0006), "2025-03-14T09:00:00.001Z");
    EXPECT_EQ(history_time_text(1e20), "100000000000000000000");
    EXPECT_EQ(history_time_text(std::nan("")), "NaN");
    EXPECT_EQ(scheduler_run_detail(1), "Scheduled 1 task around your calendar");
    EXPECT_EQ(scheduler_run_detail(3), "Scheduled 3 tasks around your calendar");
}

}  // namespace
}  // namespace corvanta_core::planning
