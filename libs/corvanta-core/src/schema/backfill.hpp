#pragma once

// Resumable data backfills: the corrections whose cost grows with the corpus. During the open
// the gate runs such a correction inline on a small store and only registers it in
// `_data_backfill` on a large one (a row at offset 10000 of its source table); the driver then
// advances the first registered correction by one bounded batch per call, keeping a cursor
// (the last id processed, or for the full-text key the last rowid in decimal) and a phase
// (which source table is being walked), until it records the correction's key in
// `_data_migration` and deletes the registration.
//
// The driver runs on the write connection inside the caller's transaction, so a call's batch,
// its cursor update and a completion are committed together or not at all, and a failed call
// is repeated from the same cursor.

#include "db/database.hpp"
#include "schema/data_migrations.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::schema {

// A source table with more rows than this hands its correction to the driver.
inline constexpr std::int64_t kBackfillInlineRowLimit = 10000;

// The gate for one key. A recorded key drops any leftover registration and returns; a key the
// driver already owns returns; otherwise the correction runs inline (frame of
// run_keyed_migration) when `probe_table` holds at most kBackfillInlineRowLimit rows, and is
// registered (phase 0, empty cursor) when it holds more. `probe_table` is a fixed table name
// from code.
[[nodiscard]] DatabaseResult<> run_or_defer_backfill(sqlite::Connection& conn, std::string_view key,
                                                     std::string_view probe_table,
                                                     const MigrationBody& inline_body);

// The gate for one of the seven gated keys, with its fixed probe table and inline body. Any
// other key fails with the InvalidData case.
[[nodiscard]] DatabaseResult<> run_or_defer_backfill(sqlite::Connection& conn,
                                                     std::string_view key);

// Advances the first registered correction (in key order) by one batch of at most `limit` rows
// (a limit of 0 counts as 1), passing over empty phases and completions (at most 16 passes).
// Returns the batch size when registrations remain after a batch, the number of rows processed
// when none remain, and 0 when there was nothing to do (or the first registration's key is not
// a known correction).
[[nodiscard]] DatabaseResult<std::uint32_t> run_pending_data_backfills(sqlite::Connection& conn,
                                                                       std::uint32_t limit);

// "SELECT id FROM <table> WHERE id > ?1 AND (<filter>) ORDER BY id LIMIT ?2": the ids after
// `cursor` in text order. Table and filter are fixed texts from code.
[[nodiscard]] DatabaseResult<std::vector<std::string>> select_backfill_batch(
    sqlite::Connection& conn, std::string_view table, std::string_view filter,
    std::string_view cursor, std::uint32_t batch_size);

// Moves the registration of `key` past a processed batch: the cursor becomes the batch's last
// id; a short batch ends the phase, which either moves to `next_phase` (cursor reset) or, with
// no next phase, records the key and deletes the registration.
[[nodiscard]] DatabaseResult<> advance_backfill_cursor(sqlite::Connection& conn,
                                                       std::string_view key,
                                                       std::span<const std::string> ids,
                                                       std::uint32_t batch_size,
                                                       std::optional<std::int64_t> next_phase);

}  // namespace corvanta_core::schema
