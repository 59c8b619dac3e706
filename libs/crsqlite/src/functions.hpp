// SQL functions and the crsql_changes module of the extension.
#pragma once

#include "connection.hpp"

namespace crsqlite {

// crsql_as_crr, crsql_site_id, crsql_db_version, crsql_begin_alter, crsql_commit_alter and the
// capture functions the triggers call.
[[nodiscard]] int register_functions(sqlite3* db, const std::shared_ptr<Connection>& conn);
// The eponymous virtual table crsql_changes.
[[nodiscard]] int register_changes_module(sqlite3* db, const std::shared_ptr<Connection>& conn);

// Re-creates the capture triggers of a table so that they match its current columns.
[[nodiscard]] Status sync_triggers(Connection& c, const TableInfo& t);

// Runs a callback body, turning an error result or any exception into an SQLite error.
template <class F>
void guarded(sqlite3_context* ctx, F&& body) noexcept {
    try {
        Status r = body();
        if (!r) {
            sqlite3_result_error(ctx, r.error().message.c_str(), -1);
            sqlite3_result_error_code(ctx, r.error().code);
        }
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    } catch (...) {
        sqlite3_result_error(ctx, "crsqlite: unexpected failure", -1);
    }
}

}  // namespace crsqlite
