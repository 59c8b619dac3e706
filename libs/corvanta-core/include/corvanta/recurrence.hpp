#pragma once

// Recurrence rules of repeating activities for callers outside the library: the parsed form of
// the RRULE text an activity stores, the reading and printing the core itself uses, and the
// occurrences a rule gives in a time zone.

#include "base/error.hpp"

#include <cstdint>
#include <expected>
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

struct RecurrenceRollForward {
    // Unix milliseconds of the new start.
    std::int64_t next_start_ms = 0;
    // Occurrences the roll passed over, the new one included.
    std::int32_t occurrences_consumed = 0;

    friend bool operator==(const RecurrenceRollForward&, const RecurrenceRollForward&) = default;
};

// The chip phrase: "Every weekday", "Every 2 weeks", "Weekly on Mon, Wed", ...
[[nodiscard]] std::string recurrence_human_readable(const RecurrenceComponents& rule);

// The rule with COUNT lowered by max(consumed, 0); none once the series is exhausted. A rule
// without COUNT comes back unchanged.
[[nodiscard]] std::optional<RecurrenceComponents> decrement_recurrence_count(
    const RecurrenceComponents& rule, std::int32_t consumed);

// The occurrence after the one at `after_epoch_ms`. `anchor_epoch_ms` is the series start; with
// it every occurrence takes the start's wall time (moved only on a day it falls in a
// daylight-saving gap).
// `tz_id` is an IANA time-zone name; `first_weekday` is the calendar's (1 = Sunday, 2 = Monday
// ... 7 = Saturday). None past UNTIL or when there is no further occurrence.
[[nodiscard]] std::optional<std::int64_t> recurrence_next_occurrence(
    const RecurrenceComponents& rule, std::int64_t after_epoch_ms,
    std::optional<std::int64_t> anchor_epoch_ms, std::string_view tz_id,
    std::int32_t first_weekday);

// Occurrence starts in [window_start_ms, window_end_ms), ascending, at most 1000. COUNT counts
// from `dtstart_epoch_ms`; EXDATE instants are left out but still use up COUNT.
[[nodiscard]] std::vector<std::int64_t> recurrence_occurrences(
    const RecurrenceComponents& rule, std::int64_t dtstart_epoch_ms, std::int64_t window_start_ms,
    std::int64_t window_end_ms, std::string_view tz_id, std::int32_t first_weekday);

// The first occurrence after `current_start_ms` that is later than `past_reference_ms` and not
// excluded, with the number of steps taken; none when the series ends first. COUNT is not
// consulted: apply decrement_recurrence_count with the steps taken.
[[nodiscard]] std::optional<RecurrenceRollForward> recurrence_roll_forward(
    const RecurrenceComponents& rule, std::int64_t current_start_ms, std::int64_t past_reference_ms,
    std::int64_t anchor_ms, std::string_view tz_id, std::int32_t first_weekday);

enum class RecurrenceTextErrorKind {
    // The text breaks the rule grammar (an unknown part, a value out of range, no FREQ).
    Unreadable,
    // The text asks for what the calendar does not expand (HOURLY and shorter frequencies,
    // another calendar scale, a part the frequency does not take).
    Unsupported,
};

// "Repeat rule not read: " / "Repeat rule not expanded: " + the message.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(
    RecurrenceTextErrorKind kind) noexcept {
    return kind == RecurrenceTextErrorKind::Unreadable
               ? corvanta_base::error::prefixed("Repeat rule not read: ")
               : corvanta_base::error::prefixed("Repeat rule not expanded: ");
}

struct RecurrenceTextError : corvanta_base::error::Error<RecurrenceTextErrorKind> {};

// Series as calendar providers send them: the rule text read as it stands, every part of the
// iCalendar rule grammar for DAILY to YEARLY (BYDAY with positions, BYMONTHDAY, BYMONTH,
// BYYEARDAY, BYWEEKNO, BYHOUR, BYMINUTE, BYSECOND, BYSETPOS, WKST, COUNT, UNTIL) and EXDATE
// pieces inside it, expanded as the standard says: a month without the day gives no
// occurrence, a wall time inside a daylight-saving gap is read with the offset before it
// (02:30 becomes 03:30), weeks start on WKST (Monday unless the rule says otherwise). The
// series is the start followed by the rule's instants. Starts in [window_start_ms,
// window_end_ms), ascending, at most 1000. Fails when the text cannot be read or asks for what
// is not expanded: show the series' first event alone then.
[[nodiscard]] std::expected<std::vector<std::int64_t>, RecurrenceTextError>
recurrence_text_occurrences(std::string_view rule_text, std::int64_t dtstart_epoch_ms,
                            std::int64_t window_start_ms, std::int64_t window_end_ms,
                            std::string_view tz_id);

// Why recurrence_text_occurrences would fail for the text, if it would.
[[nodiscard]] std::expected<void, RecurrenceTextError> check_recurrence_text(
    std::string_view rule_text);

}  // namespace corvanta_core
