/*
 * Reads and writes channel rows and keeps observers in step with them. Full records go through one
 * guarded write, which runs either the replacing or the discovery statement, while the sync and
 * metadata updates carry their guards inside the SQL. Once a row has changed, the instance methods
 * refresh an observer table that copies of the repository share. Destroy stands apart: it is
 * static, takes the lifecycle gate, the write connection and a transaction in that order, settles
 * the channel's connection and capability, and hands over to purge, which writes the tombstone
 * before it deletes the imported rows.
 */
#include "store/accounts/channel.hpp"

#include "base/clock.hpp"
#include "base/json.hpp"
#include "db/row.hpp"
#include "store/common/query.hpp"

#include <mutex>
#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kTable = "channel";
// The id breaks ties between channels of the same name, so repeated lists come back in the same
// order.
constexpr std::string_view kOrder = "name ASC, id ASC";

// EXISTS gives 0 or 1 even when the tables are empty, so this yields exactly one row, as
// query_flag expects. Either tombstone is enough to block a write.
constexpr std::string_view kTombstoned =
    "SELECT EXISTS (SELECT 1 FROM provider_destroyed_channel WHERE channel_id = ?1) OR EXISTS "
    "(SELECT 1 FROM provider_destroyed_connection WHERE connection_id = ?2)";

constexpr std::string_view kHasIntent =
    "SELECT EXISTS (SELECT 1 FROM provider_connection_lifecycle_intent WHERE connection_id = ?1)";

// An empty source id is filled in from the connection: '' with a connection whose source is 's1'
// stores 's1', a given 's2' stays 's2', and an unknown connection leaves ''. The last '' keeps the
// column from becoming NULL. REPLACE drops the old row first, so nothing of it survives that the
// record does not carry.
constexpr std::string_view kUpsert =
    "INSERT OR REPLACE INTO channel (id, connection_id, source_id, capability, name, external_id, "
    "enabled, metadata, state, last_sync_at, next_sync_at, created_at, updated_at, status) VALUES "
    "(?1,?2,COALESCE(NULLIF(?3, ''), (SELECT source_id FROM connection WHERE id = ?2), ''),?4,?5,"
    "?6,?7,?8,?9,?10,?11,?12,?13,?14)";

// Takes the same fourteen parameters in the same order as kUpsert, so that write can run either.
// On a conflict, columns absent from the SET list keep their stored value. Metadata has four
// cases: no new text keeps the old; no old text takes the new; two valid JSON texts are merged, so
// {"a":1,"b":2} with {"b":null,"c":3} gives {"a":1,"c":3}; if either is not valid JSON, the new
// text replaces the old.
constexpr std::string_view kUpsertDiscovered =
    "INSERT INTO channel (id, connection_id, source_id, capability, name, external_id, enabled, "
    "metadata, state, last_sync_at, next_sync_at, created_at, updated_at, status) VALUES "
    "(?1,?2,COALESCE(NULLIF(?3, ''), (SELECT source_id FROM connection WHERE id = ?2), ''),?4,?5,"
    "?6,?7,?8,?9,?10,?11,?12,?13,?14) ON CONFLICT(id) DO UPDATE SET connection_id = "
    "excluded.connection_id, source_id = excluded.source_id, capability = excluded.capability, "
    "name = excluded.name, external_id = excluded.external_id, enabled = excluded.enabled, "
    "metadata = CASE WHEN excluded.metadata IS NULL THEN channel.metadata WHEN channel.metadata "
    "IS NULL THEN excluded.metadata WHEN json_valid(channel.metadata) AND "
    "json_valid(excluded.metadata) THEN json_patch(channel.metadata, excluded.metadata) ELSE "
    "excluded.metadata END, status = excluded.status, updated_at = excluded.updated_at";

// The narrow writers share the guards of the upsert: nothing is written for a tombstoned
// channel or connection, and a disconnect intent keeps the channel disabled without a due date.
constexpr std::string_view kUpdateSyncState =
    "UPDATE channel SET state = ?2, last_sync_at = ?3, next_sync_at = CASE WHEN EXISTS (SELECT 1 "
    "FROM provider_connection_lifecycle_intent WHERE connection_id = channel.connection_id) THEN "
    "NULL ELSE ?4 END, enabled = CASE WHEN EXISTS (SELECT 1 FROM "
    "provider_connection_lifecycle_intent WHERE connection_id = channel.connection_id) THEN 0 "
    "ELSE enabled END WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM provider_destroyed_channel "
    "WHERE channel_id = ?1) AND NOT EXISTS (SELECT 1 FROM provider_destroyed_connection WHERE "
    "connection_id = channel.connection_id)";

// Stored text that is not JSON counts as an empty object.
constexpr std::string_view kPatchMetadata =
    "UPDATE channel SET metadata = json_patch(CASE WHEN metadata IS NOT NULL AND "
    "json_valid(metadata) THEN metadata ELSE '{}' END, ?2), updated_at = ?3, next_sync_at = CASE "
    "WHEN EXISTS (SELECT 1 FROM provider_connection_lifecycle_intent WHERE connection_id = "
    "channel.connection_id) THEN NULL ELSE next_sync_at END, enabled = CASE WHEN EXISTS (SELECT 1 "
    "FROM provider_connection_lifecycle_intent WHERE connection_id = channel.connection_id) THEN "
    "0 ELSE enabled END WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM provider_destroyed_channel "
    "WHERE channel_id = ?1) AND NOT EXISTS (SELECT 1 FROM provider_destroyed_connection WHERE "
    "connection_id = channel.connection_id)";

// Decodes by position, so the type list, the names bound below and kChannelColumns must keep one
// order. The first six columns are all strings: swapping two of them would compile and put values
// in the wrong fields.
DatabaseResult<Channel> channel_from_row(const db::Row& row) {
    auto cols =
        row.columns<std::string, std::string, std::string, std::string, std::string, std::string,
                    bool, std::optional<std::string>, std::optional<std::string>,
                    std::optional<double>, std::optional<double>, double, double, std::string>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    // Bound by reference to the decoded tuple, so the moves below take the strings out of it
    // instead of copying them.
    auto& [id, connection_id, source_id, capability, name, external_id, enabled, metadata, state,
           last_sync_at, next_sync_at, created_at, updated_at, status] = *cols;
    Channel c;
    c.id = std::move(id);
    c.connection_id = std::move(connection_id);
    c.source_id = std::move(source_id);
    c.capability = std::move(capability);
    c.name = std::move(name);
    c.external_id = std::move(external_id);
    c.enabled = enabled;
    c.metadata = std::move(metadata);
    c.state = std::move(state);
    c.last_sync_at = last_sync_at;
    c.next_sync_at = next_sync_at;
    c.created_at = created_at;
    c.updated_at = updated_at;
    c.status = std::move(status);
    return c;
}

// Shared by the repository's list and by the observer table, so both apply a filter in the same
// way and return the same order.
DatabaseResult<std::vector<Channel>> list_on(const Database& database,
                                             const ChannelFilter& filter) {
    Where where;
    if (filter.connection_id) {
        where.add("connection_id = ?", *filter.connection_id);
    }
    if (filter.capability) {
        where.add("capability = ?", *filter.capability);
    }
    // An absent flag and false mean the same here: no restriction. False does not ask for the
    // disabled channels.
    if (filter.enabled_only.value_or(false)) {
        where.add("enabled = 1");
    }
    // Soft-deleted channels are listed unless the caller asks to leave them out.
    if (filter.exclude_deleted.value_or(false)) {
        where.add("status != 'deleted'");
    }
    return list_rows(database, kTable, kChannelColumns, where, kOrder, channel_from_row);
}

// Reads the single value of a one-row query and turns a SQLite error into a DatabaseError. An
// error is kept apart from false, so a failed tombstone check cannot pass for "not tombstoned".
DatabaseResult<bool> query_flag(sqlite::Connection& conn, std::string_view sql,
                                std::string_view a) {
    auto flag = conn.query_one<bool>(sql, a);
    if (!flag) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(flag.error())));
    }
    return *flag;
}

DatabaseResult<bool> query_flag(sqlite::Connection& conn, std::string_view sql, std::string_view a,
                                std::string_view b) {
    auto flag = conn.query_one<bool>(sql, a, b);
    if (!flag) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(flag.error())));
    }
    return *flag;
}

// For SQL without parameters, which may hold several statements, such as the DROP and CREATE pairs
// in purge; statements with bound values go through execute.
DatabaseResult<> exec(sqlite::Connection& conn, std::string_view batch) {
    if (auto done = conn.exec(batch); !done) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
    }
    return {};
}

// Steps 3 to 8 of the destroy, inside the caller's transaction.
DatabaseResult<> purge(sqlite::Connection& conn, std::string_view channel_id,
                       std::string_view connection_id, std::string_view capability,
                       std::optional<std::string_view> keep_action_id) {
    // A channel may be destroyed more than once, so an existing tombstone is updated rather than
    // refused. It takes the new connection id but keeps the later time: with 200 stored and a
    // clock that now reads 150, it stays 200.
    DatabaseResult<std::int64_t> step = execute(
        conn,
        "INSERT INTO provider_destroyed_channel (channel_id, connection_id, destroyed_at) VALUES "
        "(?1, ?2, ?3) ON CONFLICT(channel_id) DO UPDATE SET connection_id = "
        "excluded.connection_id, destroyed_at = MAX(destroyed_at, excluded.destroyed_at)",
        channel_id, connection_id, corvanta_base::clock::now_seconds());
    if (!step) {
        return std::unexpected(std::move(step.error()));
    }

    // Activities of the channel, gathered once.
    if (auto done = exec(conn,
                         "DROP TABLE IF EXISTS temp.destroy_channel_activity; CREATE TEMP TABLE "
                         "destroy_channel_activity (id TEXT PRIMARY KEY);");
        !done) {
        return done;
    }
    // The order matters. The ids are gathered while the activities still exist, the rows that
    // refer to them are cleared next, and the activities go last. Focus sessions are kept and only
    // lose their link; the other dependent rows are deleted.
    constexpr std::string_view kActivitySteps[] = {
        "INSERT INTO destroy_channel_activity SELECT id FROM activity WHERE channel_id = ?1",
        "UPDATE focus_session SET activity_id = NULL WHERE activity_id IN (SELECT id FROM "
        "destroy_channel_activity)",
        "DELETE FROM activity_item WHERE activity_id IN (SELECT id FROM destroy_channel_activity)",
        "DELETE FROM activity_resource WHERE activity_id IN (SELECT id FROM "
        "destroy_channel_activity)",
        "DELETE FROM activity_history WHERE activity_id IN (SELECT id FROM "
        "destroy_channel_activity)",
        "DELETE FROM work_log WHERE activity_id IN (SELECT id FROM destroy_channel_activity)",
        "DELETE FROM activity WHERE id IN (SELECT id FROM destroy_channel_activity)",
    };
    for (std::size_t i = 0; i < std::size(kActivitySteps); ++i) {
        // Only the first statement has a placeholder; the rest work from the gathered ids and have
        // nothing to bind.
        step = i == 0 ? execute(conn, kActivitySteps[i], channel_id)
                      : execute(conn, kActivitySteps[i]);
        if (!step) {
            return std::unexpected(std::move(step.error()));
        }
    }
    // A temporary table would otherwise live as long as the connection, which outlasts this call.
    if (auto done = exec(conn, "DROP TABLE temp.destroy_channel_activity;"); !done) {
        return done;
    }

    // Messages, only for message channels (exact, case-sensitive).
    if (capability == "messages" || capability == "email") {
        // The group links are found through the message table by channel, so they must go while
        // the messages are still there. After the last statement the subquery would find nothing
        // and the links would stay behind.
        constexpr std::string_view kMessageSteps[] = {
            "DELETE FROM message_group_message WHERE message_id IN (SELECT id FROM message WHERE "
            "channel_id = ?1)",
            "DELETE FROM triage_event WHERE channel_id = ?1",
            "DELETE FROM label WHERE channel_id = ?1",
            "DELETE FROM thread WHERE channel_id = ?1",
            "DELETE FROM message WHERE channel_id = ?1",
        };
        for (std::string_view sql : kMessageSteps) {
            if (step = execute(conn, sql, channel_id); !step) {
                return std::unexpected(std::move(step.error()));
            }
        }
    }

    // Contacts reachable only through the channel, with their notes.
    if (auto done = exec(conn,
                         "DROP TABLE IF EXISTS temp.destroy_channel_contact; CREATE TEMP TABLE "
                         "destroy_channel_contact (id TEXT PRIMARY KEY);");
        !done) {
        return done;
    }
    // The contact ids are saved before the links are deleted, since those links are what leads
    // from the channel to its contacts. DISTINCT is needed because a contact linked to the channel
    // twice would break the primary key of the temporary table.
    constexpr std::string_view kContactSteps[] = {
        "INSERT INTO destroy_channel_contact SELECT DISTINCT contact_id FROM contact_channel WHERE "
        "channel_id = ?1",
        "DELETE FROM contact_channel WHERE channel_id = ?1",
    };
    for (std::string_view sql : kContactSteps) {
        if (step = execute(conn, sql, channel_id); !step) {
            return std::unexpected(std::move(step.error()));
        }
    }
    // Runs after the channel's own links are gone, so a link that remains belongs to another
    // channel. If A is linked to channels 1 and 2 and B to 1 alone, destroying 1 deletes B with
    // its notes and keeps A with its notes.
    constexpr std::string_view kOrphanSteps[] = {
        "DELETE FROM contact_note WHERE contact_id IN ( SELECT id FROM destroy_channel_contact dc "
        "WHERE NOT EXISTS ( SELECT 1 FROM contact_channel cc WHERE cc.contact_id = dc.id))",
        "DELETE FROM contact WHERE id IN ( SELECT id FROM destroy_channel_contact dc WHERE NOT "
        "EXISTS ( SELECT 1 FROM contact_channel cc WHERE cc.contact_id = dc.id))",
    };
    for (std::string_view sql : kOrphanSteps) {
        if (step = execute(conn, sql); !step) {
            return std::unexpected(std::move(step.error()));
        }
    }
    if (auto done = exec(conn, "DROP TABLE temp.destroy_channel_contact;"); !done) {
        return done;
    }

    // Without an id to keep, the IS NULL test lets every queue row of the channel go. The
    // comparison alone would not do: id != NULL is NULL, so no row would match. With 'q7' given,
    // all the channel's rows but q7 are deleted.
    step =
        execute(conn, "DELETE FROM action_queue WHERE channel_id = ?1 AND (?2 IS NULL OR id != ?2)",
                channel_id, keep_action_id);
    if (!step) {
        return std::unexpected(std::move(step.error()));
    }
    // Deleting no row is not an error here: destroy also comes this way with a fallback identity,
    // when the channel row is already gone.
    if (step = execute(conn, "DELETE FROM channel WHERE id = ?1", channel_id); !step) {
        return std::unexpected(std::move(step.error()));
    }
    return {};
}

}  // namespace

ChannelRepository::ChannelRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {
    // The list function holds the database, never the registry.
    std::shared_ptr<Database> db = database_;
    // Capturing the table would make it own itself and never be freed, and capturing this would
    // tie the function to one repository object, although copies share the table and may outlive
    // the first.
    table_ =
        std::make_shared<Table>([db](const ChannelFilter& filter) { return list_on(*db, filter); });
}

// The write is already done when this runs, so an error from here means that the refresh failed,
// not that the row was left unwritten.
DatabaseResult<> ChannelRepository::notify_if(bool changed) const {
    if (!changed) {
        return {};
    }
    return refresh();
}

DatabaseResult<std::vector<Channel>> ChannelRepository::list(const ChannelFilter& filter) const {
    return list_on(*database_, filter);
}

DatabaseResult<Channel> ChannelRepository::get(std::string_view id) const {
    return get_by_id(*database_, kTable, kChannelColumns, id, channel_from_row);
}

// The tombstone check, the intent check and the write share one hold of the write connection, so
// no other user of that connection can add a tombstone or intent between them. The inner scope
// lets go of it before the refresh, whose list function queries the same database.
DatabaseResult<> ChannelRepository::write(const Channel& channel, std::string_view sql) const {
    {
        auto held = database_->lock_conn();
        auto blocked = query_flag(held.conn(), kTombstoned, channel.id, channel.connection_id);
        if (!blocked) {
            return std::unexpected(std::move(blocked.error()));
        }
        // Reported as plain success, so a caller cannot tell from the result that nothing was
        // stored.
        if (*blocked) {
            return {};
        }
        auto frozen = query_flag(held.conn(), kHasIntent, channel.connection_id);
        if (!frozen) {
            return std::unexpected(std::move(frozen.error()));
        }
        // A disconnect intent overrides what the caller asked for: enabled with a due time of 500
        // is bound as disabled with no due time. The caller's record itself is not changed.
        const bool enabled = *frozen ? false : channel.enabled;
        const std::optional<double> next_sync_at = *frozen ? std::nullopt : channel.next_sync_at;
        // Bound by position as ?1 to ?14. The connection id also serves the lookup of the source
        // id inside both statements.
        auto written =
            execute(held.conn(), sql, channel.id, channel.connection_id, channel.source_id,
                    channel.capability, channel.name, channel.external_id, enabled,
                    channel.metadata, channel.state, channel.last_sync_at, next_sync_at,
                    channel.created_at, channel.updated_at, channel.status);
        if (!written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    return refresh();
}

DatabaseResult<> ChannelRepository::upsert(const Channel& channel) const {
    return write(channel, kUpsert);
}

DatabaseResult<> ChannelRepository::upsert_discovered(const Channel& channel) const {
    return write(channel, kUpsertDiscovered);
}

// An absent argument is stored as NULL, not taken as "leave as it is", so a caller must pass a
// state or time again to keep it. The row's updated_at is not touched.
DatabaseResult<bool> ChannelRepository::update_sync_state(
    std::string_view id, std::optional<std::string> state, std::optional<double> last_sync_at,
    std::optional<double> next_sync_at) const {
    // The guards sit in the statement itself, so checking and writing are one step. The caller
    // gives just the channel id, so the connection is taken from the stored row. A count of zero
    // means an unknown id or a tombstone; values equal to the stored ones still count as a write.
    auto changed = write_count(*database_, kUpdateSyncState, id, state, last_sync_at, next_sync_at);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    if (auto notified = notify_if(*changed > 0); !notified) {
        return std::unexpected(std::move(notified.error()));
    }
    return *changed > 0;
}

DatabaseResult<bool> ChannelRepository::patch_metadata(std::string_view id, std::string_view patch,
                                                       double updated_at) const {
    auto parsed = corvanta_base::json::parse(patch);
    // The patch must be an object because a JSON merge patch of another kind replaces its whole
    // target: [1] would wipe out all the stored metadata instead of merging into it.
    if (!parsed || !parsed->is_object()) {
        return std::unexpected(DatabaseError::invalid_data("metadata patch is not a JSON object"));
    }
    // With {"a":1,"b":2} stored, the patch {"b":null} leaves {"a":1}. An empty patch {} changes no
    // key but still sets updated_at, counts as a write and notifies.
    auto changed = write_count(*database_, kPatchMetadata, id, patch, updated_at);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    if (auto notified = notify_if(*changed > 0); !notified) {
        return std::unexpected(std::move(notified.error()));
    }
    return *changed > 0;
}

DatabaseResult<> ChannelRepository::soft_delete(std::string_view id) const {
    DatabaseResult<std::int64_t> changed;
    {
        auto held = database_->lock_conn();
        // The status test makes a second call match no row, so updated_at keeps the time of the
        // first deletion and the observers are not woken again.
        changed = execute(held.conn(),
                          "UPDATE channel SET status = 'deleted', updated_at = ?2 WHERE id = ?1 "
                          "AND status <> 'deleted'",
                          id, corvanta_base::clock::now_seconds());
    }
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    return notify_if(*changed > 0);
}

// An unknown id is a success without a refresh. As no tombstone is written, this call does not
// stop a later upsert from bringing the same id back, whereas destroy does.
DatabaseResult<> ChannelRepository::remove(std::string_view id) const {
    auto changed = write_count(*database_, "DELETE FROM channel WHERE id = ?1", id);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    return notify_if(*changed > 0);
}

DatabaseResult<db::Subscription> ChannelRepository::observe(
    ChannelFilter filter, std::shared_ptr<ChannelObserver> observer) const {
    return table_->observe(std::move(filter), std::move(observer));
}

DatabaseResult<> ChannelRepository::refresh() const {
    return table_->refresh();
}

db::BatchGuard ChannelRepository::begin_batch() const {
    return table_->begin_batch();
}

DatabaseResult<bool> ChannelRepository::destroy(
    const Database& database, std::string_view channel_id,
    std::optional<std::string_view> fallback_connection_id,
    std::optional<std::string_view> fallback_capability,
    std::optional<std::string_view> keep_action_id) {
    // Lock order: the lifecycle gate, then the write connection. Exclusive: no sync pass is half
    // way through writing the channel's data while it goes, and none starts until it is gone.
    std::unique_lock gate(database.lifecycle_gate());
    auto held = database.lock_conn();
    // Declared after the gate and the connection, so on every return the transaction ends first,
    // while both are still held.
    auto tx = sqlite::Transaction::begin(held.conn());
    if (!tx) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(tx.error())));
    }
    // Read inside the transaction and before the purge, which needs the capability to decide about
    // messages and deletes this row at its end.
    auto identity = held->query_optional<std::string, std::string>(
        "SELECT connection_id, capability FROM channel WHERE id = ?1", channel_id);
    if (!identity) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(identity.error())));
    }
    std::string connection_id;
    std::string capability;
    // The stored identity wins over the fallback. With no row, a fallback of "c1" and "email"
    // still writes the tombstone and clears leftover messages, while only one of the two leads to
    // the false answer below.
    if (*identity) {
        connection_id = std::move(std::get<0>(**identity));
        capability = std::move(std::get<1>(**identity));
    } else if (fallback_connection_id && fallback_capability) {
        connection_id = std::string(*fallback_connection_id);
        capability = std::string(*fallback_capability);
    } else {
        (void)tx->rollback();
        // False is not an error: the channel was not found and could not be identified, so no
        // tombstone was written either.
        return false;
    }
    if (auto purged = purge(held.conn(), channel_id, connection_id, capability, keep_action_id);
        !purged) {
        // Dropping the guard rolls the whole purge back, the tombstone included.
        (void)tx->rollback();
        return std::unexpected(std::move(purged.error()));
    }
    // Until the commit succeeds nothing counts as destroyed, so a failure here is returned as an
    // error and never as true.
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(committed.error())));
    }
    return true;
}

}  // namespace corvanta_core::store
