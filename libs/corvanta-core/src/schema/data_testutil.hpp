#pragma once

// Test support for the data corrections: account stores built by the real schema procedure,
// with the SQL functions and the data-correction steps installed.

#include "schema/schema.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace corvanta_core::testutil {

// Opens `path` (":memory:" by default) with foreign keys on and runs the schema procedure.
[[nodiscard]] std::expected<sqlite::Connection, std::string> open_store(
    const std::string& path = ":memory:");

// Runs the schema procedure again on an open store.
[[nodiscard]] schema::MigrationResult<> run_schema(sqlite::Connection& conn);

// Every row of `sql` with its columns joined by '|' (NULL as "~"), in the query's order.
[[nodiscard]] std::vector<std::string> rows_of(sqlite::Connection& conn, const std::string& sql);

// Executes a batch and fails the current test on error.
void exec_or_fail(sqlite::Connection& conn, const std::string& sql);

// The one integer of `sql`.
[[nodiscard]] std::int64_t count_of(sqlite::Connection& conn, const std::string& sql);

}  // namespace corvanta_core::testutil
