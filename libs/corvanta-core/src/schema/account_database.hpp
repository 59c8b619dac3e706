#pragma once

// Opening an account database: the database of db/ with the set-up every account needs. On every
// connection the keyword-search ranking function; on the write connection the replicated-table
// extension (when a path is given), the schema step and the registration of the replicated
// tables.

#include "db/database.hpp"
#include "sqlite/sqlite.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::schema {

// The set-up steps of an account database.
[[nodiscard]] const db::OpenSteps& account_open_steps();

// The schema step of every open, on the write connection: registers the custom SQL functions,
// then creates and extends the schema and runs the data corrections. Fails with `Migration`.
[[nodiscard]] db::DatabaseResult<> run_schema_step(sqlite::Connection& conn);

// Opens (creating when missing) the account database at `path`; with `crsqlite_path` the
// replicated-table extension is loaded from it and the replicated tables are registered.
[[nodiscard]] db::DatabaseResult<std::shared_ptr<db::Database>> open_account_database(
    std::string_view path, std::optional<std::string_view> crsqlite_path = std::nullopt);

// A fresh, private in-memory account database (no read pool, no extension).
[[nodiscard]] db::DatabaseResult<std::shared_ptr<db::Database>> open_account_database_in_memory();

// Sets up an already open write connection as an account database and takes ownership of it;
// on failure the connection is closed.
[[nodiscard]] db::DatabaseResult<std::shared_ptr<db::Database>> account_database_with_connection(
    sqlite::Connection conn, std::string path, std::optional<std::string> crsqlite_path);

}  // namespace corvanta_core::schema
