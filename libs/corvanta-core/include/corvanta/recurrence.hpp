#pragma once

// Recurrence rules of repeating activities for callers outside the library: the parsed form of
// the RRULE text an activity stores, and the reading and printing the core itself uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

struct RecurrenceComponents {
    // "DAILY", "WEEKLY", "MONTHLY" or "YEARLY".
    std::string frequency;
    std::int32_t interval = 1;
    // "MO" .. "SU".
    std::vector<std::string> byday;
    std::optional<std::int32_t> count;
    // Unix milliseconds, UTC.
    std::optional<std::int64_t> until_epoch_ms;
    std::vector<std::int64_t> exdates_epoch_ms;
    // Components of the parsed text the rule does not hold (BYMONTHDAY, 1MO, ...), in the order
    // met. When not empty, printing the rule would change what the text says.
    std::vector<std::string> dropped_components;

    friend bool operator==(const RecurrenceComponents&, const RecurrenceComponents&) = default;
};

// None only for blank text or text without a valid FREQ; an optional "RRULE:" prefix is
// accepted.
[[nodiscard]] std::optional<RecurrenceComponents> parse_recurrence_rule(std::string_view raw);

// The components in one fixed order (FREQ, INTERVAL unless 1, BYDAY Monday first, COUNT, UNTIL,
// EXDATE sorted), joined with ";": equal rules print identically.
[[nodiscard]] std::string recurrence_rule_to_string(const RecurrenceComponents& rule);

}  // namespace corvanta_core
