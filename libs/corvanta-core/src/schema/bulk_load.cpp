/*
 * Drops the deferred indices ahead of a first sync and creates them again afterwards, both from
 * the one list ddl::kBulkLoadDeferredIndices, so that what the first function drops is what the
 * second restores.
 */
#include "schema/bulk_load.hpp"

#include "schema/ddl.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace corvanta_core::schema {

namespace {

db::DatabaseResult<bool> index_exists(sqlite::Connection& conn, std::string_view name) {
    auto found = conn.query_one<std::int64_t>(
        "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = ?1", name);
    if (!found) {
        return std::unexpected(db::DatabaseError::from_sqlite(std::move(found.error())));
    }
    return *found != 0;
}

}  // namespace

db::DatabaseResult<bool> defer_indices_for_bulk_load(sqlite::Connection& conn) {
    // Immediate mode takes the write lock before the emptiness check, so no other connection can
    // add a message between the check and the drops.
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
    if (!tx) {
        return std::unexpected(db::DatabaseError::from_sqlite(std::move(tx.error())));
    }
    auto empty = conn.query_one<std::int64_t>("SELECT NOT EXISTS (SELECT 1 FROM message)");
    if (!empty) {
        return std::unexpected(db::DatabaseError::from_sqlite(std::move(empty.error())));
    }
    if (*empty == 0) {
        // Leaves without a commit: nothing has been changed, and tx ends with its scope.
        return false;
    }
    for (const ddl::DeferredIndex& index : ddl::kBulkLoadDeferredIndices) {
        if (auto dropped = conn.exec("DROP INDEX IF EXISTS " + std::string(index.name)); !dropped) {
            return std::unexpected(db::DatabaseError::from_sqlite(std::move(dropped.error())));
        }
    }
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(db::DatabaseError::from_sqlite(std::move(committed.error())));
    }
    return true;
}

db::DatabaseResult<> build_deferred_indices(sqlite::Connection& conn) {
    // Opens no transaction of its own. Outside one, indices built before a failure stay, and a
    // repeated call skips them and goes on with the rest.
    for (const ddl::DeferredIndex& index : ddl::kBulkLoadDeferredIndices) {
        auto exists = index_exists(conn, index.name);
        if (!exists) {
            return std::unexpected(std::move(exists.error()));
        }
        if (*exists) {
            continue;
        }
        if (auto created = conn.exec(index.create); !created) {
            return std::unexpected(db::DatabaseError::from_sqlite(std::move(created.error())));
        }
    }
    return {};
}

}  // namespace corvanta_core::schema
