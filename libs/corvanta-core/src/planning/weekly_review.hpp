#pragma once

// The weekly review's pure parts: the review week of an instant (ISO week at a fixed UTC
// offset), when the week's review falls due from the user's preferences, and the review rows
// built from facts already read.

#include "base/error.hpp"
#include "corvanta/weekly_review.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::planning {

enum class PlanningErrorKind {
    // A local date outside the calendar: "invalid weekly review timestamp".
    InvalidTimestamp,
};

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(PlanningErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct PlanningError : corvanta_base::error::Error<PlanningErrorKind> {};

inline constexpr double kWeekSeconds = 604'800;
inline constexpr double kReviewOpenSeconds = 172'800;
inline constexpr double kLingeringShiftSeconds = 1'209'600;

// The records the application sees.
using corvanta_core::ReviewWeekBounds;
using corvanta_core::WeeklyReviewRow;
using corvanta_core::WeeklyReviewWindow;

struct ResolvedSuggestion {
    // "done" or "dismissed".
    std::string status;
    double resolved_at = 0;
};

struct SnoozeEvent {
    std::string channel_id;
    std::string conversation_key;
    double occurred_at = 0;
};

// What the review reads for one week.
struct WeekFacts {
    // created_at of the week's new non-event activities.
    std::vector<double> created;
    // Completion times of completed non-event activities since start - 90 days.
    std::vector<double> completions;
    // Suggestions resolved in the week.
    std::vector<ResolvedSuggestion> resolved;
    // The user's snoozes in the week.
    std::vector<SnoozeEvent> snoozes;
    // Open tasks and reminders, not snoozed now, due two weeks before this week.
    std::uint32_t lingering = 0;
    // Triage events of rules in the week.
    std::uint32_t rule_triage_count = 0;
    // Rule runs in the week, and the items of those not reversed.
    std::uint64_t rule_runs = 0;
    std::uint64_t rule_items_unreversed = 0;
    // Conversations awaiting a reply now.
    std::uint32_t reply_debt = 0;
    // The previous week's snapshot of the reply debt, when there is one.
    std::optional<std::uint32_t> previous_reply_debt;
};

// The review week of `instant` at the offset. Fails for a local date outside the calendar.
[[nodiscard]] std::expected<ReviewWeekBounds, PlanningError> compute_week_window(
    std::int32_t utc_offset_seconds, double instant);

// When the week's review falls due: the preference "weekday" (1 Monday .. 7 Sunday, default 1)
// and "minute" (after local midnight, default 480), each as stored text; unreadable values
// take the default, out-of-range ones are clamped.
[[nodiscard]] WeeklyReviewWindow review_window_of(const ReviewWeekBounds& week,
                                                  std::optional<std::string_view> weekday,
                                                  std::optional<std::string_view> minute,
                                                  double now);

// "9 AM", "12 PM", "12 AM", "3 PM".
[[nodiscard]] std::string review_hour_label(std::uint32_t hour);

// The review rows, in their fixed order, each present only when it has something to say.
[[nodiscard]] std::vector<WeeklyReviewRow> build_review_rows(const WeekFacts& facts,
                                                             const ReviewWeekBounds& week,
                                                             std::int32_t utc_offset_seconds);

}  // namespace corvanta_core::planning
