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

// The inbox's conversations, told apart as StorageHandle::inbox_conversation_counts says (by
// their mail headers first, so across channels).
struct InboxConversationCounts {
    // Conversations shown in the inbox.
    std::int64_t total = 0;
    // Those of them with an unread inbox message.
    std::int64_t unread = 0;

    friend bool operator==(const InboxConversationCounts&,
                           const InboxConversationCounts&) = default;
};

}  // namespace corvanta_core
