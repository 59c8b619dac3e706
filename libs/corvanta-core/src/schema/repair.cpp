#include "schema/repair.hpp"

#include "base/clock.hpp"
#include "base/logging.hpp"
#include "schema/ddl.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace corvanta_core::schema {

namespace {

using sqlite::Connection;

MigrationResult<> exec(Connection& conn, std::string_view sql) {
    if (auto done = conn.exec(sql); !done) {
        return std::unexpected(MigrationError::from_sqlite(std::move(done.error())));
    }
    return {};
}

template <class T>
MigrationResult<T> lift(std::expected<T, sqlite::SqliteError> result) {
    if (!result) {
        return std::unexpected(MigrationError::from_sqlite(std::move(result.error())));
    }
    return std::move(*result);
}

#define CORVANTA_TRY(expr)                                      \
    do {                                                        \
        if (auto result_ = (expr); !result_) {                  \
            return std::unexpected(std::move(result_.error())); \
        }                                                       \
    } while (false)

}  // namespace

MigrationResult<bool> migration_key_recorded(Connection& conn, std::string_view key) {
    auto count = lift(
        conn.query_one<std::int64_t>("SELECT COUNT(*) FROM _data_migration WHERE key = ?1", key));
    if (!count) {
        return std::unexpected(std::move(count.error()));
    }
    return *count > 0;
}

MigrationResult<> record_migration_key(Connection& conn, std::string_view key) {
    const double whole_seconds = std::floor(std::max(corvanta_base::clock::now_seconds(), 0.0));
    CORVANTA_TRY(
        lift(conn.execute("INSERT OR IGNORE INTO _data_migration (key, applied_at) VALUES (?1, ?2)",
                          key, whole_seconds)));
    return {};
}

MigrationResult<> repair_chat_message_sequence(Connection& conn) {
    // One transaction from the column check to the index: an open that stops half-way (between
    // adding the column and numbering the rows) leaves the table as it was before.
    auto savepoint = lift(sqlite::Savepoint::begin(conn));
    if (!savepoint) {
        return std::unexpected(std::move(savepoint.error()));
    }
    auto had_sequence = has_column(conn, "chat_message", "sequence");
    if (!had_sequence) {
        return std::unexpected(std::move(had_sequence.error()));
    }
    CORVANTA_TRY(exec(conn, ddl::kChat));
    CORVANTA_TRY(add_column_if_missing(conn, "chat_message", "sequence", "INTEGER NOT NULL", "0"));
    bool renumber = !*had_sequence;
    if (!renumber) {
        // An open of an older release interrupted between adding the column and numbering the
        // rows leaves every sequence at 0, and the unique index below could then never be
        // built. Number again only in that state: the index is still missing and a session
        // repeats a number or holds an unnumbered row (numbering starts at 1).
        auto stuck = lift(conn.query_one<bool>(
            "SELECT NOT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = "
            "'idx_chat_message_session_sequence') AND (EXISTS(SELECT 1 FROM chat_message WHERE "
            "sequence = 0) OR EXISTS(SELECT 1 FROM chat_message GROUP BY session_id, sequence "
            "HAVING COUNT(*) > 1))"));
        if (!stuck) {
            return std::unexpected(std::move(stuck.error()));
        }
        renumber = *stuck;
    }
    if (renumber) {
        CORVANTA_TRY(exec(conn, ddl::kChatMessageRenumber));
    }
    CORVANTA_TRY(exec(conn, ddl::kChatMessageSequenceIndex));
    if (auto released = savepoint->release(); !released) {
        return std::unexpected(MigrationError::from_sqlite(std::move(released.error())));
    }
    return {};
}

MigrationResult<> repair_connect_scan_support(Connection& conn) {
    CORVANTA_TRY(exec(conn, ddl::kConnectScan));
    CORVANTA_TRY(add_column_if_missing(conn, "connect_match", "rule_fingerprint", "TEXT", "''"));
    CORVANTA_TRY(exec(conn, ddl::kConnectMatchDeleteUnfingerprinted));
    return exec(conn, ddl::kConnectMatchFingerprintIndex);
}

MigrationResult<> rebuild_mcp_client(Connection& conn) {
    auto has_token_hash = has_column(conn, "mcp_client", "token_hash");
    if (!has_token_hash) {
        return std::unexpected(std::move(has_token_hash.error()));
    }
    if (*has_token_hash) {
        auto has_identity = has_column(conn, "mcp_client", "identity");
        if (!has_identity) {
            return std::unexpected(std::move(has_identity.error()));
        }
        if (!*has_identity) {
            // The old table keyed approvals by token only; its rows cannot be matched to a
            // peer identity, so the clients must be approved again.
            CORVANTA_TRY(exec(conn, "DROP TABLE mcp_client;"));
            corvanta_base::log::info(kMcpClientLogTarget, kMcpClientRebuiltMessage);
        }
    }
    return exec(conn, ddl::kMcpClient);
}

MigrationResult<> cleanup_duplicates(Connection& conn) {
    static constexpr std::string_view kKey = "dedup_cleanup_v1";
    auto recorded = migration_key_recorded(conn, kKey);
    if (!recorded) {
        return std::unexpected(std::move(recorded.error()));
    }
    if (*recorded) {
        return {};
    }
    CORVANTA_TRY(exec(conn, ddl::kDuplicateCleanup));
    return record_migration_key(conn, kKey);
}

#undef CORVANTA_TRY

}  // namespace corvanta_core::schema
