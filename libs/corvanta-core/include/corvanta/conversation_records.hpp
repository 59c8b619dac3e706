#pragma once

// Whole-account facts about conversations. A conversation is identified by its channel and its
// conversation id: a message's provider thread id, else the part of its key after the first
// ':', else the message's own id.

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta_core {

// The inbox conversations that are put aside: those whose newest inbox message is snoozed past
// the caller's `now`.
struct SnoozedThreadSummary {
    std::uint32_t count = 0;
    // The earliest snooze end among them (seconds since the Unix epoch); absent when `count` is 0.
    std::optional<double> next_wake;

    friend bool operator==(const SnoozedThreadSummary&, const SnoozedThreadSummary&) = default;
};

// One inbox message (status "pending") reduced to what grouping it into conversations and
// counting them needs: no body, no other column, and of its metadata only the top-level values
// that name its mail conversation, each present only when it is a JSON string (none when the
// metadata is not valid JSON).
struct InboxCountRow {
    std::string id;
    std::optional<std::string> channel_id;
    std::optional<std::string> key;
    std::optional<std::string> thread_id;
    double timestamp = 0;
    std::optional<double> snoozed_until;
    bool is_read = false;
    std::optional<std::string> references;
    std::optional<std::string> in_reply_to;
    std::optional<std::string> message_id;
    std::optional<std::string> internet_message_id;

    friend bool operator==(const InboxCountRow&, const InboxCountRow&) = default;
};

}  // namespace corvanta_core
