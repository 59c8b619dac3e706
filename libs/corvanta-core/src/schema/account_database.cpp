/*
 * Supplies `db::Database` with the steps that turn a plain database into an account one. The ways
 * of opening differ in where the connection comes from, and all hand over the same
 * `account_open_steps()`. On the write connection `prepare_write_connection` runs
 * `run_schema_step` between loading the extension and registering the replicated tables, and
 * reports failures as a `DatabaseError` built from the lower layer's display text.
 */
#include "schema/account_database.hpp"

#include "replication/crsqlite.hpp"
#include "schema/schema.hpp"
#include "schema/sql_functions.hpp"
#include "sqlite/search_rank.hpp"

#include <utility>

namespace corvanta_core::schema {

namespace {

// Each step returns on failure, so a failed extension load leaves the schema untouched.
// Registration comes last because it needs the tables that the schema step creates. Without a path
// only the schema step runs.
db::DatabaseResult<> prepare_write_connection(sqlite::Connection& conn,
                                              const std::optional<std::string>& crsqlite_path) {
    if (crsqlite_path) {
        if (auto loaded = replication::load_extension(conn, *crsqlite_path); !loaded) {
            return std::unexpected(db::DatabaseError::cr_sqlite(loaded.error().display()));
        }
    }
    if (auto ok = run_schema_step(conn); !ok) {
        return ok;
    }
    if (crsqlite_path) {
        if (auto ok = replication::register_all_crrs(conn); !ok) {
            return std::unexpected(db::DatabaseError::cr_sqlite(ok.error().display()));
        }
    }
    return {};
}

}  // namespace

// Built once, on the first call, and shared by all later ones, so callers get a reference that
// stays valid until static objects are destroyed.
const db::OpenSteps& account_open_steps() {
    // Keyword search ranks with this function, and sender filters read addresses with that one,
    // on whichever connection serves the read.
    static const db::OpenSteps steps{
        .every_connection = {
            [](sqlite::Connection& conn) { return sqlite::register_rank_function(conn); },
            [](sqlite::Connection& conn) { return register_sender_address(conn); }},
        .prepare_write_connection = prepare_write_connection,
    };
    return steps;
}

db::DatabaseResult<> run_schema_step(sqlite::Connection& conn) {
    // A failed function registration is wrapped as a `MigrationError`, the hook's error type, so
    // it can leave here as a `Migration` error like a failed schema change.
    RunAllHooks hooks;
    hooks.register_functions = [](sqlite::Connection& c) -> MigrationResult<> {
        if (auto ok = register_sql_functions(c); !ok) {
            return std::unexpected(MigrationError::from_sqlite(std::move(ok.error())));
        }
        return {};
    };
    if (auto ok = run_all(conn, hooks); !ok) {
        return std::unexpected(db::DatabaseError::migration(ok.error().display()));
    }
    return {};
}

db::DatabaseResult<std::shared_ptr<db::Database>> open_account_database(
    std::string_view path, std::optional<std::string_view> crsqlite_path) {
    return db::Database::open(path, crsqlite_path, account_open_steps());
}

db::DatabaseResult<std::shared_ptr<db::Database>> open_account_database_in_memory() {
    return db::Database::open_in_memory(account_open_steps());
}

db::DatabaseResult<std::shared_ptr<db::Database>> account_database_with_connection(
    sqlite::Connection conn, std::string path, std::optional<std::string> crsqlite_path) {
    return db::Database::with_connection(std::move(conn), std::move(path), std::move(crsqlite_path),
                                         account_open_steps());
}

}  // namespace corvanta_core::schema
