/*
 * Reads and writes the one sync_state row with fixed SQL statements. Reads go through a read
 * connection; each write holds the locked connection for its single statement, so no write depends
 * on a value read earlier. The writes are upserts, which lets them work whether or not the row
 * exists, and SQLite errors are turned into DatabaseError on the way out.
 */
#include "replication/sync_state.hpp"

#include "db/row.hpp"

#include <tuple>
#include <utility>

namespace corvanta_core::replication {

namespace {

using db::DatabaseError;

// The per-column upsert: "INSERT INTO sync_state (id, <column>) VALUES (0, ?1) ON CONFLICT(id)
// DO UPDATE SET <column> = excluded.<column>", for the three overwriting positions.
#define CORVANTA_SYNC_STATE_UPSERT(column)                                                         \
    "INSERT INTO sync_state (id, " column ") VALUES (0, ?1) ON CONFLICT(id) DO UPDATE SET " column \
    " = excluded." column

// The macro joins adjacent string literals, so its argument must be a literal too. Only the named
// column is updated: setting the timestamp to 50 on a row of 7, 10, 3, 9 leaves 7, 50, 3, 9.
constexpr std::string_view kSetChangesetVersionSql =
    CORVANTA_SYNC_STATE_UPSERT("last_changeset_version");
constexpr std::string_view kSetSyncTimestampSql = CORVANTA_SYNC_STATE_UPSERT("last_sync_timestamp");
constexpr std::string_view kSetExtractedDbVersionSql =
    CORVANTA_SYNC_STATE_UPSERT("last_extracted_db_version");

#undef CORVANTA_SYNC_STATE_UPSERT

// With two arguments MAX is a scalar function: stored 9 and given 5 stays 9, given 12 becomes 12.
// The comparison applies only on conflict; the first insert stores the value as given.
constexpr std::string_view kSetRelaySequenceSql =
    "INSERT INTO sync_state (id, last_relay_sequence) VALUES (0, ?1) ON CONFLICT(id) DO UPDATE "
    "SET last_relay_sequence = MAX(sync_state.last_relay_sequence, "
    "excluded.last_relay_sequence)";

// The column order must match the std::tie in get(). All four are 64-bit integers, so a swap would
// compile and silently mix up the positions.
constexpr std::string_view kGetSql =
    "SELECT last_changeset_version, last_sync_timestamp, last_extracted_db_version, "
    "last_relay_sequence FROM sync_state WHERE id = 0";

// Assigns the relay sequence plainly, without MAX, so this is the statement that can lower it
// while the row exists.
constexpr std::string_view kSetSql =
    "INSERT INTO sync_state (id, last_changeset_version, last_sync_timestamp, "
    "last_extracted_db_version, last_relay_sequence) VALUES (0, ?1, ?2, ?3, ?4) ON CONFLICT(id) "
    "DO UPDATE SET last_changeset_version = excluded.last_changeset_version, "
    "last_sync_timestamp = excluded.last_sync_timestamp, last_extracted_db_version = "
    "excluded.last_extracted_db_version, last_relay_sequence = excluded.last_relay_sequence";

// Success means the statement ran, not that a row changed; the result of execute is dropped.
DatabaseResult<> run(sqlite::Connection& conn, std::string_view sql, const auto&... params) {
    if (auto done = conn.execute(sql, params...); !done) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
    }
    return {};
}

}  // namespace

DatabaseResult<SyncState> SyncStateRepository::get() const {
    auto row = database_->with_read_conn([](sqlite::Connection& conn) {
        return db::query_row_optional(
            conn, kGetSql,
            db::TupleMapper<std::int64_t, std::int64_t, std::int64_t, std::int64_t>{});
    });
    // The outer layer is a failed query, the inner one a missing row. Only the first is an error;
    // for the second, the zeros SyncState starts with are returned.
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    SyncState state;
    if (*row) {
        std::tie(state.last_changeset_version, state.last_sync_timestamp,
                 state.last_extracted_db_version, state.last_relay_sequence) = **row;
    }
    return state;
}

DatabaseResult<> SyncStateRepository::set(const SyncState& state) const {
    auto held = database_->lock_conn();
    return run(held.conn(), kSetSql, state.last_changeset_version, state.last_sync_timestamp,
               state.last_extracted_db_version, state.last_relay_sequence);
}

// The statement must take exactly one parameter, ?1; the four single-position setters share this
// path.
DatabaseResult<> SyncStateRepository::write(std::string_view sql, std::int64_t value) const {
    auto held = database_->lock_conn();
    return run(held.conn(), sql, value);
}

DatabaseResult<> SyncStateRepository::set_last_changeset_version(std::int64_t value) const {
    return write(kSetChangesetVersionSql, value);
}

DatabaseResult<> SyncStateRepository::set_last_sync_timestamp(std::int64_t value) const {
    return write(kSetSyncTimestampSql, value);
}

DatabaseResult<> SyncStateRepository::set_last_extracted_db_version(std::int64_t value) const {
    return write(kSetExtractedDbVersionSql, value);
}

// A value below the stored one still reports success, so a caller who needs the effective sequence
// has to read it back with get().
DatabaseResult<> SyncStateRepository::set_last_relay_sequence(std::int64_t value) const {
    return write(kSetRelaySequenceSql, value);
}

// Deleting a row that isn't there succeeds too. Afterwards the next relay sequence meets no
// conflict, so it may be lower than the one removed.
DatabaseResult<> SyncStateRepository::clear() const {
    auto held = database_->lock_conn();
    return run(held.conn(), "DELETE FROM sync_state WHERE id = 0");
}

}  // namespace corvanta_core::replication
