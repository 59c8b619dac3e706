#pragma once

// The auto-scheduler's decisions, without storage: which tasks keep their assigned slots, which
// are placed again and where (first fit in the free working time, longer tasks into the
// productivity peak, similar titles next to each other), and what one scheduler pass changes
// (tasks whose slot has begun start, placed tasks move). Local time is epoch seconds plus one
// fixed UTC offset. Pure: "now" is passed in and the title embedder is a callback.

#include "planning/free_slots.hpp"
#include "store/activity/activity.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::planning {

// Titles at least this similar (cosine) are grouped.
inline constexpr float kSimilarityThreshold = 0.55f;
// Tasks placed again sooner than this (seconds) count as staying where they are.
inline constexpr double kSlotTolerance = 0.5;

struct Assignment {
    std::string activity_id;
    double start_time = 0;
    double end_time = 0;
    // Shown to the user, e.g. "Active task, scheduled 09:00–09:30".
    std::string reason;

    friend bool operator==(const Assignment&, const Assignment&) = default;
};

// The peak hours as the planner uses them: only a window that does not wrap past midnight.
struct RhythmWindow {
    bool usable = false;
    std::uint32_t peak_start_hour = 0;
    std::uint32_t peak_end_hour = 0;
};

[[nodiscard]] RhythmWindow rhythm_window(const std::optional<ProductivityRhythm>& rhythm);

// A title's vector, or none when there is no embedder or it fails.
using TitleEmbedder = std::function<std::optional<std::vector<float>>(std::string_view title)>;

// The vectors of many titles at once, one per title in order (none where it fails).
using TitleBatchEmbedder = std::function<std::vector<std::optional<std::vector<float>>>(
    std::span<const std::string_view> titles)>;

struct GroupingContext {
    // Empty: nothing is grouped.
    TitleEmbedder embed;
    float threshold = kSimilarityThreshold;
    // When set, used in place of `embed` for all the titles of a grouping at once.
    TitleBatchEmbedder embed_all;
};

// Dot product over the product of the norms, in floats; 0 when a norm is 0 or the lengths differ.
[[nodiscard]] float cosine_similarity(std::span<const float> a, std::span<const float> b);

// Pulls tasks with similar titles (at least the threshold, compared with each group's first
// title) forward to just after the first of them; groups keep the order of their first members.
// Titles that cannot be embedded stay on their own.
[[nodiscard]] std::vector<const store::Activity*> group_by_similarity(
    std::vector<const store::Activity*> tasks, const GroupingContext& grouping);

// "Active task, scheduled HH:MM–HH:MM", "Upcoming task, scheduled ..." or "Scheduled ...", in
// local clock time.
[[nodiscard]] std::string assignment_reason(std::string_view mode, double start, double end,
                                            std::int32_t utc_offset_seconds);

// Where the tasks of `activities` (in the store's order: start time, then id) go, in placement
// order: at most `max_assignments`, within `horizon_days` of `now`.
[[nodiscard]] std::vector<Assignment> plan_assignments(std::span<const store::Activity> activities,
                                                       std::int32_t utc_offset_seconds,
                                                       const SchedulerConfig& config,
                                                       const GroupingContext& grouping,
                                                       const RhythmWindow& rhythm, double now);

// ---- one scheduler pass --------------------------------------------------------------------

// What a pass does to one activity.
struct PlannedChange {
    std::string id;
    // The `updated_at` the pass listed: the write goes ahead only while the row still has it.
    double listed_updated_at = 0;
    // "ready" becomes "working" (its assigned slot has begun).
    bool start_working = false;
    // New times; the row also loses its all-day flag and its block marks the slot assigned.
    std::optional<Interval> slot;

    friend bool operator==(const PlannedChange&, const PlannedChange&) = default;
};

struct SchedulerPassPlan {
    // At most one per id: started tasks in list order, then placed tasks as they are placed.
    std::vector<PlannedChange> changes;
    // The ids of the placed tasks, in placement order.
    std::vector<std::string> placed;
};

// The changes of one pass over every listed activity (store order): due tasks start, then the
// planner runs over the result with the rhythm of the listed completions, and placements that
// differ from the stored slot (beyond half a second, or not yet an assigned timed slot) move.
[[nodiscard]] SchedulerPassPlan plan_scheduler_pass(std::vector<store::Activity> listed,
                                                    std::int32_t utc_offset_seconds,
                                                    const SchedulerConfig& config,
                                                    const GroupingContext& grouping, double now);

// A time in a history row: whole milliseconds, "2025-03-14T09:30:00.000Z"; outside the calendar
// the number's plain decimal text.
[[nodiscard]] std::string history_time_text(double seconds);

// "Scheduled 1 task around your calendar", "Scheduled 3 tasks around your calendar".
[[nodiscard]] std::string scheduler_run_detail(std::size_t placed);

}  // namespace corvanta_core::planning
