#pragma once

// The triage log: an append-only record of the user's triage gestures (archive, trash, snooze,
// read, unread, ...) on messages, read back by time window and pruned after 180 days. It stays
// on the device and has no observers.

#include "corvanta/triage_records.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The record is public (the storage handle hands it out).
using corvanta_core::TriageEvent;

// Events older than this many seconds before `now` are pruned (180 days).
inline constexpr double kRetentionSeconds = 15552000;

// Per sender of single-message gestures: how many there were.
struct TriageSenderTotal {
    std::string sender_email;
    std::int64_t count = 0;
};

// Per sender with at least three single-message gestures on unread mail: their number and the
// first and last time.
struct UnreadTriageSpan {
    std::string sender_email;
    std::int64_t count = 0;
    double first_at = 0;
    double last_at = 0;
};

// The archive rule's two reads, made together.
struct ArchiveHabitRows {
    std::vector<TriageSenderTotal> totals;
    std::vector<UnreadTriageSpan> spans;
};

// One snooze with its end time.
struct SnoozeEvent {
    std::string sender_email;
    double occurred_at = 0;
    double snooze_until = 0;
};

class TriageEventRepository {
  public:
    explicit TriageEventRepository(std::shared_ptr<Database> db);

    // Puts each event in step with its stored message before it is logged: a stored message
    // gives the conversation key (its effective thread id) and, when it has one, the channel;
    // for a message that is not stored, a conversation key that starts with the event's own
    // channel id and a colon loses that prefix. A failing read fails the whole call.
    [[nodiscard]] DatabaseResult<std::vector<TriageEvent>> normalize(
        std::vector<TriageEvent> events) const;

    // Stores every event in one transaction, or none of them (the first failure is returned).
    [[nodiscard]] DatabaseResult<> insert_many(const std::vector<TriageEvent>& events) const;

    // Events with `occurred_at` at or after `since`, oldest first.
    [[nodiscard]] DatabaseResult<std::vector<TriageEvent>> window(double since) const;

    // The habit miners' reads, each one read on a read connection (the archive rule's two
    // statements on the same one). Rows come in the statements' own order (grouped by sender;
    // snoozes by sender).
    [[nodiscard]] DatabaseResult<ArchiveHabitRows> archive_habit_rows() const;
    [[nodiscard]] DatabaseResult<std::vector<SnoozeEvent>> snoozes() const;

    // Deletes the events more than 180 days older than `now`; one exactly that old stays.
    [[nodiscard]] DatabaseResult<> prune_old(double now) const;

  private:
    std::shared_ptr<Database> db_;
};

}  // namespace corvanta_core::store
