#pragma once

// Schema steps that do more than create tables and add columns: the one-time renumbering of
// chat messages, the connection-suggestion scan triggers and the discard of matches without a
// rule fingerprint, the rebuild of the MCP client table of old releases, and the one-time
// removal of duplicate activities and contact channels. `run_all` calls them at their places;
// each is safe to repeat.

#include "schema/schema.hpp"
#include "sqlite/sqlite.hpp"

#include <string_view>

namespace corvanta_core::schema {

// Target of the log event of the MCP client rebuild.
inline constexpr std::string_view kMcpClientLogTarget =
    "corvanta_core::storage::migration::mcp_client";
inline constexpr std::string_view kMcpClientRebuiltMessage =
    "mcp: replaced the pre-1.56 client table; re-approve any MCP clients";

// Creates chat_session and chat_message, ensures chat_message.sequence and numbers each
// session's messages 1, 2, 3 ... in insertion order when the column was missing before the
// step; then the unique index on (session_id, sequence). All in one transaction, so a step that
// stops part-way leaves the tables as they were.
[[nodiscard]] MigrationResult<> repair_chat_message_sequence(sqlite::Connection& conn);

// Creates connect_match and connect_scan_state, replaces the four scan-state triggers on
// message, ensures connect_match.rule_fingerprint, deletes the matches without one and
// replaces the superseded rule index.
[[nodiscard]] MigrationResult<> repair_connect_scan_support(sqlite::Connection& conn);

// Drops an mcp_client table that has token_hash but no identity (its rows cannot be carried
// over), then creates the table and its two unique partial indices when missing.
[[nodiscard]] MigrationResult<> rebuild_mcp_client(sqlite::Connection& conn);

// One-shot under "dedup_cleanup_v1": keeps one activity per non-empty key and one contact
// channel per non-empty (channel_id, external_id), the most recently updated (ties: greatest
// id), then records the key.
[[nodiscard]] MigrationResult<> cleanup_duplicates(sqlite::Connection& conn);

// Keyed corrections recorded in _data_migration (the same table and statements the data
// migrations use).
[[nodiscard]] MigrationResult<bool> migration_key_recorded(sqlite::Connection& conn,
                                                           std::string_view key);
// Records the key with the current time in whole seconds; an existing record keeps its time.
[[nodiscard]] MigrationResult<> record_migration_key(sqlite::Connection& conn,
                                                     std::string_view key);

}  // namespace corvanta_core::schema
