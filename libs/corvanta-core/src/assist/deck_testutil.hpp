/*
 * Builds the records the deck tests feed in, around one fixed moment, so that a test names just
 * the fields its rule depends on. Times are seconds since the epoch, given as offsets from `kNow`.
 * A task carries its due date inside the description, whereas an event has start and end times;
 * conversations and threads share one channel, so they can be paired by id.
 */
#pragma once

// Builders of the records the card rules read, for the tests of the deck.

#include "assist/cards.hpp"
#include "base/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta_core::assist::testutil {

// Monday 2023-11-13 12:00:00 UTC.
inline constexpr double kNow = 1'699'876'800;
inline constexpr double kHour = 3'600;
inline constexpr double kDay = 86'400;

// A description ending with a scheduling block whose due date is `due` (whole seconds).
inline std::string with_due(double due, const std::string& text = "") {
    return text + "\n\n<!--corvanta-metadata:{\"dueDate\":\"" +
           corvanta_base::rfc3339::format_seconds(static_cast<std::int64_t>(due)) + "\"}-->";
}

inline Activity task(std::string id, std::string title, std::optional<double> due,
                     std::string status = "ready") {
    Activity a;
    a.id = std::move(id);
    a.type = "task";
    a.title = std::move(title);
    a.status = std::move(status);
    // Without a due date the description stays unset, so there is no metadata block to find.
    if (due) {
        a.description = with_due(*due);
    }
    return a;
}

inline Activity event(std::string id, std::string title, double start, double end) {
    Activity a;
    a.id = std::move(id);
    a.type = "event";
    a.title = std::move(title);
    a.status = "ready";
    a.start_time = start;
    a.end_time = end;
    return a;
}

inline ConversationReplyState conversation(std::string id, double last_at, bool last_from_me,
                                           bool earlier_from_me) {
    ConversationReplyState s;
    s.conversation_id = std::move(id);
    // Reads the stored field because `id` has already been moved from.
    s.subject = "Subject " + s.conversation_id;
    s.channel_id = "ch-mail";
    s.last_at = last_at;
    s.last_from_me = last_from_me;
    s.earlier_from_me = earlier_from_me;
    return s;
}

inline Thread thread(std::string id, double latest, bool all_read = false) {
    Thread t;
    t.id = std::move(id);
    t.channel_id = "ch-mail";
    // Thread "th-1" gets external id "conv-th-1", the id a test must give to `conversation` to
    // make the two belong together.
    t.external_id = "conv-" + t.id;
    t.subject = "Thread " + t.id;
    t.latest_message_at = latest;
    t.is_all_read = all_read;
    return t;
}

}  // namespace corvanta_core::assist::testutil
