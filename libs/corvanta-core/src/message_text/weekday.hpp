// English weekday words as users type them, read into RFC 5545 day codes ("MO" .. "SU") and
// Monday-based indexes (0 .. 6).
#pragma once

#include <optional>
#include <string_view>

namespace corvanta_core::message_text {

// The two-letter day code of one of the seventeen accepted words ("mon", "monday", "tue",
// "tues", "tuesday", "wed", "wednesday", "thu", "thur", "thurs", "thursday", "fri", "friday",
// "sat", "saturday", "sun", "sunday"), ASCII letter case ignored, nothing trimmed; none for
// any other word.
[[nodiscard]] std::optional<std::string_view> weekday_code(std::string_view word);

// The index of the word's day in a week starting on Monday (Monday 0, Sunday 6), or none.
[[nodiscard]] std::optional<int> weekday_index(std::string_view word);

}  // namespace corvanta_core::message_text
