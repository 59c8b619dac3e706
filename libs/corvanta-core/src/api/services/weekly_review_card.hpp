#pragma once

// Whether the weekly-review card belongs in the assist deck now.

#include "corvanta/storage_handle.hpp"
#include "planning/weekly_review.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace corvanta_core::api {

// This week's review window when the card is due, else none: the window must be open, and then
// a rule suggestion is pending, or the previous ISO week was reviewed (it has a snapshot), or
// this week shows something to review (assist::week_has_review_content, read on a read
// connection). Reads only as far as the answer needs. A week outside the calendar fails with
// Other "invalid weekly review timestamp".
[[nodiscard]] StorageResult<std::optional<planning::WeeklyReviewWindow>> weekly_review_card_window(
    const StorageHandle& storage, std::int32_t utc_offset_seconds, bool suggestion_pending,
    double now);

// The same over the account's activities already read (the deck has them).
[[nodiscard]] StorageResult<std::optional<planning::WeeklyReviewWindow>> weekly_review_card_window(
    const StorageHandle& storage, std::span<const Activity> activities,
    std::int32_t utc_offset_seconds, bool suggestion_pending, double now);

}  // namespace corvanta_core::api
