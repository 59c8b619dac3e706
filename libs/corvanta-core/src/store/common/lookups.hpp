#pragma once

// Fixed single-row lookups run on the caller's connection (a read connection, or the write
// connection inside the caller's transaction, whose earlier writes they then see).

#include "db/database.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanta_core::store {

// Triage events that automation rules produced with period_start <= occurred_at < period_end.
[[nodiscard]] db::DatabaseResult<std::int64_t> rule_triage_event_count(sqlite::Connection& conn,
                                                                       double period_start,
                                                                       double period_end);

// The connection behind an email channel that is not deleted, when that connection is active
// (status NULL or "active"); absent otherwise.
[[nodiscard]] db::DatabaseResult<std::optional<std::string>> active_email_connection_for_channel(
    sqlite::Connection& conn, std::string_view channel_id);

// The same, with the slug of the connection's source ("" when the source row is missing).
[[nodiscard]] db::DatabaseResult<std::optional<std::pair<std::string, std::string>>>
active_email_connection_and_source_for_channel(sqlite::Connection& conn,
                                               std::string_view channel_id);

}  // namespace corvanta_core::store
