#pragma once

// A first sync writes every message of an account, a commit of a few hundred at a time. An
// index keyed by a message id, a sender or a conversation takes an entry into nearly every one
// of its leaves at each such commit, so over the whole sync it is written many times its own
// size; built once after the last commit, it is sorted and written once. The indices so left
// out are ddl::kBulkLoadDeferredIndices: no write of the sync reads them, and a read that names
// one of them reads without it while it is missing.
//
// The schema procedure of every open creates those that are missing, so a sync that stops
// part-way (the process ended, the machine lost power) leaves a store that opens with them.

#include "db/database.hpp"
#include "sqlite/sqlite.hpp"

namespace corvanta_core::schema {

// Drops the deferred indices when the message table holds no row; whether it did. In one
// transaction on `conn`, the write connection.
[[nodiscard]] db::DatabaseResult<bool> defer_indices_for_bulk_load(sqlite::Connection& conn);

// Creates each deferred index that is missing (none is touched when all exist).
[[nodiscard]] db::DatabaseResult<> build_deferred_indices(sqlite::Connection& conn);

}  // namespace corvanta_core::schema
