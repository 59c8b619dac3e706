#pragma once

// The quick-capture line ("Standup every weekday 9:30-9:45am #team") read into a proposed
// activity: a fixed sequence of extraction steps, each finding one kind of phrase, recording it
// and cutting it out of the working text, so that what remains is the title. Relative dates
// and times are read against the caller's `now` at one fixed UTC offset. Never fails: text that
// no step recognises stays in the title.

#include "corvanta/quick_add.hpp"

#include <cstdint>
#include <string_view>

namespace corvanta_core::planning {

// The result is the public record, its recurrence the public rule.
using corvanta_core::QuickAddResult;

// `now_epoch_ms` anchors every relative phrase; local time is now + `utc_offset_seconds`, and
// a local date and time becomes an instant by subtracting the same offset.
[[nodiscard]] QuickAddResult quick_add_parse(std::string_view input, std::int64_t now_epoch_ms,
                                             std::int32_t utc_offset_seconds);

}  // namespace corvanta_core::planning
