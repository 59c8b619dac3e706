#pragma once

// Free working time and the productivity rhythm, computed from activities already read:
// obstacles (timed events), the free gaps inside working hours between now and a horizon, the
// first gap that fits a duration, and the three local hours in which the user most often
// finishes tasks. Local time is epoch seconds plus one fixed UTC offset, so every local day
// has 86,400 s. Pure: "now" is passed in.

#include "corvanta/free_time.hpp"
#include "corvanta/scheduler.hpp"
#include "store/activity/activity.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvanta_core::planning {

// The planner's knobs (public: the application starts the scheduler with them).
using corvanta_core::SchedulerConfig;

// Epoch seconds, UTC.
struct Interval {
    double start = 0;
    double end = 0;

    friend bool operator==(const Interval&, const Interval&) = default;
};

// The records the application sees.
using corvanta_core::ProductivityRhythm;
using corvanta_core::SlotSuggestion;

inline constexpr std::int64_t kRhythmLookbackSeconds = 7'776'000;  // 90 days
inline constexpr std::uint32_t kRhythmWindowHours = 3;
inline constexpr std::uint32_t kRhythmMinSamples = 12;
inline constexpr double kRhythmMinShare = 0.3;

// Timed events that are not deleted, completed or cancelled, end after `now` and after they
// start, and start before `horizon_end`; sorted by start (stable), not merged. Tasks and
// reminders never block.
[[nodiscard]] std::vector<Interval> collect_obstacles(std::span<const store::Activity> activities,
                                                      std::optional<std::string_view> ignore_id,
                                                      double now, double horizon_end);

// The gaps of at least `minimum_slot_minutes` inside each local day's working hours from `now`
// to `horizon_end`, keeping `buffer_minutes` clear around every obstacle; chronological.
// `obstacles` must be sorted by start.
[[nodiscard]] std::vector<Interval> free_slots(std::span<const Interval> obstacles,
                                               std::int32_t utc_offset_seconds,
                                               const SchedulerConfig& config, double now,
                                               double horizon_end);

// The first whole free gap, over the default configuration's horizon from `now` (whole
// seconds), at least `duration_minutes` long; a duration of zero or less takes the first gap.
[[nodiscard]] std::optional<SlotSuggestion> first_free_slot(
    std::span<const store::Activity> activities, std::int64_t duration_minutes,
    std::optional<std::string_view> ignore_id, std::int32_t utc_offset_seconds, double now);

// The rhythm of a set of completion times: the 3-hour local window holding the most of them
// (lowest start hour on ties), when there are at least 12 and the window holds at least 30 %.
[[nodiscard]] std::optional<ProductivityRhythm> rhythm_of_completions(
    std::span<const double> completion_times, std::int32_t utc_offset_seconds);

// The rhythm of completed tasks and reminders, their `updated_at` standing in for the
// completion time, over the 90 days up to `now`.
[[nodiscard]] std::optional<ProductivityRhythm> compute_productivity_rhythm(
    std::span<const store::Activity> activities, std::int32_t utc_offset_seconds, double now);

}  // namespace corvanta_core::planning
