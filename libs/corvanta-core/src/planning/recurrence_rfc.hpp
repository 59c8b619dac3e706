#pragma once

// Series as calendar providers send them: the whole RRULE grammar for the frequencies of a
// day and longer (DAILY, WEEKLY, MONTHLY, YEARLY with every BY part, WKST, COUNT and UNTIL),
// expanded as the iCalendar standard defines it, in an IANA zone. The rule text is read as it
// stands, never rewritten.
//
// Differences from the stepping of the rules the application writes itself: a day that a
// month does not have (the 31st, 29 February) gives no occurrence that month instead of the
// month's last day; a wall time inside a daylight-saving gap is read with the offset before
// the gap (02:30 becomes 03:30, not 03:00); weeks start on the rule's WKST, Monday unless it
// says otherwise, not on the calendar's first weekday.
//
// The series is DTSTART followed by the rule's instants; COUNT counts the rule's instants (a
// DTSTART that the rule does not give is shown, uncounted). EXDATE pieces inside the text
// ("EXDATE=" then instants "YYYYMMDDTHHMMSSZ", floating wall times or dates, comma-separated,
// after the parameters of the provider's line and a ":" when it had any) leave out what they
// name; RDATE pieces of the same form add what they name, uncounted and past UNTIL too, and a
// text of RDATE pieces alone is a series of those dates. A wall time whose TZID names another
// zone than the series' is read in that zone.

#include "corvanta/recurrence.hpp"

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

namespace corvanta_core::planning {

// The error of a rule text is the public one ("Repeat rule not read: ", "Repeat rule not
// expanded: ").
using corvanta_core::RecurrenceTextError;
using corvanta_core::RecurrenceTextErrorKind;

// Occurrence starts of the series in [window_start_ms, window_end_ms), ascending, at most
// kMaxWindowOccurrences. `rule_text` may start with "RRULE:". Fails when the text cannot be
// read or asks for what is not expanded: the caller then shows the series' first event alone.
[[nodiscard]] std::expected<std::vector<std::int64_t>, RecurrenceTextError>
recurrence_text_occurrences(std::string_view rule_text, std::int64_t dtstart_epoch_ms,
                            std::int64_t window_start_ms, std::int64_t window_end_ms,
                            std::string_view tz_id);

// Whether the text reads as a rule that recurrence_text_occurrences expands; the error says why
// not.
[[nodiscard]] std::expected<void, RecurrenceTextError> check_recurrence_text(
    std::string_view rule_text);

}  // namespace corvanta_core::planning
