#pragma once

// Behaviour suggestions mined from the triage log: senders the user always archives without
// reading, and senders the user always snoozes for about the same time. Read-only: the
// suggestions are returned with fresh random ids and stored only if the caller chooses to.

#include "corvanta/assist_records.hpp"
#include "db/database.hpp"

#include <memory>
#include <vector>

namespace corvanta_core::ai {

// A sender with three or more single-message gestures on unread mail spread over at least a
// day, and every single-message gesture on its mail made while unread: "behavior_rule",
// detail "archive". In the order of the grouped read.
[[nodiscard]] db::DatabaseResult<std::vector<AssistSuggestion>> mine_archive_habits(
    const std::shared_ptr<db::Database>& database, double now);

// A sender with three or more snoozes of positive length whose lengths barely spread (standard
// deviation below a fifth of the median): "behavior_snooze", detail {"snooze_hours": H} with H
// the median in whole hours (halves away from zero); none when H is 0. No defined order.
[[nodiscard]] db::DatabaseResult<std::vector<AssistSuggestion>> mine_snooze_habits(
    const std::shared_ptr<db::Database>& database, double now);

}  // namespace corvanta_core::ai
