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
double plan_at(double hour, int days = 0) {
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

store::Activity planned_task(std::string id, double start, double end, Block block = {}) {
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
    const double now = plan_at(8);
    const SchedulerConfig no_horizon{15, 9, 17, 5, 100, 0};
    const SchedulerConfig none_allowed{15, 9, 17, 5, 0, 14};
    const store::Activity kept =
        planned_task("kept", plan_at(10), plan_at(10) + 30 * kMinute, {.assigned = true});
    const store::Activity later = planned_task("later", plan_at(12), plan_at(12) + 30 * kMinute);
    const Case cases[] = {
        {"first fit from the start of working hours",
         {later},
         now,
         {{"later", plan_at(9), plan_at(9) + 30 * kMinute}}},
        {"no horizon", {later}, now, {}, no_horizon},
        {"no assignments allowed", {later}, now, {}, none_allowed},
        {"never candidates",
         {planned_task("someday", plan_at(1), plan_at(2),
                       {.timeframe = "someday", .due = "2025-03-20T10:00:00Z"}),
          planned_task("plain", plan_at(1), plan_at(2), {.type = std::nullopt}),
          planned_task("date only", plan_at(1), plan_at(2),
                       {.type = "scheduled", .due = "2025-03-20"}),
          with(planned_task("event", plan_at(1), plan_at(2)), [](auto& a) { a.type = "event"; }),
          with(planned_task("reminder", plan_at(1), plan_at(2)),
               [](auto& a) { a.type = "reminder"; }),
          with(planned_task("done", plan_at(1), plan_at(2)),
               [](auto& a) { a.status = "completed"; })},
         now,
         {}},
        {"a due date alone makes a task schedulable",
         {planned_task("due", plan_at(1), plan_at(1) + 30 * kMinute,
                       {.type = std::nullopt, .due = "2025-03-20T10:00:00Z"})},
         now,
         {{"due", plan_at(9), plan_at(9) + 30 * kMinute}}},
        {"a kept slot blocks the others",
         {kept, planned_task("other", plan_at(11), plan_at(11) + 60 * kMinute)},
         now,
         {{"other", plan_at(10) + 35 * kMinute, plan_at(11) + 35 * kMinute}}},
        {"an event over a kept slot moves it",
         {event("meeting", plan_at(10), plan_at(10) + 30 * kMinute), kept},
         now,
         {{"kept", plan_at(9), plan_at(9) + 30 * kMinute}}},
        {"an assigned slot that ended is placed again",
         {planned_task("stale", plan_at(9, -1), plan_at(9, -1) + 30 * kMinute, {.assigned = true})},
         now,
         {{"stale", plan_at(9), plan_at(9) + 30 * kMinute}}},
        {"an overrun task goes before a high-priority one",
         {with(planned_task("urgent", plan_at(1), plan_at(1) + 30 * kMinute),
               [](auto& a) {
                   a.priority = "high";
                   a.mode = "active";
               }),
          with(planned_task("overrun", plan_at(7), plan_at(7) + 30 * kMinute, {.assigned = true}),
               [](auto& a) { a.status = "working"; })},
         now,
         {{"overrun", plan_at(9), plan_at(9) + 30 * kMinute},
          {"urgent", plan_at(9) + 35 * kMinute, plan_at(10) + 5 * kMinute}}},
        {"a working task neither kept nor overrun is left alone",
         {with(planned_task("working", plan_at(20), plan_at(21), {.assigned = true}),
               [](auto& a) { a.status = "working"; })},
         now,
         {}},
        {"mode, priority and due date order the rest",
         {with(planned_task("upcoming", plan_at(1), plan_at(1) + 30 * kMinute),
               [](auto& a) { a.mode = "upcoming"; }),
          with(planned_task("low", plan_at(2), plan_at(2) + 30 * kMinute),
               [](auto& a) { a.priority = "low"; }),
          planned_task("no due", plan_at(3), plan_at(3) + 30 * kMinute),
          planned_task("due", plan_at(4), plan_at(4) + 30 * kMinute,
                       {.due = "2025-03-20T10:00:00Z"}),
          with(planned_task("active", plan_at(5), plan_at(5) + 30 * kMinute),
               [](auto& a) { a.mode = "active"; })},
         now,
         {{"active", plan_at(9), plan_at(9) + 30 * kMinute},
          {"due", plan_at(9) + 35 * kMinute, plan_at(10) + 5 * kMinute},
          {"no due", plan_at(10) + 10 * kMinute, plan_at(10) + 40 * kMinute},
          {"low", plan_at(10) + 45 * kMinute, plan_at(11) + 15 * kMinute},
          {"upcoming", plan_at(11) + 20 * kMinute, plan_at(11) + 50 * kMinute}}},
        {"task lengths",
         {planned_task("3 hours", plan_at(1), plan_at(4)),
          with(planned_task("duration 5", plan_at(4), plan_at(5)), [](auto& a) { a.duration = 5; }),
          planned_task("10 hours", plan_at(5), plan_at(15)),
          planned_task("30 seconds", plan_at(6), plan_at(6) + 30)},
         now,
         {{"3 hours", plan_at(9), plan_at(12)},
          {"duration 5", plan_at(12) + 5 * kMinute, plan_at(12) + 20 * kMinute},
          {"10 hours", plan_at(12) + 25 * kMinute, plan_at(12) + 55 * kMinute},
          {"30 seconds", plan_at(13), plan_at(13) + 30 * kMinute}}},
        {"the rhythm takes a long task, not a short one",
         {planned_task("short", plan_at(1), plan_at(1) + 30 * kMinute),
          planned_task("long", plan_at(2), plan_at(3)),
          planned_task("rest", plan_at(3), plan_at(3) + 260 * kMinute)},
         now,
         {{"short", plan_at(9), plan_at(9) + 30 * kMinute},
          {"long", plan_at(14), plan_at(15)},
          {"rest", plan_at(9) + 35 * kMinute, plan_at(13) + 55 * kMinute}},
         {},
         {true, 14, 17}},
        {"a gap shorter than the minimum is not kept before a task",
         {with(planned_task("long", plan_at(1), plan_at(2)), [](auto& a) { a.priority = "high"; }),
          with(planned_task("quarter", plan_at(2), plan_at(3)), [](auto& a) { a.duration = 15; })},
         plan_at(9) + 50 * kMinute,
         {{"long", plan_at(10), plan_at(11)},
          {"quarter", plan_at(11) + 5 * kMinute, plan_at(11) + 20 * kMinute}},
         {},
         {true, 10, 13}},
        {"a stored span over eight hours counts as 30 minutes",
         {planned_task("long span", plan_at(1), plan_at(1) + 8 * 3600 + 60),
          planned_task("small", plan_at(2), plan_at(2) + 30 * kMinute)},
         now,
         {{"long span", plan_at(9), plan_at(9) + 30 * kMinute},
          {"small", plan_at(9) + 35 * kMinute, plan_at(10) + 5 * kMinute}}},
        {"a task longer than any working day is skipped",
         {with(planned_task("huge", plan_at(1), plan_at(2)), [](auto& a) { a.duration = 9 * 60; }),
          planned_task("small", plan_at(2), plan_at(2) + 30 * kMinute)},
         now,
         {{"small", plan_at(9), plan_at(9) + 30 * kMinute}}},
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
        {"active", plan_at(9) + 5 * kMinute, plan_at(9) + 35 * kMinute, 0,
         "Active task, scheduled 09:05\u201309:35"},
        {"upcoming", plan_at(9), plan_at(10), 3600, "Upcoming task, scheduled 10:00\u201311:00"},
        {"background", plan_at(14), plan_at(15), 0, "Scheduled 14:00\u201315:00"},
        {"background", plan_at(23), plan_at(24), 0, "Scheduled 23:00\u201300:00"},
        {"focus", plan_at(1), plan_at(2), -7200, "Scheduled 23:00\u201300:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assignment_reason(c.mode, c.start, c.end, c.offset), c.expected);
    }
    // The planner's reasons use the same text.
    const auto got = plan_assignments(std::vector{planned_task("t", plan_at(1), plan_at(2))}, 0, {},
                                      {}, {true, 14, 17}, plan_at(8));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].reason, "Scheduled 14:00\u201315:00");
}

TEST(SchedulerPlanner, GroupsSimilarTitles) {
    auto named = [](store::Activity t, std::string title) {
        t.title = std::move(title);
        return t;
    };
    const auto report = named(planned_task("a", plan_at(1), plan_at(2)), "budget report");
    const auto lunch = named(planned_task("b", plan_at(2), plan_at(3)), "lunch");
    const auto report2 = named(planned_task("c", plan_at(3), plan_at(4)), "report budget");
    const auto unknown = named(planned_task("d", plan_at(4), plan_at(5)), "unknown");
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
        plan_assignments(std::vector{report, lunch, report2}, 0, {}, grouping, {}, plan_at(8));
    expect_placed(got,
                  {{"a", plan_at(9), plan_at(10)},
                   {"c", plan_at(10) + 5 * kMinute, plan_at(11) + 5 * kMinute},
                   {"b", plan_at(11) + 10 * kMinute, plan_at(12) + 10 * kMinute}},
                  "planner grouping");
}

TEST(SchedulerPass, PlansStartsAndMoves) {
    const double now = plan_at(8);
    auto due = planned_task("due", now - 10 * kMinute, now + 20 * kMinute, {.assigned = true});
    due.updated_at = 11;
    auto in_place =
        planned_task("in place", plan_at(9), plan_at(9) + 30 * kMinute, {.assigned = true});
    auto all_day = planned_task("all day", plan_at(9), plan_at(9) + 30 * kMinute);
    all_day.is_all_day = true;
    all_day.updated_at = 12;
    auto moved = planned_task("moved", plan_at(10), plan_at(10) + 30 * kMinute,
                              {.due = "2025-03-20T10:00:00Z"});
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
    EXPECT_EQ(plan.changes[1].slot,
              (Interval{plan_at(8) + 25 * kMinute, plan_at(8) + 55 * kMinute}));
    EXPECT_EQ(plan.changes[2].id, "all day");
    EXPECT_EQ(plan.changes[2].listed_updated_at, 12);
    EXPECT_EQ(plan.changes[2].slot,
              (Interval{plan_at(9) + 35 * kMinute, plan_at(10) + 5 * kMinute}));
    EXPECT_EQ(plan.placed, (std::vector<std::string>{"moved", "all day"}));
}

TEST(SchedulerPass, Texts) {
    EXPECT_EQ(history_time_text(plan_at(9)), "2025-03-14T09:00:00.000Z");
    EXPECT_EQ(history_time_text(plan_at(9) + 0.0006), "2025-03-14T09:00:00.001Z");
    EXPECT_EQ(history_time_text(1e20), "100000000000000000000");
    EXPECT_EQ(history_time_text(std::nan("")), "NaN");
    EXPECT_EQ(scheduler_run_detail(1), "Scheduled 1 task around your calendar");
    EXPECT_EQ(scheduler_run_detail(3), "Scheduled 3 tasks around your calendar");
}

}  // namespace
}  // namespace corvanta_core::planning
