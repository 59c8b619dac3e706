#pragma once

// Small routines of the core with a rule of this system's own, used by the assist cards and the
// provider payload transforms. Pure.

#include "corvanta/activity_records.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::api {

// The pieces of `text` longer than two characters (code points), splitting at every character
// that is not a letter or digit (Unicode Alphabetic, or general category Nd, Nl or No).
[[nodiscard]] std::uint64_t count_significant_words(std::string_view text);

// "monday" .. "sunday" (exactly, lower case) as "MO" .. "SU"; any other text is dropped. Order
// and repeats are kept.
[[nodiscard]] std::vector<std::string> weekday_codes(const std::vector<std::string>& days);

// The ids of the activities of type exactly "task" whose status is none of "deleted",
// "completed" and "cancelled".
[[nodiscard]] std::set<std::string> open_task_ids(const std::vector<Activity>& activities);

}  // namespace corvanta_core::api
