#pragma once

// The cache of the cloud's scored connection suggestions (`connect_suggestion`, one row per
// source) with the user's decisions: a dismissed row, or one snoozed past a poll, keeps its
// status and snooze through that poll. The time of the last poll is "last_poll_at" of
// `connect_runtime_state`. Local to the device; no observers.

#include "corvanta/connect_records.hpp"
#include "db/database.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseResult;

inline constexpr std::string_view kConnectLastPollKey = "last_poll_at";

class ConnectSuggestionRepository {
  public:
    explicit ConnectSuggestionRepository(std::shared_ptr<Database> database)
        : database_(std::move(database)) {}

    // One poll, in one transaction: upserts every input (a row that is dismissed, or snoozed
    // past `cached_at`, keeps its status and snooze), deletes the open, unsnoozed rows the poll
    // did not return, and records `cached_at` as the last poll.
    [[nodiscard]] DatabaseResult<> cache(const std::vector<ConnectSuggestionInput>& suggestions,
                                         double cached_at) const;
    [[nodiscard]] DatabaseResult<std::optional<double>> last_polled_at() const;
    // The best open row with at least `minimum_score` that is not snoozed past `now` (score,
    // then latest match, then slug); at most one.
    [[nodiscard]] DatabaseResult<std::vector<ConnectSuggestion>> list_best(
        double now, double minimum_score) const;
    // Every row whatever its status or snooze, best first (score, then latest match, then
    // slug).
    [[nodiscard]] DatabaseResult<std::vector<ConnectSuggestion>> list_all() const;
    // Sets the status (not checked) and the snooze (absent clears it); an unknown slug is no
    // error.
    [[nodiscard]] DatabaseResult<> set_state(std::string_view source_slug, std::string_view status,
                                             std::optional<double> snooze_until) const;
    // Deletes every row; the last poll time stays.
    [[nodiscard]] DatabaseResult<> clear() const;
    // Deletes every row whose slug is not listed, whatever its status.
    [[nodiscard]] DatabaseResult<> retain(const std::vector<std::string>& source_slugs) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
