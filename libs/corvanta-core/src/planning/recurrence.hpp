#pragma once

// Recurrence rules of repeating activities: the RRULE subset stored in `recurrence_rule`, read
// into RecurrenceComponents and printed back in one fixed component order
// (FREQ, INTERVAL, BYDAY, COUNT, UNTIL, EXDATE; EXDATE travels inside the rule text), the chip
// phrase, COUNT bookkeeping, and the date maths: next occurrence, window expansion and roll-
// forward. All date maths step on local wall time of an IANA zone (an unknown or empty zone
// name means UTC; later years keep the zone's daylight-saving rule), so a daily 09:00 series
// stays at 09:00 across daylight-saving changes. These are the application's own rules; series
// as providers send them expand by their text (recurrence_rfc.hpp).
//
// Pure functions without shared state; none fails. The calendar range is the years 0001 to
// 9999 (what the four-digit RRULE date form can hold): an instant outside it is taken as the
// Unix epoch, and a date sum that leaves it gives no occurrence.

#include "corvanta/recurrence.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::planning {

// Most instants one window expansion returns.
inline constexpr std::size_t kMaxWindowOccurrences = 1000;
// Most calls of the next-occurrence step in one expansion or roll-forward.
inline constexpr int kMaxRecurrenceSteps = 100'000;
// Most one-minute steps taken to move a local time out of a daylight-saving gap.
inline constexpr int kMaxGapProbeMinutes = 180;

struct RecurrenceComponents {
    // "DAILY", "WEEKLY", "MONTHLY" or "YEARLY"; any other text is carried but matches nothing.
    std::string frequency;
    // The date maths use max(interval, 1).
    std::int32_t interval = 1;
    // "MO" .. "SU". Weekly rules step to the listed days of their weeks; daily rules keep the
    // steps that fall on a listed day; monthly and yearly rules give every listed day of their
    // months or years (the day of month of the start then plays no part).
    std::vector<std::string> byday;
    // Occurrences of the whole series, counted from its start.
    std::optional<std::int32_t> count;
    // Unix milliseconds, UTC.
    std::optional<std::int64_t> until_epoch_ms;
    // Unix milliseconds, UTC.
    std::vector<std::int64_t> exdates_epoch_ms;
    // Components of the parsed text that the rule does not hold (keys such as BYMONTHDAY,
    // BYSETPOS or WKST, BYDAY items such as 1MO, values that did not read, an UNTIL given as
    // a date), by key, in the order met. When not empty, printing the rule would change what the
    // text says, so code that rewrites a stored rule leaves the text alone.
    std::vector<std::string> dropped_components;

    // Whether recurrence_rule_to_string gives back everything the parsed text said.
    [[nodiscard]] bool reprints_faithfully() const noexcept { return dropped_components.empty(); }

    friend bool operator==(const RecurrenceComponents&, const RecurrenceComponents&) = default;
};

struct RecurrenceRollForward {
    // Unix milliseconds of the new start.
    std::int64_t next_start_ms = 0;
    // Occurrences the roll passed over, the new one included.
    std::int32_t occurrences_consumed = 0;

    friend bool operator==(const RecurrenceRollForward&, const RecurrenceRollForward&) = default;
};

// The rule as the public record and back, field for field.
[[nodiscard]] corvanta_core::RecurrenceComponents public_recurrence(RecurrenceComponents rule);
[[nodiscard]] RecurrenceComponents planning_recurrence(
    const corvanta_core::RecurrenceComponents& rule);

// None only for blank text or text without a valid FREQ. An optional "RRULE:" prefix (any
// letter case) is dropped; keys are upper-cased, values are not trimmed.
[[nodiscard]] std::optional<RecurrenceComponents> parse_recurrence_rule(std::string_view raw);

// FREQ, INTERVAL (unless 1), BYDAY (sorted Monday first, repeats removed), COUNT, UNTIL and
// EXDATE (sorted), joined with ";", without a prefix. Equal rules print identically.
[[nodiscard]] std::string recurrence_rule_to_string(const RecurrenceComponents& rule);

// "Every weekday", "Every 2 weeks", "Weekly on Mon, Wed", "Every 2 days on Sat, Sun",
// "Every 3 months on every Mon", ...
[[nodiscard]] std::string recurrence_human_readable(const RecurrenceComponents& rule);

// The rule with COUNT lowered by max(consumed, 0); none once the series is exhausted. A rule
// without COUNT comes back unchanged.
[[nodiscard]] std::optional<RecurrenceComponents> decrement_recurrence_count(
    const RecurrenceComponents& rule, std::int32_t consumed);

// The rule text with the value of its COUNT (the last COUNT piece, the one the reader takes)
// replaced by `count` in decimal, every other byte kept as it stands: the way to consume
// occurrences of a rule that does not reprint faithfully. Text without a COUNT that reads
// comes back unchanged.
[[nodiscard]] std::string recurrence_text_with_count(std::string_view raw, std::int32_t count);

// The occurrence after the one at `after_epoch_ms`. `anchor_epoch_ms` is the series start
// (it keeps the week parity of multi-week rules, the day of month of monthly ones and the wall
// time of every occurrence: a time moved out of a daylight-saving gap on one day comes back
// the next).
// `first_weekday` is the calendar's: 1 = Sunday, 2 = Monday ... 7 = Saturday. None past UNTIL
// or when there is no further occurrence. COUNT and EXDATE are not consulted.
[[nodiscard]] std::optional<std::int64_t> recurrence_next_occurrence(
    const RecurrenceComponents& rule, std::int64_t after_epoch_ms,
    std::optional<std::int64_t> anchor_epoch_ms, std::string_view tz_id,
    std::int32_t first_weekday);

// Occurrence starts in [window_start_ms, window_end_ms), ascending, at most
// kMaxWindowOccurrences. The first is `dtstart_epoch_ms`, or, when its weekday is not in
// BYDAY, the rule's first day after it (none past UNTIL). COUNT counts from the first; EXDATE
// instants (compared to the second) are left out but still use up COUNT.
[[nodiscard]] std::vector<std::int64_t> recurrence_occurrences(
    const RecurrenceComponents& rule, std::int64_t dtstart_epoch_ms, std::int64_t window_start_ms,
    std::int64_t window_end_ms, std::string_view tz_id, std::int32_t first_weekday);

// The first occurrence after `current_start_ms` that is later than `past_reference_ms` and not
// excluded, with the number of steps taken. None when the series ends first (UNTIL) or after
// kMaxRecurrenceSteps. COUNT is not consulted: the caller applies decrement_recurrence_count.
[[nodiscard]] std::optional<RecurrenceRollForward> recurrence_roll_forward(
    const RecurrenceComponents& rule, std::int64_t current_start_ms, std::int64_t past_reference_ms,
    std::int64_t anchor_ms, std::string_view tz_id, std::int32_t first_weekday);

}  // namespace corvanta_core::planning
