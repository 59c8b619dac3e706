/*
 * Corrects existing rows of the account store in keyed steps, mostly constant SQL batches plus one
 * row-by-row loop for sender rules. run_keyed_migration is the frame: it looks up the key, opens a
 * savepoint, runs the body, records the key and releases. The functions ending in _body do the
 * bare work and leave that frame to their caller, while the last three routines enter it
 * themselves. SQLite and JSON failures are turned into DatabaseError and returned, so a failing
 * step travels up through the frame. The cross-link batch calls SQL functions prefixed corvanta_,
 * which must be registered on the connection beforehand.
 */
#include "schema/data_migrations.hpp"

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "schema/rule_fingerprint.hpp"

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvanta_core::schema {

namespace {

using sqlite::Connection;

DatabaseError data_migrations_sql_error(sqlite::SqliteError error) {
    return DatabaseError::from_sqlite(std::move(error));
}

// Runs a batch of parameterless statements.
DatabaseResult<> exec_batch(Connection& conn, std::string_view sql) {
    // No transaction is opened here, so undoing a batch that stops partway is left to the
    // savepoint around the caller.
    if (auto done = conn.exec(sql); !done) {
        return std::unexpected(data_migrations_sql_error(std::move(done.error())));
    }
    return {};
}

// 2440587.5 is the Julian day of the Unix epoch, so the difference is in days and the product is
// Unix seconds: Julian day 2440588.5 gives 86400. It is a macro because only string literals can
// be joined into a larger literal at compile time.
#define CORVANTA_NOW_SQL "(julianday('now') - 2440587.5) * 86400.0"
// Stops the build when this copy and the shared expression drift apart, which would put the age
// cutoff below on a different clock.
static_assert(std::string_view(CORVANTA_NOW_SQL) == sqlite::kNowSecondsSql);

// Insert rows of contact_cross_link for every message, every activity organizer and every
// activity attendee (the rows the cross-link triggers write for new rows).
constexpr std::string_view kContactCrossLinkBackfillSql =
    "INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at)\n"
    "    SELECT 'message', m.id, participant.value, m.channel_id, m.timestamp\n"
    "    FROM message m JOIN json_each(corvanta_message_contact_emails(m.sender, m.metadata)) "
    "participant;\n"
    "INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at)\n"
    "    SELECT 'activity', id, corvanta_contact_email(organizer), channel_id, start_time\n"
    "    FROM activity WHERE corvanta_contact_email(organizer) IS NOT NULL;\n"
    "INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at)\n"
    "    SELECT 'activity', attendee.id, attendee.email, attendee.channel_id, "
    "attendee.start_time\n"
    "    FROM (SELECT a.id AS id, a.channel_id AS channel_id, a.start_time AS start_time,\n"
    "                 corvanta_contact_email(CASE WHEN person.type = 'object'\n"
    "                     THEN json_extract(person.value, '$.email') ELSE person.value END) "
    "AS email\n"
    "          FROM activity a JOIN json_each(CASE WHEN json_valid(a.attendees) THEN "
    "a.attendees ELSE '[]' END) person) attendee\n"
    "    WHERE attendee.email IS NOT NULL;";

// Metadata that is NULL or malformed is replaced by '{}', because json_each raises an error on
// malformed text and would end the whole batch. A missing label_ids gives no rows. The cast stores
// numeric ids as text: {"label_ids":["a",7]} yields the labels 'a' and '7'.
constexpr std::string_view kMessageLabelBackfillSql =
    "INSERT OR IGNORE INTO message_label(message_id, label_external_id, channel_id)\n"
    "    SELECT m.id, CAST(label.value AS TEXT), m.channel_id\n"
    "    FROM message m, json_each(CASE WHEN json_valid(m.metadata) THEN m.metadata ELSE '{}' "
    "END, '$.label_ids') label;";

// The order matters: the last statement deletes each full-text row the lookup does not name, so
// with an unfilled lookup it would empty search_index. With rows 3 and 8 for one entity, the
// lookup gets 8 and row 3 goes. Rows lacking an entity type or id never enter the lookup and are
// deleted too.
constexpr std::string_view kSearchIndexLookupBackfillSql =
    "DELETE FROM search_index_lookup;\n"
    "INSERT INTO search_index_lookup (entity_type, entity_id, fts_rowid)\n"
    "    SELECT entity_type, entity_id, MAX(rowid) FROM search_index\n"
    "    WHERE entity_type IS NOT NULL AND entity_id IS NOT NULL\n"
    "    GROUP BY entity_type, entity_id;\n"
    "DELETE FROM search_index WHERE rowid NOT IN (SELECT fts_rowid FROM search_index_lookup);";

// MAX with several arguments returns NULL as soon as one of them is NULL, hence the COALESCE
// around the optional dates. An activity with start 100, end 200, no original start and a snooze
// until 150 gets 200. The tests for 0 and '' confine the updates to unfilled rows, so a repeat
// keeps values written since. A message whose channel or connection is not found keeps ''.
constexpr std::string_view kModelFidelityUpdatedAtSourceIdSql =
    "UPDATE activity SET updated_at = MAX(start_time, end_time, COALESCE(original_start_time, "
    "0), COALESCE(snoozed_until, 0)) WHERE updated_at = 0;\n"
    "UPDATE message SET updated_at = MAX(created_at, timestamp, COALESCE(snoozed_until, 0)) "
    "WHERE updated_at = 0;\n"
    "UPDATE message_group SET updated_at = created_at WHERE updated_at = 0;\n"
    "UPDATE message SET source_id = COALESCE((SELECT c.source_id FROM channel ch JOIN "
    "connection c ON c.id = ch.connection_id WHERE ch.id = message.channel_id), '') "
    "WHERE source_id = '';";

// Channels come first because threads copy from channel.source_id. In the reverse order, threads
// of a channel not yet filled would be given '' and the recorded key would keep the step from
// running again.
constexpr std::string_view kModelFidelityEntitySourceIdSql =
    "UPDATE channel SET source_id = COALESCE((SELECT connection.source_id FROM connection "
    "WHERE connection.id = channel.connection_id), '') WHERE source_id = '';\n"
    "UPDATE thread SET source_id = COALESCE((SELECT channel.source_id FROM channel WHERE "
    "channel.id = thread.channel_id), '') WHERE source_id = '';";

// The join on chunk 0 decides the status, and the first matching CASE arm wins. 63072000 seconds
// are 730 days: a message 800 days old is 'indexed' if chunk 0 is embedded and 'deferred' if not.
// A timestamp of 0 or below counts as unknown age and becomes 'pending'. Without an embedding,
// model_id and indexed_at are NULL. Entities already present in indexing keep their row, and
// cancelled activities are left out along with deleted ones.
constexpr std::string_view kSeedIndexingTableSql =
    "INSERT OR IGNORE INTO indexing(entity_type, entity_id, status, model_id, indexed_at)\n"
    "    SELECT 'message', m.id,\n"
    "           CASE WHEN e.entity_id IS NOT NULL THEN 'indexed'\n"
    "                WHEN m.timestamp > 0 AND m.timestamp < " CORVANTA_NOW_SQL
    " - 63072000 THEN 'deferred'\n"
    "                ELSE 'pending' END,\n"
    "           e.model_id, e.created_at\n"
    "    FROM message m LEFT JOIN embedding e\n"
    "        ON e.entity_type = 'message' AND e.entity_id = m.id AND e.chunk_index = 0\n"
    "    WHERE m.status != 'deleted';\n"
    "INSERT OR IGNORE INTO indexing(entity_type, entity_id, status, model_id, indexed_at)\n"
    "    SELECT 'activity', a.id,\n"
    "           CASE WHEN e.entity_id IS NOT NULL THEN 'indexed' ELSE 'pending' END,\n"
    "           e.model_id, e.created_at\n"
    "    FROM activity a LEFT JOIN embedding e\n"
    "        ON e.entity_type = 'activity' AND e.entity_id = a.id AND e.chunk_index = 0\n"
    "    WHERE a.status != 'deleted' AND a.status != 'cancelled';\n"
    "INSERT OR IGNORE INTO indexing(entity_type, entity_id, status, model_id, indexed_at)\n"
    "    SELECT 'contact', c.id,\n"
    "           CASE WHEN e.entity_id IS NOT NULL THEN 'indexed' ELSE 'pending' END,\n"
    "           e.model_id, e.created_at\n"
    "    FROM contact c LEFT JOIN embedding e\n"
    "        ON e.entity_type = 'contact' AND e.entity_id = c.id AND e.chunk_index = 0\n"
    "    WHERE c.status != 'deleted';";

// The age test is the exact complement of the 'deferred' test in the seeding batch, so deferred
// messages stay deferred. A message right at the cutoff counts as recent in both. Resetting
// next_chunk makes indexing start over instead of resuming in the middle of a body.
constexpr std::string_view kReindexMessageBodiesSql =
    "UPDATE indexing SET status = 'pending', model_id = NULL, indexed_at = NULL, next_chunk = 0 "
    "WHERE entity_type = 'message' AND EXISTS (SELECT 1 FROM message WHERE message.id = "
    "indexing.entity_id AND (message.timestamp <= 0 OR message.timestamp >= "
    "(julianday('now') - 2440587.5) * 86400.0 - 63072000))";

constexpr std::string_view kDeleteLegacyFailedSyncChannelRowsSql =
    "DELETE FROM action_queue WHERE action_type = 'sync_channel' AND status = 'failed'";

// Processing rows are requeued first so that they take part in the deduplication. If a channel has
// a processing row at rowid 1 and queued rows at 2 and 3, row 1 becomes queued and 2 and 3 are
// deleted. Rows without a channel are excluded on both sides, since GROUP BY would treat all NULLs
// as one channel and keep a single row.
constexpr std::string_view kCoalesceActiveSyncChannelRowsSql =
    "UPDATE action_queue SET status = 'queued', scheduled_for = NULL, rerun_requested = 0\n"
    "    WHERE action_type = 'sync_channel' AND status = 'processing';\n"
    "DELETE FROM action_queue\n"
    "    WHERE action_type = 'sync_channel' AND status = 'queued' AND channel_id IS NOT NULL\n"
    "      AND rowid NOT IN (SELECT MIN(rowid) FROM action_queue\n"
    "                        WHERE action_type = 'sync_channel' AND status = 'queued'\n"
    "                          AND channel_id IS NOT NULL\n"
    "                        GROUP BY channel_id);";

// The order decides which of several rules for the same address survives: the earliest created,
// with the id breaking ties.
constexpr std::string_view kSelectSenderRulesSql =
    "SELECT id, sender_email, created_at FROM sender_rule ORDER BY created_at ASC, id ASC";

// The conflict clause needs a unique index on fingerprint and covers that column alone; a
// violation of another constraint still fails the statement and so the migration. The sender
// rule's id is reused, and ?6 fills both created_at and updated_at.
constexpr std::string_view kInsertMigratedRuleSql =
    "INSERT INTO automation_rule (id, name, entity_type, conditions, action, action_params, "
    "enabled, source, fingerprint, hit_count, last_run_at, created_at, updated_at) VALUES "
    "(?1, ?2, 'message', ?3, 'archive', ?4, 1, 'migrated', ?5, 0, NULL, ?6, ?6) "
    "ON CONFLICT(fingerprint) DO NOTHING";

#undef CORVANTA_NOW_SQL

// The conditions of a single-sender archive rule: {"all":[{"field":"sender_email",
// "op":"equals","value":<address>}],"v":1}.
DatabaseResult<std::string> sender_conditions(const std::string& address) {
    using corvanta_base::json::Value;
    Value condition = Value::object()
                          .set("field", Value("sender_email"))
                          .set("op", Value("equals"))
                          .set("value", Value(address));
    Value conditions =
        Value::object().set("all", Value::array({std::move(condition)})).set("v", Value(1));
    // Sorted keys give equal conditions the same text. The fingerprint is computed from this text,
    // so a varying key order would let duplicates through.
    auto text = corvanta_base::json::write_sorted(conditions);
    if (!text) {
        return std::unexpected(DatabaseError::from_json(text.error()));
    }
    return std::move(*text);
}

}  // namespace

DatabaseResult<bool> data_migration_applied(Connection& conn, std::string_view key) {
    // COUNT returns a row even for an unknown key, so "not recorded" arrives as 0 and not as an
    // empty result.
    auto count =
        conn.query_one<std::int64_t>("SELECT COUNT(*) FROM _data_migration WHERE key = ?1", key);
    if (!count) {
        return std::unexpected(data_migrations_sql_error(std::move(count.error())));
    }
    return *count > 0;
}

// The division is done in floating point and then floored: 1700000000999 ms is stored as
// 1700000000.0.
DatabaseResult<> mark_data_migration_applied(Connection& conn, std::string_view key) {
    // Whole seconds, rounded down.
    const double applied_at =
        std::floor(static_cast<double>(corvanta_base::clock::now_millis()) / 1000.0);
    auto done = conn.execute(
        "INSERT OR IGNORE INTO _data_migration (key, applied_at) VALUES (?1, ?2)", key, applied_at);
    if (!done) {
        return std::unexpected(data_migrations_sql_error(std::move(done.error())));
    }
    return {};
}

DatabaseResult<> run_keyed_migration(Connection& conn, std::string_view key,
                                     const MigrationBody& body) {
    auto applied = data_migration_applied(conn, key);
    if (!applied) {
        return std::unexpected(std::move(applied.error()));
    }
    if (*applied) {
        return {};
    }
    // A savepoint also works inside a transaction the caller has already open, where BEGIN would
    // fail. The body must not commit or roll back the transaction itself, as that would remove
    // this savepoint before its release.
    auto savepoint = sqlite::Savepoint::begin(conn);
    if (!savepoint) {
        return std::unexpected(data_migrations_sql_error(std::move(savepoint.error())));
    }
    // Dropping the savepoint without a release rolls the body back.
    if (auto ran = body(conn); !ran) {
        return ran;
    }
    // The key is written before the release so that it and the body's changes become permanent
    // together. Recorded afterwards, a crash in between would leave the work done but the key
    // absent.
    if (auto marked = mark_data_migration_applied(conn, key); !marked) {
        return marked;
    }
    // Releasing an outermost savepoint is a commit and can fail like one, so the error has to
    // reach the caller.
    if (auto released = savepoint->release(); !released) {
        return std::unexpected(data_migrations_sql_error(std::move(released.error())));
    }
    return {};
}

// An attendee may be an object, whose '$.email' is taken, or a plain value used as it is. Attendee
// lists that are NULL or malformed count as empty, and addresses the SQL function maps to NULL
// produce no row.
DatabaseResult<> contact_cross_link_backfill_body(Connection& conn) {
    return exec_batch(conn, kContactCrossLinkBackfillSql);
}

DatabaseResult<> message_label_backfill_body(Connection& conn) {
    return exec_batch(conn, kMessageLabelBackfillSql);
}

// Needs the frame's savepoint: between its statements the lookup table is empty.
DatabaseResult<> search_index_lookup_backfill_body(Connection& conn) {
    return exec_batch(conn, kSearchIndexLookupBackfillSql);
}

DatabaseResult<> model_fidelity_updated_at_source_id_body(Connection& conn) {
    return exec_batch(conn, kModelFidelityUpdatedAtSourceIdSql);
}

DatabaseResult<> model_fidelity_entity_source_id_body(Connection& conn) {
    return exec_batch(conn, kModelFidelityEntitySourceIdSql);
}

DatabaseResult<> seed_indexing_table_body(Connection& conn) {
    return exec_batch(conn, kSeedIndexingTableSql);
}

DatabaseResult<> reindex_message_bodies_body(Connection& conn) {
    return exec_batch(conn, kReindexMessageBodiesSql);
}

DatabaseResult<> delete_legacy_failed_sync_channel_rows(Connection& conn) {
    return run_keyed_migration(conn, kDeleteLegacyFailedSyncChannelRowsKey, [](Connection& c) {
        return exec_batch(c, kDeleteLegacyFailedSyncChannelRowsSql);
    });
}

DatabaseResult<> coalesce_active_sync_channel_rows(Connection& conn) {
    return run_keyed_migration(conn, kCoalesceActiveSyncChannelRowsKey, [](Connection& c) {
        return exec_batch(c, kCoalesceActiveSyncChannelRowsSql);
    });
}

DatabaseResult<> migrate_sender_rules_to_automation(Connection& conn) {
    return run_keyed_migration(
        conn, kSenderRulesToAutomationKey, [](Connection& c) -> DatabaseResult<> {
            // The rules are fetched completely before the first insert, so no read is open while
            // the loop writes.
            auto rules = c.query_all<std::string, std::string, double>(kSelectSenderRulesSql);
            if (!rules) {
                return std::unexpected(data_migrations_sql_error(std::move(rules.error())));
            }
            for (const auto& [id, sender_email, created_at] : *rules) {
                const std::string_view trimmed =
                    corvanta_base::text::trim_unicode_whitespace(sender_email);
                // A blank address would produce a rule for an empty sender. It is skipped without
                // an error, and the key is still recorded.
                if (trimmed.empty()) {
                    continue;
                }
                const std::string address = corvanta_base::text::ascii_lower(trimmed);
                auto conditions = sender_conditions(address);
                if (!conditions) {
                    return std::unexpected(std::move(conditions.error()));
                }
                // The action and parameters given here must match the 'archive' in the insert
                // statement and the "{}" bound below; otherwise the fingerprint would describe a
                // different rule from the one stored.
                const std::string fingerprint = rule_fingerprint(*conditions, "archive", "{}");
                const std::string name = "Archive messages from " + address;
                // A duplicate fingerprint inserts nothing and still counts as success, so the loop
                // goes on with the next rule.
                auto inserted = c.execute(kInsertMigratedRuleSql, id, name, *conditions,
                                          std::string_view("{}"), fingerprint, created_at);
                if (!inserted) {
                    return std::unexpected(data_migrations_sql_error(std::move(inserted.error())));
                }
            }
            return {};
        });
}

}  // namespace corvanta_core::schema
