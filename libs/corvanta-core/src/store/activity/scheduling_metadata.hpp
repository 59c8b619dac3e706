#pragma once

// The scheduling block carried at the end of an activity's description:
//   user text + "\n\n" + "<!--corvanta-metadata:" + compact JSON + "-->"
// It holds how the activity is scheduled, its rough timeframe, its due date and whether its
// stored start and end are a real assigned slot. Only these functions read or write it. Pure
// text processing: no storage, no clock, never fails (an unreadable block counts as absent).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::store {

inline constexpr std::string_view kMarker = "<!--corvanta-metadata:";
inline constexpr std::string_view kTerminator = "-->";

// The exported form.
struct ActivitySchedulingMetadata {
    std::optional<std::string> scheduling_type;
    std::optional<std::string> timeframe;
    // Milliseconds since the Unix epoch, UTC.
    std::optional<std::int64_t> due_date_epoch_ms;
    bool scheduled_slot_assigned = false;

    friend bool operator==(const ActivitySchedulingMetadata&,
                           const ActivitySchedulingMetadata&) = default;
};

// The block's own form: the due date as the text found in the block.
struct SchedulingMetadata {
    std::optional<std::string> schedulingType;
    std::optional<std::string> timeframe;
    std::optional<std::string> dueDate;
    bool scheduledSlotAssigned = false;

    friend bool operator==(const SchedulingMetadata&, const SchedulingMetadata&) = default;
};

// Reads the last well-formed block: a marker whose text up to the first terminator after it
// decodes. Everything absent when there is no description or no such block. In the block's
// object, keys other than the four are skipped whatever their values hold; a known key given
// twice makes the block malformed.
[[nodiscard]] ActivitySchedulingMetadata parse_scheduling_metadata(
    const std::optional<std::string>& description);
// Removes the first block and appends a fresh one (an absent description counts as empty). A
// marker left in the user text without a terminator after it is broken up (a space after
// "<!--"), so that it cannot swallow the new block.
[[nodiscard]] std::optional<std::string> encode_scheduling_metadata(
    const std::optional<std::string>& description, const ActivitySchedulingMetadata& metadata);
// The user-facing text: without a block the text unchanged; otherwise the first block removed
// and Unicode white space trimmed from both ends.
[[nodiscard]] std::string clean_scheduling_description(std::string_view text);

[[nodiscard]] SchedulingMetadata parse_metadata_block(
    const std::optional<std::string>& description);
[[nodiscard]] std::optional<std::string> encode_metadata_block(
    const std::optional<std::string>& description, const SchedulingMetadata& metadata);
// The block's due date in whole epoch seconds (fraction dropped), when it reads as RFC 3339.
[[nodiscard]] std::optional<double> metadata_due_seconds(
    const std::optional<std::string>& description);

}  // namespace corvanta_core::store
