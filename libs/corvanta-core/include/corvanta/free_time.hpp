#pragma once

// Free working time and the productivity rhythm of the open account, the two calendar
// computations the auto-scheduler shares with the application. Both read every activity, take
// "now" from the system clock in whole seconds and the caller's fixed UTC offset (so every local
// day has 86,400 s), and never fail: a failed read gives no answer, like no free time or no
// rhythm.

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanta_core {

class StorageHandle;

// Epoch seconds, UTC.
struct SlotSuggestion {
    double start = 0;
    double end = 0;

    friend bool operator==(const SlotSuggestion&, const SlotSuggestion&) = default;
};

struct ProductivityRhythm {
    // Local hour, 0 to 23, at which the peak window starts.
    std::uint32_t peak_start_hour = 0;
    // Exclusive: (start + 3) mod 24.
    std::uint32_t peak_end_hour = 0;
    std::uint32_t sample_count = 0;
    // Fraction of the samples inside the window, 0 to 1.
    double share = 0;

    friend bool operator==(const ProductivityRhythm&, const ProductivityRhythm&) = default;
};

// The first whole free gap within the next 14 days that is at least `duration_minutes` long (a
// duration of zero or less takes the first gap): working hours 9 to 17 local, 5 minutes kept
// clear around every timed event that is not deleted, completed or cancelled, gaps of at least
// 15 minutes. The slot is the whole gap, not its first `duration_minutes`. The activity
// `ignore_activity_id` (the one being placed) never blocks.
[[nodiscard]] std::optional<SlotSuggestion> next_free_slot(
    const StorageHandle& storage, std::int64_t duration_minutes,
    std::optional<std::string_view> ignore_activity_id, std::int32_t utc_offset_seconds);

// The three local hours in which the user most often finished tasks and reminders over the last
// 90 days (their last update standing in for the completion time; lowest start hour on ties),
// when there are at least 12 completions and the window holds at least 30 % of them.
[[nodiscard]] std::optional<ProductivityRhythm> productivity_rhythm(
    const StorageHandle& storage, std::int32_t utc_offset_seconds);

}  // namespace corvanta_core
