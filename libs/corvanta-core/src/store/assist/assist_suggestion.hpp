#pragma once

// Assist suggestions (`assist_suggestion`): what on-device AI derived from the user's data
// (commitments made in sent mail), kept until the user accepts or declines them. A row's
// `source_key` blocks re-insertion for good, so a re-scan never brings a resolved suggestion
// back. Rows are never deleted. Local to the device; no observers.

#include "corvanta/assist_records.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using corvanta_core::AssistSuggestion;
using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The most rows `list_open_commitments` returns.
inline constexpr std::uint32_t kOpenCommitmentsCap = 500;

// The insert that drops a suggestion whose `source_key` exists, whatever that row's status; for
// callers that write inside their own transaction on the write connection.
[[nodiscard]] DatabaseResult<> insert_if_new_in(sqlite::Connection& conn,
                                                const AssistSuggestion& suggestion);

// The duplicate sweep's dismissal of one open commitment, stamped from the database clock; rows
// of other kinds or statuses are left alone. True when the row changed. For callers inside
// their own transaction on the write connection.
[[nodiscard]] DatabaseResult<bool> dismiss_open_commitment_in(sqlite::Connection& conn,
                                                              std::string_view id);

class AssistSuggestionRepository {
  public:
    explicit AssistSuggestionRepository(std::shared_ptr<Database> database)
        : database_(std::move(database)) {}

    // Every suggestion of the status, newest first.
    [[nodiscard]] DatabaseResult<std::vector<AssistSuggestion>> list(std::string_view status) const;
    // Open commitments, newest first and id ascending among equal times; at most
    // `kOpenCommitmentsCap`; limit 0 is empty without a query.
    [[nodiscard]] DatabaseResult<std::vector<AssistSuggestion>> list_open_commitments(
        std::uint32_t limit) const;
    // Success whether or not a row was written; an id clash with another source key fails.
    [[nodiscard]] DatabaseResult<> insert_if_new(const AssistSuggestion& suggestion) const;
    // Sets the status; "done" and "dismissed" stamp `resolved_at` from the database clock, any
    // other status clears it. A missing id is not an error.
    [[nodiscard]] DatabaseResult<> set_status(std::string_view id, std::string_view status) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
