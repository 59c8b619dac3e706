#pragma once

// The triage log: an append-only record of the user's triage gestures (archive, trash, snooze,
// read, unread, ...) on messages, read back by time window and pruned after 180 days. It stays
// on the device and has no observers.

#include "corvanta/triage_records.hpp"
#include "db/database.hpp"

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

    // Deletes the events more than 180 days older than `now`; one exactly that old stays.
    [[nodiscard]] DatabaseResult<> prune_old(double now) const;

  private:
    std::shared_ptr<Database> db_;
};

}  // namespace corvanta_core::store
