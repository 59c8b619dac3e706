#pragma once

// The account database's link to the replicated-table extension: loading it into the write
// connection and registering the replicated tables.

#include "sqlite/sqlite.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace corvanta_core::storage::crsqlite {

struct CrSqliteError {
    enum class Kind {
        // The extension did not load: `subject` is the path, `sqlite` SQLite's failure.
        LoadExtension,
        // A table could not be made replicated: `subject` is the table name.
        AsCrr,
    };

    Kind kind = Kind::LoadExtension;
    std::string subject;
    sqlite::SqliteError sqlite;

    [[nodiscard]] static CrSqliteError load_extension(std::string path, sqlite::SqliteError error);
    [[nodiscard]] static CrSqliteError as_crr(std::string table, sqlite::SqliteError error);

    // "failed to load cr-sqlite extension at <path>: <error>" or
    // "crsql_as_crr('<table>') failed: <error>".
    [[nodiscard]] std::string display() const;
};

// Loads the extension at `path` into `conn` through the wrapper's scoped loading (SQL
// load_extension() stays off).
[[nodiscard]] std::expected<void, CrSqliteError> load_extension(sqlite::Connection& conn,
                                                                std::string_view path);

// Makes the replicated tables conflict-free replicated tables; safe to repeat.
[[nodiscard]] std::expected<void, CrSqliteError> register_all_crrs(sqlite::Connection& conn);

}  // namespace corvanta_core::storage::crsqlite
