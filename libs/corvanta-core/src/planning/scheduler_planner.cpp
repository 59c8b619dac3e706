/*
 * Fits tasks into the free time around calendar obstacles and returns the outcome as a plan of
 * changes instead of applying it. A pass first marks ready tasks whose slot has begun as working,
 * then plans on that updated list: slots that still hold become obstacles, and the other
 * candidates are sorted, grouped by similar title and put into the first free slot that fits, or
 * into the peak hours of that day. Placements that barely differ from the stored times are
 * dropped. Times are seconds held as doubles, and local days and hours come from one fixed UTC
 * offset.
 */
#include "planning/scheduler_planner.hpp"

#include "base/numeric.hpp"
#include "base/rfc3339.hpp"
#include "planning/calendar.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

namespace corvanta_core::planning {
namespace {

constexpr double kSchedulerPlannerDaySeconds = 86'400;
// The fixed floor of a task's length, whatever the configured minimum slot.
constexpr std::int64_t kMinTaskMinutes = 15;
// A stored span counts as the task's length when it lies within these bounds (seconds).
constexpr double kMinSpan = 60;
constexpr double kMaxSpan = 28'800;
// Used when a task has neither a positive duration nor a span within the bounds, such as a
// nine-hour span of 32,400 seconds.
constexpr std::int64_t kFallbackMinutes = 30;

// Number of the local day that holds t. Rounding down, not towards zero, puts t = -1 at offset 0
// on day -1. With offset 3,600, t = 82,800 (23:00 UTC on day 0) is already day 1.
std::int64_t scheduler_planner_local_day(double t, std::int32_t offset) {
    return corvanta_base::numeric::saturating_cast<std::int64_t>(
        std::floor((t + offset) / kSchedulerPlannerDaySeconds));
}

// The reverse of scheduler_planner_local_day: the instant a local day starts. Day 1 at offset
// 3,600 gives 82,800.
double midnight(std::int64_t day, std::int32_t offset) {
    return static_cast<double>(day) * kSchedulerPlannerDaySeconds - offset;
}

// What the planner reads from one activity, computed once.
struct Facts {
    // Points into the caller's activities, so a Facts must not outlive them.
    const store::Activity* activity = nullptr;
    bool auto_schedulable = false;
    bool slot_assigned = false;
    bool overrun = false;
    // Stays empty for a missing or unreadable due date, which sorts the task after those with a
    // date.
    std::optional<std::int64_t> due;
};

bool auto_schedulable(const store::Activity& a, const store::SchedulingMetadata& block) {
    if (a.type != "task" || block.timeframe == "someday") {
        return false;
    }
    // A due date that parses is enough by itself, whatever the scheduling type; one that doesn't
    // parse counts as none.
    const bool due_reads = block.dueDate && corvanta_base::rfc3339::parse(*block.dueDate);
    return due_reads || block.schedulingType == "auto-scheduled";
}

Facts facts_of(const store::Activity& a, double now) {
    const auto block = store::parse_metadata_block(a.description);
    Facts f;
    f.activity = &a;
    f.auto_schedulable = auto_schedulable(a, block);
    f.slot_assigned = block.scheduledSlotAssigned;
    // A slot ending exactly now has overrun. As keeps_slot requires an end after now, no task can
    // both overrun and keep its slot.
    f.overrun = a.status == "working" && block.scheduledSlotAssigned && now >= a.end_time;
    if (block.dueDate) {
        if (auto parsed = corvanta_base::rfc3339::parse(*block.dueDate)) {
            f.due = parsed->seconds;
        }
    }
    return f;
}

// Whether a task may stay where it is: its assigned slot must still be unfinished, lie within one
// day's working hours and keep the buffer from every obstacle. One failed test frees the task to
// be placed anew, if its status allows that.
bool keeps_slot(const Facts& f, std::int32_t offset, const SchedulerConfig& config,
                std::span<const Interval> obstacles, double now) {
    const store::Activity& a = *f.activity;
    if (!f.slot_assigned || (a.status != "working" && a.status != "ready") || !f.auto_schedulable) {
        return false;
    }
    if (!std::isfinite(a.start_time) || !std::isfinite(a.end_time) || !(a.end_time > now) ||
        !(a.start_time < a.end_time)) {
        return false;
    }
    if (!(config.working_hours_start < config.working_hours_end)) {
        return false;
    }
    // Both limits are counted from the midnight of the day the slot starts on. With hours 9 to 17,
    // a slot must lie between 32,400 and 61,200 seconds after that midnight, so one that runs into
    // the next morning fails.
    const double day_start = midnight(scheduler_planner_local_day(a.start_time, offset), offset);
    if (a.start_time < day_start + static_cast<double>(config.working_hours_start) * 3600 ||
        a.end_time > day_start + static_cast<double>(config.working_hours_end) * 3600) {
        return false;
    }
    // A negative buffer counts as zero here, so it can't excuse an overlap.
    const double b = static_cast<double>(std::max<std::int64_t>(config.buffer_minutes, 0)) * 60;
    return std::none_of(obstacles.begin(), obstacles.end(), [&](const Interval& ob) {
        // The comparisons are strict, so a gap of exactly the buffer is enough. With a 10-minute
        // buffer and an obstacle from 10:00 to 11:00, a slot starting at 11:10 stays and one
        // starting at 11:09 doesn't.
        return a.start_time < ob.end + b && a.end_time > ob.start - b;
    });
}

// -1, 0 or 1 by the first listed value that matches.
int rank(std::string_view value, std::string_view first, std::string_view last) {
    if (value == first) {
        return 0;
    }
    // A value that matches neither name gets 1 and so sorts between them: an unlisted priority
    // comes after "high" (0) and before "low" (2).
    return value == last ? 2 : 1;
}

// The candidates' order: overrun first, then mode, priority, due date and current start.
bool placed_before(const Facts& x, const Facts& y) {
    if (x.overrun != y.overrun) {
        return x.overrun;
    }
    const store::Activity& a = *x.activity;
    const store::Activity& b = *y.activity;
    if (const int ma = rank(a.mode, "active", "upcoming"), mb = rank(b.mode, "active", "upcoming");
        ma != mb) {
        return ma < mb;
    }
    if (const int pa = rank(a.priority, "high", "low"), pb = rank(b.priority, "high", "low");
        pa != pb) {
        return pa < pb;
    }
    if (x.due.has_value() != y.due.has_value()) {
        return x.due.has_value();
    }
    // Testing x alone is enough, since the check above has made sure that both tasks have a due
    // date or neither has.
    if (x.due && *x.due != *y.due) {
        return *x.due < *y.due;
    }
    return corvanta_base::numeric::total_order_less(a.start_time, b.start_time);
}

// Length to plan for, in whole minutes. A positive duration wins over the stored span, so 10 gives
// 15 and 50 gives 50. Without one, a 300-second span is 5 minutes and is raised to 15. A NaN span
// fails both comparisons and ends at the fallback.
std::int64_t task_minutes(const store::Activity& a) {
    if (a.duration && *a.duration > 0) {
        return std::max(*a.duration, kMinTaskMinutes);
    }
    const double span = a.end_time - a.start_time;
    if (span >= kMinSpan && span <= kMaxSpan) {
        return std::max(static_cast<std::int64_t>(std::floor(span / 60)), kMinTaskMinutes);
    }
    return kFallbackMinutes;
}

std::string clock_text(double t, std::int32_t offset) {
    // fmod keeps the sign of its dividend, so a time before the epoch comes out negative and needs
    // one day added: -1,800 becomes 84,600, shown as 23:30.
    double s = std::fmod(t + offset, kSchedulerPlannerDaySeconds);
    if (s < 0) {
        s += kSchedulerPlannerDaySeconds;
    }
    const auto hours = corvanta_base::numeric::saturating_cast<int>(std::floor(s / 3600));
    const auto minutes =
        corvanta_base::numeric::saturating_cast<int>(std::floor(std::fmod(s, 3600) / 60));
    std::string out;
    // Taking the remainder by 10 holds each place to a single digit, and the tens place supplies
    // the leading zero, as in 09:05.
    out.push_back(static_cast<char>('0' + hours / 10 % 10));
    out.push_back(static_cast<char>('0' + hours % 10));
    out.push_back(':');
    out.push_back(static_cast<char>('0' + minutes / 10 % 10));
    out.push_back(static_cast<char>('0' + minutes % 10));
    return out;
}

}  // namespace

RhythmWindow rhythm_window(const std::optional<ProductivityRhythm>& rhythm) {
    // A peak that runs over midnight, such as 22 to 2, counts as reversed and gives the default
    // window, just like an absent rhythm.
    if (!rhythm || !(rhythm->peak_start_hour < rhythm->peak_end_hour)) {
        return {};
    }
    return {true, rhythm->peak_start_hour, rhythm->peak_end_hour};
}

float cosine_similarity(std::span<const float> a, std::span<const float> b) {
    // Vectors of different length can't be compared and count as unrelated; this also keeps b[i]
    // within bounds in the loop.
    if (a.size() != b.size()) {
        return 0;
    }
    float dot = 0;
    float na = 0;
    float nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    na = std::sqrt(na);
    nb = std::sqrt(nb);
    // An empty or all-zero vector has no direction, and dividing by its norm would give NaN.
    // Otherwise (3, 4) and (4, 3) give 24 / 25 = 0.96.
    if (na == 0 || nb == 0) {
        return 0;
    }
    return dot / (na * nb);
}

// Brings tasks with similar titles together in a single pass. Each task joins the closest cluster
// that reaches the threshold or else starts its own. A cluster is represented by its first
// member's vector, which is never averaged, so the input order affects the result. If the third of
// A, B, C resembles A, the labels are 0, 1, 0 and the order becomes A, C, B.
std::vector<const store::Activity*> group_by_similarity(std::vector<const store::Activity*> tasks,
                                                        const GroupingContext& grouping) {
    if (tasks.size() < 2) {
        return tasks;
    }
    struct Cluster {
        std::vector<float> vector;
        std::size_t label = 0;
    };
    // Every title's vector first: a batch embedder takes them in one call.
    std::vector<std::optional<std::vector<float>>> vectors;
    if (grouping.embed_all) {
        std::vector<std::string_view> titles;
        titles.reserve(tasks.size());
        for (const store::Activity* task : tasks) {
            titles.push_back(task->title);
        }
        vectors = grouping.embed_all(titles);
    } else if (grouping.embed) {
        for (const store::Activity* task : tasks) {
            vectors.push_back(grouping.embed(task->title));
        }
    }
    // Guarantees one entry per task for the indexing below: with no embedder, or one that returned
    // too few vectors, the remaining entries are empty.
    vectors.resize(tasks.size());
    std::vector<Cluster> clusters;
    std::vector<std::size_t> labels;
    labels.reserve(tasks.size());
    std::size_t next = 0;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        std::optional<std::vector<float>>& vector = vectors[t];
        if (!vector) {
            // A task without a vector takes a label of its own but adds no cluster, so no later
            // task can join it and it stays a group of one.
            labels.push_back(next++);
            continue;
        }
        const Cluster* best = nullptr;
        float best_similarity = 0;
        for (const Cluster& cluster : clusters) {
            const float similarity = cosine_similarity(*vector, cluster.vector);
            // The strict comparison lets the earliest cluster win a tie.
            if (similarity >= grouping.threshold &&
                (best == nullptr || similarity > best_similarity)) {
                best = &cluster;
                best_similarity = similarity;
            }
        }
        if (best != nullptr) {
            labels.push_back(best->label);
        } else {
            // The label is recorded before next is advanced, so the task and its new cluster share
            // the same number. The vector can be moved out because the loop doesn't visit this
            // task again.
            labels.push_back(next);
            clusters.push_back({std::move(*vector), next++});
        }
    }
    // Labels are drawn in order of first appearance, so ordering by label keeps the groups'
    // first members in place.
    std::vector<std::size_t> order(tasks.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The sort has to be stable: within a group, the tasks keep the order in which the caller
    // ranked them.
    std::ranges::stable_sort(order,
                             [&](std::size_t x, std::size_t y) { return labels[x] < labels[y]; });
    std::vector<const store::Activity*> out;
    out.reserve(tasks.size());
    for (std::size_t i : order) {
        out.push_back(tasks[i]);
    }
    return out;
}

std::string assignment_reason(std::string_view mode, double start, double end,
                              std::int32_t utc_offset_seconds) {
    // The range shows local clock times without a date, so a slot that ends at midnight reads
    // 00:00 at its end.
    std::string range =
        clock_text(start, utc_offset_seconds) + "\u2013" + clock_text(end, utc_offset_seconds);
    if (mode == "active") {
        return "Active task, scheduled " + range;
    }
    if (mode == "upcoming") {
        return "Upcoming task, scheduled " + range;
    }
    return "Scheduled " + range;
}

std::vector<Assignment> plan_assignments(std::span<const store::Activity> activities,
                                         std::int32_t utc_offset_seconds,
                                         const SchedulerConfig& config,
                                         const GroupingContext& grouping,
                                         const RhythmWindow& rhythm, double now) {
    const std::int32_t offset = utc_offset_seconds;
    const double horizon_end =
        now + static_cast<double>(config.horizon_days) * kSchedulerPlannerDaySeconds;
    // Catches a horizon of zero or fewer days, and also a NaN now, for which the comparison is
    // false.
    if (!(now < horizon_end)) {
        return {};
    }
    std::vector<Interval> obstacles = collect_obstacles(activities, std::nullopt, now, horizon_end);

    std::vector<Facts> facts;
    facts.reserve(activities.size());
    for (const auto& a : activities) {
        facts.push_back(facts_of(a, now));
    }
    std::vector<bool> kept(facts.size(), false);
    std::vector<Interval> kept_slots;
    // Kept slots join the obstacles after this loop, so each task is judged against the same list
    // and the verdict doesn't depend on the order of the activities.
    for (std::size_t i = 0; i < facts.size(); ++i) {
        if (keeps_slot(facts[i], offset, config, obstacles, now)) {
            kept[i] = true;
            kept_slots.push_back({facts[i].activity->start_time, facts[i].activity->end_time});
        }
    }
    obstacles.insert(obstacles.end(), kept_slots.begin(), kept_slots.end());
    // The kept slots were appended at the end, so the list is put in order of start before
    // free_slots reads it.
    std::ranges::stable_sort(obstacles, [](const Interval& x, const Interval& y) {
        return corvanta_base::numeric::total_order_less(x.start, y.start);
    });
    std::vector<Interval> slots = free_slots(obstacles, offset, config, now, horizon_end);

    std::vector<const Facts*> candidates;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const Facts& f = facts[i];
        const std::string& status = f.activity->status;
        // A working task becomes a candidate once its slot has run out; until then it is left
        // alone, even if its slot isn't kept.
        if (!kept[i] && f.auto_schedulable &&
            (status == "ready" || (status == "working" && f.overrun))) {
            candidates.push_back(&f);
        }
    }
    std::ranges::stable_sort(candidates,
                             [](const Facts* x, const Facts* y) { return placed_before(*x, *y); });

    // The two sets are grouped separately, so a similar title can't pull another task ahead of an
    // overrun one. Within a set, grouping may still lift a lower-ranked task to sit beside its
    // match.
    std::vector<const store::Activity*> overrun;
    std::vector<const store::Activity*> rest;
    for (const Facts* f : candidates) {
        (f->overrun ? overrun : rest).push_back(f->activity);
    }
    std::vector<const store::Activity*> order = group_by_similarity(std::move(overrun), grouping);
    for (const store::Activity* a : group_by_similarity(std::move(rest), grouping)) {
        order.push_back(a);
    }

    const double buf = static_cast<double>(config.buffer_minutes) * 60;
    const double min = static_cast<double>(config.minimum_slot_minutes) * 60;
    std::vector<Assignment> out;
    for (const store::Activity* task : order) {
        // The limit counts placements, so a task skipped for lack of room doesn't use any of it.
        if (out.size() >= config.max_assignments) {
            break;
        }
        const std::int64_t minutes = task_minutes(*task);
        const double d = static_cast<double>(minutes) * 60;
        auto chosen = std::ranges::find_if(
            slots, [&](const Interval& slot) { return slot.end - slot.start >= d; });
        // A task too long for every slot is passed over, while shorter ones after it may still
        // fit.
        if (chosen == slots.end()) {
            continue;
        }
        double start = chosen->start;
        // Tasks of at least 45 minutes may move into the peak hours. An overrun task has status
        // "working" and so takes the first slot that fits.
        if (task->status != "working" && rhythm.usable && minutes >= 45) {
            // The search stays on the day of the first slot that fits, so waiting for the peak
            // never costs the task a day. If no slot suits, that first choice stands.
            const std::int64_t day = scheduler_planner_local_day(chosen->start, offset);
            const double peak_start =
                midnight(day, offset) + static_cast<double>(rhythm.peak_start_hour) * 3600;
            const double peak_end =
                midnight(day, offset) + static_cast<double>(rhythm.peak_end_hour) * 3600;
            for (auto it = slots.begin(); it != slots.end(); ++it) {
                if (scheduler_planner_local_day(it->start, offset) != day) {
                    continue;
                }
                const double s = std::max(it->start, peak_start);
                // The start must lie before the end of the peak, but the task may run past it.
                // With a peak from 9 to 11, a 90-minute task in a slot from 8:00 to 12:00 starts
                // at 9:00; in one from 10:30 to 13:00 it starts at 10:30 and ends at 12:00.
                if (s < peak_end && s + d <= it->end) {
                    chosen = it;
                    start = s;
                    break;
                }
            }
        }
        const double end = start + d;
        out.push_back({task->id, start, end, assignment_reason(task->mode, start, end, offset)});

        // The slot gives way to what is left before and after the task.
        const Interval slot = *chosen;
        std::vector<Interval> parts;
        // With a 10-minute buffer and a 30-minute minimum, a task from 10:00 to 11:00 in a slot
        // from 9:00 to 12:00 leaves 9:00 to 9:50, long enough to keep, and 11:10 to 12:00.
        if (start - buf - slot.start >= min) {
            parts.push_back({slot.start, start - buf});
        }
        if (end + buf < slot.end) {
            parts.push_back({end + buf, slot.end});
        }
        // Inserting the parts where the slot was keeps the list's order, which the search for the
        // first fitting slot relies on.
        const auto at = slots.erase(chosen);
        slots.insert(at, parts.begin(), parts.end());
    }
    return out;
}

// Works out one pass from the listed activities. The list is taken by value because statuses are
// changed in it, and the planning below must see those new statuses.
SchedulerPassPlan plan_scheduler_pass(std::vector<store::Activity> listed,
                                      std::int32_t utc_offset_seconds,
                                      const SchedulerConfig& config,
                                      const GroupingContext& grouping, double now) {
    SchedulerPassPlan plan;
    for (store::Activity& a : listed) {
        if (a.is_all_day || a.status != "ready") {
            continue;
        }
        const auto block = store::parse_metadata_block(a.description);
        // A slot has begun from its exact start and is over at its exact end, so a ready task
        // whose slot has fully passed isn't marked as working and may be placed again.
        if (!auto_schedulable(a, block) || !block.scheduledSlotAssigned ||
            !(a.start_time <= now && now < a.end_time)) {
            continue;
        }
        plan.changes.push_back({a.id, a.updated_at, true, std::nullopt});
        // Must come before planning: as a working task with time left it is no candidate, whereas
        // a ready one whose slot isn't kept could be moved away while it is under way.
        a.status = "working";
    }

    const RhythmWindow rhythm =
        rhythm_window(compute_productivity_rhythm(listed, utc_offset_seconds, now));
    const auto assignments =
        plan_assignments(listed, utc_offset_seconds, config, grouping, rhythm, now);
    for (const Assignment& assignment : assignments) {
        const auto found = std::ranges::find_if(
            listed, [&](const store::Activity& a) { return a.id == assignment.activity_id; });
        if (found == listed.end()) {
            continue;
        }
        const store::Activity& a = *found;
        // A placement that matches the stored times within the tolerance is no change. A task
        // without an assigned slot, or an all-day one, is still recorded even when the times
        // agree.
        if (std::fabs(a.start_time - assignment.start_time) <= kSlotTolerance &&
            std::fabs(a.end_time - assignment.end_time) <= kSlotTolerance && !a.is_all_day &&
            store::parse_metadata_block(a.description).scheduledSlotAssigned) {
            continue;
        }
        const Interval slot{assignment.start_time, assignment.end_time};
        auto entry = std::ranges::find_if(
            plan.changes, [&](const PlannedChange& c) { return c.id == assignment.activity_id; });
        if (entry != plan.changes.end()) {
            entry->slot = slot;
        } else {
            plan.changes.push_back({a.id, a.updated_at, false, slot});
        }
        // Counts new or moved slots; a task that merely became working isn't listed here.
        plan.placed.push_back(a.id);
    }
    return plan;
}

std::string history_time_text(double seconds) {
    // The range of the calendar the times are written in: about ±262,000 years.
    constexpr double kCalendarMinMillis =
        static_cast<double>(detail::days_from_civil(-262'143, 1, 1)) * 86'400'000.0;
    constexpr double kCalendarMaxMillis =
        static_cast<double>(detail::days_from_civil(262'143, 1, 1)) * 86'400'000.0;
    const double millis = std::round(seconds * 1000);
    // Within these bounds the value stays below 2^53 in size, so whole milliseconds are exact in a
    // double and the cast can't overflow. NaN fails the comparison and goes on to the checks
    // below.
    if (millis >= kCalendarMinMillis && millis < kCalendarMaxMillis) {
        return corvanta_base::rfc3339::format_millis(static_cast<std::int64_t>(millis));
    }
    if (std::isnan(seconds)) {
        return "NaN";
    }
    if (std::isinf(seconds)) {
        return seconds < 0 ? "-inf" : "inf";
    }
    // The largest double has 309 digits before the point, so 400 characters hold any value that
    // gets here. Such values are finite and far too large to have a long fraction.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
    // to_chars writes no terminating null, so the end of the text has to come from res.ptr.
    return std::string(buf, res.ptr);
}

std::string scheduler_run_detail(std::size_t placed) {
    // Zero takes the plural: "Scheduled 0 tasks around your calendar".
    return "Scheduled " + std::to_string(placed) + (placed == 1 ? " task" : " tasks") +
           " around your calendar";
}

}  // namespace corvanta_core::planning
