#pragma once

// Starting this database's replicated data over, as a device that has never synced.

#include "sqlite/sqlite.hpp"

#include <expected>

namespace corvanta_core::replication {

// Forgets this database's replicated state, inside the caller's transaction, on a connection
// without the extension: first the extension's capture triggers (they call functions only the
// loaded extension has, and nothing may record the deletions that follow), then every row of
// the replicated tables (their other triggers run, so the search and link rows derived from
// them go too), then the extension's own tables (change clocks, registrations, site ids,
// versions) and the device-sync positions. The next registration makes the database a new site
// that has never synced; every other table keeps its rows.
[[nodiscard]] std::expected<void, sqlite::SqliteError> forget_replicated_state(
    sqlite::Connection& conn);

}  // namespace corvanta_core::replication
