#include "store/accounts/connection_lifecycle.hpp"

#include "store/common/query.hpp"

#include <span>
#include <utility>

namespace corvanta_core::store {

namespace {

using db::DatabaseError;
using db::DatabaseResult;

DatabaseResult<> exec_batch(sqlite::Connection& conn, std::string_view batch) {
    if (auto done = conn.exec(batch); !done) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
    }
    return {};
}

// Runs each statement with the given parameters; the first failure ends it.
template <class... Ps>
DatabaseResult<> run_each(sqlite::Connection& conn, std::span<const std::string_view> statements,
                          const Ps&... params) {
    for (std::string_view sql : statements) {
        if (auto step = execute(conn, sql, params...); !step) {
            return std::unexpected(std::move(step.error()));
        }
    }
    return {};
}

// ?1 the connection id, ?2 the time.
// A repeated destroy keeps the later time.
constexpr std::string_view kConnectionTombstone =
    "INSERT INTO provider_destroyed_connection (connection_id, destroyed_at) VALUES (?1, ?2) ON "
    "CONFLICT(connection_id) DO UPDATE SET destroyed_at = MAX(destroyed_at, "
    "excluded.destroyed_at)";

constexpr std::string_view kForgetIntent =
    "DELETE FROM provider_connection_lifecycle_intent WHERE connection_id = ?1";

constexpr std::string_view kChannelTombstones =
    "INSERT OR REPLACE INTO provider_destroyed_channel (channel_id, connection_id, destroyed_at) "
    "SELECT id, connection_id, ?2 FROM channel WHERE connection_id = ?1";

constexpr std::string_view kWorkingSets =
    "DROP TABLE IF EXISTS temp.destroy_activity; DROP TABLE IF EXISTS temp.destroy_contact; "
    "CREATE TEMP TABLE destroy_activity (id TEXT PRIMARY KEY); CREATE TEMP TABLE destroy_contact "
    "(id TEXT PRIMARY KEY);";

// ?1 the connection id; captured before the links that identify the rows go.
constexpr std::string_view kCaptureSets[] = {
    "INSERT INTO destroy_activity SELECT a.id FROM activity a JOIN channel ch ON ch.id = "
    "a.channel_id WHERE ch.connection_id = ?1",
    "INSERT INTO destroy_contact SELECT DISTINCT cc.contact_id FROM contact_channel cc JOIN "
    "channel ch ON ch.id = cc.channel_id WHERE ch.connection_id = ?1",
};

// On the temporary working set only, without parameters; children before their parents.
constexpr std::string_view kActivitySteps[] = {
    "UPDATE focus_session SET activity_id = NULL WHERE activity_id IN (SELECT id FROM "
    "destroy_activity)",
    "DELETE FROM activity_item WHERE activity_id IN (SELECT id FROM destroy_activity)",
    "DELETE FROM activity_resource WHERE activity_id IN (SELECT id FROM destroy_activity)",
    "DELETE FROM activity_history WHERE activity_id IN (SELECT id FROM destroy_activity)",
    "DELETE FROM work_log WHERE activity_id IN (SELECT id FROM destroy_activity)",
    "DELETE FROM activity WHERE id IN (SELECT id FROM destroy_activity)",
};

// ?1 the connection id.
constexpr std::string_view kChannelDataSteps[] = {
    "DELETE FROM message_group_message WHERE message_id IN ( SELECT m.id FROM message m JOIN "
    "channel ch ON ch.id = m.channel_id WHERE ch.connection_id = ?1)",
    "DELETE FROM triage_event WHERE channel_id IN (SELECT id FROM channel WHERE connection_id = "
    "?1)",
    "DELETE FROM label WHERE channel_id IN (SELECT id FROM channel WHERE connection_id = ?1)",
    "DELETE FROM thread WHERE channel_id IN (SELECT id FROM channel WHERE connection_id = ?1)",
    "DELETE FROM message WHERE channel_id IN (SELECT id FROM channel WHERE connection_id = ?1)",
    // Links go before the orphan test that decides which contacts die.
    "DELETE FROM contact_channel WHERE channel_id IN (SELECT id FROM channel WHERE connection_id "
    "= ?1)",
};

// Contacts of the working set left without any link, notes first; without parameters.
constexpr std::string_view kOrphanSteps[] = {
    "DELETE FROM contact_note WHERE contact_id IN ( SELECT dc.id FROM destroy_contact dc WHERE "
    "NOT EXISTS (SELECT 1 FROM contact_channel cc WHERE cc.contact_id = dc.id))",
    "DELETE FROM contact WHERE id IN ( SELECT dc.id FROM destroy_contact dc WHERE NOT EXISTS "
    "(SELECT 1 FROM contact_channel cc WHERE cc.contact_id = dc.id))",
};

// ?1 the connection id. Every status goes, "processing" included.
constexpr std::string_view kQueueAndChannels[] = {
    "DELETE FROM action_queue WHERE connection_id = ?1 OR channel_id IN (SELECT id FROM channel "
    "WHERE connection_id = ?1)",
    "DELETE FROM channel WHERE connection_id = ?1",
};

}  // namespace

DatabaseResult<bool> freeze_connection_in(sqlite::Connection& conn, std::string_view connection_id,
                                          double now) {
    auto intent = execute(
        conn,
        "INSERT INTO provider_connection_lifecycle_intent (connection_id, intent, created_at) "
        "VALUES (?1, 'disconnect_pending', ?2) ON CONFLICT(connection_id) DO UPDATE SET intent = "
        "'disconnect_pending', created_at = excluded.created_at",
        connection_id, now);
    if (!intent) {
        return std::unexpected(std::move(intent.error()));
    }
    auto frozen = execute(conn,
                          "UPDATE connection SET status = 'disconnected', tokens = NULL, "
                          "updated_at = ?2 WHERE id = ?1",
                          connection_id, now);
    if (!frozen) {
        return std::unexpected(std::move(frozen.error()));
    }
    if (*frozen == 0) {
        return false;
    }
    auto channels = execute(conn,
                            "UPDATE channel SET enabled = 0, next_sync_at = NULL, updated_at = ?2 "
                            "WHERE connection_id = ?1",
                            connection_id, now);
    if (!channels) {
        return std::unexpected(std::move(channels.error()));
    }
    auto unstarted = execute(conn,
                             "DELETE FROM action_queue WHERE status = 'queued' AND ( "
                             "connection_id = ?1 OR channel_id IN ( SELECT id FROM channel WHERE "
                             "connection_id = ?1))",
                             connection_id);
    if (!unstarted) {
        return std::unexpected(std::move(unstarted.error()));
    }
    return true;
}

DatabaseResult<bool> destroy_connection_in(sqlite::Connection& conn, std::string_view connection_id,
                                           double now) {
    // The tombstones first: the channel tombstones are taken from the rows before they go.
    if (auto done = execute(conn, kConnectionTombstone, connection_id, now); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = execute(conn, kForgetIntent, connection_id); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = execute(conn, kChannelTombstones, connection_id, now); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = exec_batch(conn, kWorkingSets); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = run_each(conn, kCaptureSets, connection_id); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = run_each(conn, kActivitySteps); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = run_each(conn, kChannelDataSteps, connection_id); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = run_each(conn, kOrphanSteps); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = run_each(conn, kQueueAndChannels, connection_id); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // The refresh policy goes with the row (ON DELETE CASCADE).
    auto removed = execute(conn, "DELETE FROM connection WHERE id = ?1", connection_id);
    if (!removed) {
        return std::unexpected(std::move(removed.error()));
    }
    if (auto done = exec_batch(conn,
                               "DROP TABLE temp.destroy_activity; DROP TABLE "
                               "temp.destroy_contact;");
        !done) {
        return std::unexpected(std::move(done.error()));
    }
    return *removed > 0;
}

DatabaseResult<bool> disconnect_settled(sqlite::Connection& conn, std::string_view connection_id) {
    auto settled = conn.query_one<bool>(
        "SELECT EXISTS(SELECT 1 FROM provider_connection_lifecycle_intent WHERE connection_id = ?1 "
        "AND intent = 'disconnected') AND NOT EXISTS(SELECT 1 FROM connection WHERE id = ?1 AND ( "
        "status IS NULL OR status <> 'disconnected' OR tokens IS NOT NULL)) AND NOT EXISTS(SELECT "
        "1 FROM channel WHERE connection_id = ?1 AND ( enabled <> 0 OR next_sync_at IS NOT NULL)) "
        "AND NOT EXISTS(SELECT 1 FROM action_queue WHERE status = 'queued' AND ( connection_id = "
        "?1 OR channel_id IN ( SELECT id FROM channel WHERE connection_id = ?1)))",
        connection_id);
    if (!settled) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(settled.error())));
    }
    return *settled;
}

DatabaseResult<> mark_disconnect_final_in(sqlite::Connection& conn,
                                          std::string_view connection_id) {
    auto done = execute(conn,
                        "UPDATE provider_connection_lifecycle_intent SET intent = 'disconnected' "
                        "WHERE connection_id = ?1",
                        connection_id);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

}  // namespace corvanta_core::store
