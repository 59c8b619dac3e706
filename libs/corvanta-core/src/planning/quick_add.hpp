#pragma once

// The quick-capture line ("Standup every weekday 9:30-9:45am #team") read into a proposed
// activity: a fixed sequence of extraction steps, each finding one kind of phrase, recording it
// and cutting it out of the working text, so that what remains is the title. Relative dates
// and times are read against the caller's `now` at one fixed UTC offset. Never fails: text that
// no step recognises stays in the title.

#include "planning/recurrence.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::planning {

struct QuickAddResult {
    // Empty only for a blank input.
    std::string title;
    // "task" or "event".
    std::string intent = "task";
    // Unix milliseconds.
    std::optional<std::int64_t> start_epoch_ms;
    std::optional<std::int64_t> end_epoch_ms;
    std::optional<std::string> location;
    // A recognised meeting link, as typed, without trailing punctuation.
    std::optional<std::string> conference_url;
    std::optional<RecurrenceComponents> recurrence;
    // The same rule as RRULE text, present with `recurrence`: what an activity stores. It also
    // holds what the components cannot (a weekday of the month, "BYDAY=2TU").
    std::optional<std::string> recurrence_rule;
    // Every hash-tag, ASCII lower-cased, one entry per occurrence.
    std::vector<std::string> tags;
    // Names from a with-clause and bare e-mail addresses, unique ignoring ASCII case.
    std::vector<std::string> attendees;
    // A clock time, time range or time-of-day word was found.
    bool has_explicit_time = false;
    // No start and no recurrence were found, but the line holds a vague date phrase
    // ("sometime", "next weekend", "end of the month", ...).
    bool needs_ai_assist = false;

    friend bool operator==(const QuickAddResult&, const QuickAddResult&) = default;
};

// `now_epoch_ms` anchors every relative phrase; local time is now + `utc_offset_seconds`, and
// a local date and time becomes an instant by subtracting the same offset.
[[nodiscard]] QuickAddResult quick_add_parse(std::string_view input, std::int64_t now_epoch_ms,
                                             std::int32_t utc_offset_seconds);

}  // namespace corvanta_core::planning
