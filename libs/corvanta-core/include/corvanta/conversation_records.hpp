#pragma once

// Whole-account facts about conversations. A conversation is identified by its channel and its
// conversation id: a message's provider thread id, else the part of its key after the first
// ':', else the message's own id.

#include <cstdint>
#include <optional>

namespace corvanta_core {

// The inbox conversations that are put aside: those whose newest inbox message is snoozed past
// the caller's `now`.
struct SnoozedThreadSummary {
    std::uint32_t count = 0;
    // The earliest snooze end among them (seconds since the Unix epoch); absent when `count` is 0.
    std::optional<double> next_wake;

    friend bool operator==(const SnoozedThreadSummary&, const SnoozedThreadSummary&) = default;
};

}  // namespace corvanta_core
