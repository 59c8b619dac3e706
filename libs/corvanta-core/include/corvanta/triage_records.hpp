#pragma once

// The triage log's record: one triage gesture (archive, trash, snooze, read, ...) on one
// message, made by the user or by an automation rule. Written once, never updated; kept 180
// days. Times are seconds since the Unix epoch. No observers.

#include <optional>
#include <string>

namespace corvanta_core {

struct TriageEvent {
    std::string id;
    // "archive", "trash", "snooze", "read", ...
    std::string verb;
    std::string message_id;
    // The message's conversation: its provider thread id, else the part of its key after the
    // first ':', else its id. Taken from the stored message when there is one.
    std::string conversation_key;
    std::string channel_id;
    // The sender's bare address, and the part of it after the last '@'.
    std::string sender_email;
    std::string sender_domain;
    // Whether the message was unread before the gesture.
    bool was_unread = false;
    // Who made the gesture; automation writes "rule".
    std::string origin;
    // When a snooze ends, for snooze gestures.
    std::optional<double> snooze_until;
    double occurred_at = 0;

    friend bool operator==(const TriageEvent&, const TriageEvent&) = default;
};

}  // namespace corvanta_core
