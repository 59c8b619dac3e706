#pragma once

// The scheduling block at the end of an activity's description, for callers outside the
// library: the parsed record and the reading, rewriting and stripping the core itself uses.
// Pure text processing; none of these fails (an unreadable block reads as absent).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core {

struct ActivitySchedulingMetadata {
    // "unscheduled", "scheduled" or "auto-scheduled" as found; not checked.
    std::optional<std::string> scheduling_type;
    // "today", "tomorrow", "this-week", "next-week", "this-month", "someday" or "custom" as
    // found; not checked.
    std::optional<std::string> timeframe;
    // Milliseconds since the Unix epoch, UTC. The block keeps whole seconds.
    std::optional<std::int64_t> due_date_epoch_ms;
    bool scheduled_slot_assigned = false;

    friend bool operator==(const ActivitySchedulingMetadata&,
                           const ActivitySchedulingMetadata&) = default;
};

// The last well-formed block of the description; everything absent and the slot marker false
// when there is none.
[[nodiscard]] ActivitySchedulingMetadata parse_scheduling_metadata(
    const std::optional<std::string>& description);

// The description with any block removed and a fresh one for `metadata` appended; none only
// when the whole result is blank.
[[nodiscard]] std::optional<std::string> encode_scheduling_metadata(
    const std::optional<std::string>& description, const ActivitySchedulingMetadata& metadata);

// The user-facing text: unchanged without a block; otherwise the block removed and Unicode
// white space trimmed from both ends.
[[nodiscard]] std::string clean_scheduling_description(std::string_view text);

}  // namespace corvanta_core
