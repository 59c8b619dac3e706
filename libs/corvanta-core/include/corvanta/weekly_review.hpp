#pragma once

// The weekly review: a short, deterministic look back at the user's week, built on demand from
// the account database. The review week is the ISO week of the local date at a fixed UTC offset;
// it falls due at the weekday and minute the user chose (synced preferences "weekly_review":
// "weekday" 1 Monday .. 7 Sunday, default 1; "minute" after local midnight, default 480) and
// stays open for 48 hours. Its only write is the week's reply-debt snapshot, taken by the first
// review read once the week's review is due, and the opening line (the lede) the application
// generates: it claims the week's lede first, so two callers never generate it at once.

#include "corvanta/storage_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

class StorageHandle;

struct ReviewWeekBounds {
    // ISO week-numbering year and week of the local date, e.g. "2025-W11".
    std::string key;
    // Local Monday 00:00 of that week (plus the instant's fraction of a second), epoch seconds.
    double start = 0;
    // start + one week.
    double end = 0;

    friend bool operator==(const ReviewWeekBounds&, const ReviewWeekBounds&) = default;
};

struct WeeklyReviewWindow {
    std::string week_key;
    // When this week's review falls due, epoch seconds.
    double scheduled_at = 0;
    // The review stays open for 48 hours from then.
    bool is_open = false;

    friend bool operator==(const WeeklyReviewWindow&, const WeeklyReviewWindow&) = default;
};

struct WeeklyReviewRow {
    // "completion_balance", "reply_debt", "commitment_rate", "snooze_churn", "lingering_tasks",
    // "rules_handled" or "rhythm_shift", in that order when present.
    std::string kind;
    std::string title;
    std::string detail;
    // A stable verb for the application, never display copy; none for informational rows.
    std::optional<std::string> action;
    // The conversations a row is about ("<channel id>:<conversation key>"), when it names any.
    std::vector<std::string> entity_ids;

    friend bool operator==(const WeeklyReviewRow&, const WeeklyReviewRow&) = default;
};

// The first learned automation the habit miner proposes.
struct WeeklyReviewSuggestion {
    std::string miner;
    std::string scope;
    std::string pattern;
    std::string action;
    std::string action_params;
    std::uint32_t evidence_count = 0;
    std::uint32_t retro_hits_30d = 0;
    std::string display_name;

    friend bool operator==(const WeeklyReviewSuggestion&, const WeeklyReviewSuggestion&) = default;
};

struct WeeklyReview {
    std::string week_key;
    double week_started_at = 0;
    double week_ends_at = 0;
    std::optional<std::string> lede;
    std::vector<WeeklyReviewRow> rows;
    std::optional<WeeklyReviewSuggestion> suggestion;

    friend bool operator==(const WeeklyReview&, const WeeklyReview&) = default;
};

// This week's key, when its review falls due and whether it is open at `now` (epoch seconds).
// A failed read of the preferences fails the call; unreadable preference values take the
// defaults. A local date outside the calendar fails with Other "invalid weekly review
// timestamp".
[[nodiscard]] StorageResult<WeeklyReviewWindow> weekly_review_window(
    const StorageHandle& storage, double now, std::int32_t utc_offset_seconds);

// The review of the week of `now`: its rows, the learned automation suggestion and the stored
// lede. Once the review is due, the first call of the week stores the reply debt it saw (later
// calls keep it; the next week compares with it). Any failing read fails the whole call.
[[nodiscard]] StorageResult<WeeklyReview> weekly_review(const StorageHandle& storage, double now,
                                                        std::int32_t utc_offset_seconds);

// True when this caller now holds the claim to generate the week's lede: the week has a
// snapshot, no lede, and no claim within the last hour. False otherwise (also for a week
// without a snapshot).
[[nodiscard]] StorageResult<bool> claim_weekly_review_lede(const StorageHandle& storage,
                                                           std::string_view week_key, double now);

// Stores the lede trimmed of white space (an earlier one is overwritten). A lede that trims to
// nothing releases the claim instead, so the next caller may generate it. A week without a
// snapshot is no error.
[[nodiscard]] StorageResult<> save_weekly_review_lede(const StorageHandle& storage,
                                                      std::string_view week_key,
                                                      std::string_view lede, double now);

}  // namespace corvanta_core
