/*
 * Turns activities into blocking intervals, walks the local days to cut those intervals out of
 * working hours, and picks the first gap long enough; separately, it finds the busiest window of
 * completion hours. first_free_slot chains collect_obstacles into free_slots, which depends on the
 * sorted order the former produces. compute_productivity_rhythm selects timestamps and leaves the
 * counting to rhythm_of_completions. Both paths shift UTC seconds by the offset to find local days
 * or hours, and results go back as UTC seconds or local hours.
 */
#include "planning/free_slots.hpp"

#include "base/numeric.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvanta_core::planning {
namespace {

constexpr double kDaySeconds = 86'400;

bool is_finite(double v) {
    return std::isfinite(v);
}

// Floor, not truncation, puts times before the local epoch on the preceding day: -1 s at offset 0
// is day -1.
std::int64_t local_day(double t, std::int32_t offset) {
    return corvanta_base::numeric::saturating_cast<std::int64_t>(
        std::floor((t + offset) / kDaySeconds));
}

}  // namespace

std::vector<Interval> collect_obstacles(std::span<const store::Activity> activities,
                                        std::optional<std::string_view> ignore_id, double now,
                                        double horizon_end) {
    std::vector<Interval> out;
    for (const auto& a : activities) {
        if (a.type != "event" || a.status == "deleted" || a.status == "completed" ||
            a.status == "cancelled" || a.is_all_day) {
            continue;
        }
        // Written as a negated conjunction so that a NaN time fails it and the activity is
        // skipped. An event already under way keeps its original start; free_slots clips it.
        if (!(a.end_time > now && a.end_time > a.start_time && a.start_time < horizon_end)) {
            continue;
        }
        if (ignore_id && a.id == *ignore_id) {
            continue;
        }
        out.push_back({a.start_time, a.end_time});
    }
    std::stable_sort(out.begin(), out.end(), [](const Interval& x, const Interval& y) {
        return corvanta_base::numeric::total_order_less(x.start, y.start);
    });
    return out;
}

std::vector<Interval> free_slots(std::span<const Interval> obstacles,
                                 std::int32_t utc_offset_seconds, const SchedulerConfig& config,
                                 double now, double horizon_end) {
    std::vector<Interval> out;
    if (!is_finite(now) || !is_finite(horizon_end)) {
        return out;
    }
    const double min = static_cast<double>(config.minimum_slot_minutes) * 60;
    const double buf = static_cast<double>(config.buffer_minutes) * 60;
    const std::int64_t first = local_day(now, utc_offset_seconds);
    const std::int64_t last = local_day(horizon_end, utc_offset_seconds);
    // The last day is included even if the horizon falls exactly on its midnight; the ws < we test
    // then drops it.
    for (std::int64_t d = first; d <= last; ++d) {
        // Subtracting the offset turns local midnight back into UTC epoch seconds.
        const double midnight = static_cast<double>(d) * kDaySeconds - utc_offset_seconds;
        const double ws =
            std::max(midnight + static_cast<double>(config.working_hours_start) * 3600, now);
        const double we =
            std::min(midnight + static_cast<double>(config.working_hours_end) * 3600, horizon_end);
        if (!(ws < we)) {
            continue;
        }
        // u is the earliest moment still free today; it only moves forward as obstacles are
        // passed.
        double u = ws;
        for (const Interval& ob : obstacles) {
            // Only skipped, since ends are not sorted and a later obstacle may still reach into
            // the day.
            if (ob.end <= ws) {
                continue;
            }
            // Starts are sorted, so no later obstacle can touch this day either.
            if (ob.start >= we) {
                break;
            }
            const double gap_end = std::max(ob.start, ws) - buf;
            // With a 15-minute buffer and work from 9:00, a 10:00 to 11:00 event yields 9:00 to
            // 9:45 and moves u to 11:15. The first test rejects empty gaps even when the minimum
            // is zero.
            if (u < gap_end && gap_end - u >= min) {
                out.push_back({u, gap_end});
            }
            // The max matters for nested events: after one from 10:00 to 14:00, another from 11:00
            // to 12:00 must not pull u back.
            u = std::max(u, std::min(ob.end, we) + buf);
        }
        if (u < we && we - u >= min) {
            out.push_back({u, we});
        }
    }
    return out;
}

std::optional<SlotSuggestion> first_free_slot(std::span<const store::Activity> activities,
                                              std::int64_t duration_minutes,
                                              std::optional<std::string_view> ignore_id,
                                              std::int32_t utc_offset_seconds, double now) {
    const SchedulerConfig config;
    const double horizon_end = now + static_cast<double>(config.horizon_days) * kDaySeconds;
    // False for a NaN or infinite now, and for one so large that adding the horizon changes
    // nothing.
    if (!(now < horizon_end)) {
        return std::nullopt;
    }
    const auto obstacles = collect_obstacles(activities, ignore_id, now, horizon_end);
    const double wanted = static_cast<double>(duration_minutes) * 60;
    for (const Interval& slot :
         free_slots(obstacles, utc_offset_seconds, config, now, horizon_end)) {
        // The whole gap is returned, not trimmed to the duration. Gaps below the configured
        // minimum never get here, however short the request.
        if (slot.end - slot.start >= wanted) {
            return SlotSuggestion{slot.start, slot.end};
        }
    }
    return std::nullopt;
}

std::optional<ProductivityRhythm> rhythm_of_completions(std::span<const double> completion_times,
                                                        std::int32_t utc_offset_seconds) {
    std::array<std::uint32_t, 24> hist{};
    std::uint32_t n = 0;
    for (double t : completion_times) {
        if (!is_finite(t)) {
            continue;
        }
        double in_day = std::fmod(t + utc_offset_seconds, kDaySeconds);
        // fmod keeps the sign of its dividend, so -3600 becomes 82800, hour 23.
        if (in_day < 0) {
            in_day += kDaySeconds;
        }
        // Adding a day to a tiny negative remainder can round to exactly 86,400; the modulo wraps
        // that hour 24 to 0 and keeps the index in bounds.
        const auto hour = static_cast<std::size_t>(std::floor(in_day / 3600)) % 24;
        ++hist[hour];
        ++n;
    }
    // Non-finite times are not in n, so they do not help reach the minimum.
    if (n < kRhythmMinSamples) {
        return std::nullopt;
    }
    std::uint32_t best_start = 0;
    std::uint32_t best_sum = 0;
    for (std::uint32_t j = 0; j < 24; ++j) {
        std::uint32_t sum = 0;
        for (std::uint32_t k = 0; k < kRhythmWindowHours; ++k) {
            // Windows wrap past midnight: j = 23 sums hours 23, 0 and 1.
            sum += hist[(j + k) % 24];
        }
        // The strict comparison keeps the lowest start hour on a tie.
        if (j == 0 || sum > best_sum) {
            best_start = j;
            best_sum = sum;
        }
    }
    const double share = static_cast<double>(best_sum) / static_cast<double>(n);
    // Of 12 samples, 4 in the best window pass with 0.33, while 3 give 0.25 and no rhythm.
    if (share < kRhythmMinShare) {
        return std::nullopt;
    }
    // The end hour is exclusive and wraps, so a start of 22 ends at 1.
    return ProductivityRhythm{best_start, (best_start + kRhythmWindowHours) % 24, n, share};
}

std::optional<ProductivityRhythm> compute_productivity_rhythm(
    std::span<const store::Activity> activities, std::int32_t utc_offset_seconds, double now) {
    std::vector<double> samples;
    for (const auto& a : activities) {
        // Both ends of the lookback are inclusive, and later timestamps are left out.
        if ((a.type == "task" || a.type == "reminder") && a.status == "completed" &&
            a.updated_at >= now - static_cast<double>(kRhythmLookbackSeconds) &&
            a.updated_at <= now) {
            samples.push_back(a.updated_at);
        }
    }
    return rhythm_of_completions(samples, utc_offset_seconds);
}

}  // namespace corvanta_core::planning
