#include "schema/schema.hpp"

#include "base/logging_testutil.hpp"
#include "schema/repair.hpp"
#include "schema/sql_functions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace corvanta_core::schema {
namespace {

using sqlite::Connection;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// NOMUTEX leaves out SQLite's own locking of the connection, so one connection must not be used by
// two threads at a time. URI lets a path be given as a file: name.
constexpr int kWriteFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// The tables in creation order.
const std::vector<std::string> kTables = {
    "_data_migration",
    "_data_backfill",
    "source",
    "capability",
    "category",
    "connection",
    "connection_refresh_policy",
    "channel",
    "provider_destroyed_connection",
    "provider_destroyed_channel",
    "provider_connection_lifecycle_intent",
    "activity",
    "message",
    "contact_cross_link",
    "message_label",
    "thread",
    "label",
    "message_group",
    "message_group_message",
    "contact",
    "contact_channel",
    "contact_note",
    "activity_resource",
    "activity_item",
    "activity_history",
    "activity_group",
    "focus_session",
    "synced_pref",
    "work_log",
    "action_queue",
    "background_action_lease",
    "sync_state",
    "sync_row_writer",
    "ai_model",
    "ai_prompt",
    "assist_suggestion",
    "review_snapshot",
    "chat_session",
    "chat_message",
    "saved_view",
    "connect_match",
    "connect_scan_state",
    "connect_suggestion",
    "connect_runtime_state",
    "sender_rule",
    "automation_rule",
    "automation_run",
    "automation_state",
    "sweep_journal",
    "mcp_client",
    "mcp_audit",
    "triage_event",
    "source_capability",
    "source_category",
    "search_index",
    "search_index_lookup",
    "message_body_index",
    "message_body_index_lookup",
    "search_index_deferred",
    "embedding",
    "search_maintenance",
    "indexing",
};

// Sorted by name, because the test compares it position by position with a query ordered by name;
// a new index needs its entry at the sorted place. The indices SQLite makes for PRIMARY KEY and
// UNIQUE are filtered out by that query and are not listed.
const std::vector<std::string> kIndices = {
    "idx_action_queue_active_sync_channel",
    "idx_action_queue_queue",
    "idx_action_queue_scheduled",
    "idx_action_queue_status",
    "idx_activity_channel_id",
    "idx_activity_created_at",
    "idx_activity_group_grouping_key",
    "idx_activity_group_id",
    "idx_activity_group_sort_order",
    "idx_activity_history_activity_field_created",
    "idx_activity_history_activity_id",
    "idx_activity_history_created_at",
    "idx_activity_history_user_id",
    "idx_activity_item_activity_id",
    "idx_activity_item_position",
    "idx_activity_resource_activity_id",
    "idx_activity_resource_resource",
    "idx_activity_snoozed_until",
    "idx_activity_start_time",
    "idx_activity_status",
    "idx_activity_status_start_time",
    "idx_activity_universal_reference",
    "idx_assist_suggestion_status",
    "idx_assist_suggestion_status_resolved_at",
    "idx_automation_run_kind_ran_at",
    "idx_automation_run_ran_at",
    "idx_background_action_lease_claimed_at",
    "idx_capability_slug",
    "idx_category_slug",
    "idx_cc_channel_external",
    "idx_cc_channel_id",
    "idx_cc_contact_id",
    "idx_channel_capability",
    "idx_channel_connection_id",
    "idx_channel_source_id",
    "idx_channel_status",
    "idx_chat_message_session_sequence",
    "idx_chat_session_updated",
    "idx_connect_match_rule_fingerprint",
    "idx_connect_match_unposted",
    "idx_connect_scan_ruleset",
    "idx_connect_suggestion_open",
    "idx_connection_source_id",
    "idx_connection_status",
    "idx_connection_user_id",
    "idx_contact_cross_link_activity_email_time",
    "idx_contact_cross_link_message_email_time",
    "idx_contact_email",
    "idx_contact_last_name",
    "idx_contact_note_contact_id",
    "idx_contact_note_user_id",
    "idx_contact_status",
    "idx_embedding_entity",
    "idx_embedding_lsh0",
    "idx_embedding_lsh1",
    "idx_embedding_lsh2",
    "idx_embedding_lsh3",
    "idx_embedding_lsh4",
    "idx_embedding_lsh5",
    "idx_embedding_missing_ann",
    "idx_embedding_missing_sketch",
    "idx_embedding_model",
    "idx_focus_session_activity_id",
    "idx_focus_session_started_at",
    "idx_focus_session_status",
    "idx_indexing_body_pending_queue",
    "idx_indexing_pending_queue",
    "idx_label_channel_id",
    "idx_mcp_audit_created_at",
    "idx_mcp_client_identity",
    "idx_mcp_client_token_hash",
    "idx_message_channel_status_timestamp",
    "idx_message_effective_thread_latest",
    "idx_message_group_source_id",
    "idx_message_group_status",
    "idx_message_inbox_conversation",
    "idx_message_key",
    "idx_message_label_channel_label",
    "idx_message_sender_stats",
    "idx_message_snoozed_until",
    "idx_message_status_timestamp",
    "idx_message_thread_id",
    "idx_message_timestamp_id",
    "idx_message_universal_reference",
    "idx_message_unread_status",
    "idx_message_unread_timestamp",
    "idx_message_unsubscribe",
    "idx_mgm_group_id",
    "idx_provider_destroyed_channel_connection",
    "idx_review_snapshot_updated",
    "idx_saved_view_order",
    "idx_source_capability_capability_id",
    "idx_source_capability_source_id",
    "idx_source_capability_unique",
    "idx_source_category_category_id",
    "idx_source_category_source_id",
    "idx_source_category_unique",
    "idx_source_slug",
    "idx_synced_pref_namespace_status",
    "idx_thread_channel_external",
    "idx_thread_channel_id",
    "idx_thread_latest_message_at",
    "idx_thread_obligation",
    "idx_thread_priority",
    "idx_thread_source_id",
    "idx_thread_status",
    "idx_triage_event_origin_time",
    "idx_triage_event_sender_verb_time",
    "idx_triage_event_verb_time_conversation",
    "idx_work_log_activity_id",
    "idx_work_log_created_at",
    "idx_work_log_focus_session_id",
};

// Sorted by name for the same position by position comparison. A trigger added to the schema also
// changes the expected count of 38.
const std::vector<std::string> kTriggers = {
    "activity_contact_cross_link_delete",
    "activity_contact_cross_link_insert",
    "activity_contact_cross_link_update",
    "message_contact_cross_link_delete",
    "message_contact_cross_link_insert",
    "message_contact_cross_link_update",
    "trg_activity_ad",
    "trg_activity_embedding_status_au",
    "trg_activity_indexing_ad",
    "trg_activity_indexing_ai",
    "trg_activity_indexing_au",
    "trg_activity_search_ai",
    "trg_activity_search_au",
    "trg_contact_ad",
    "trg_contact_embedding_status_au",
    "trg_contact_indexing_ad",
    "trg_contact_indexing_ai",
    "trg_contact_indexing_au",
    "trg_contact_search_ai",
    "trg_contact_search_au",
    "trg_message_ad",
    "trg_message_body_indexing_status_au",
    "trg_message_body_invalidate_au",
    "trg_message_connect_scan_ad",
    "trg_message_connect_scan_ai",
    "trg_message_connect_scan_content_au",
    "trg_message_connect_scan_status_au",
    "trg_message_embedding_status_au",
    "trg_message_indexing_ad",
    "trg_message_indexing_ai",
    "trg_message_indexing_au",
    "trg_message_label_delete",
    "trg_message_label_insert",
    "trg_message_label_update",
    "trg_message_search_ai",
    "trg_message_search_au",
    "trg_message_search_defer_ai",
    "trg_message_search_defer_au",
};

// Strips spaces and tabs at both ends, no other whitespace, then lowers the letters.
std::string lower_trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // plain char can give for bytes above 127.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Simplified stand-ins for the two address functions the triggers call (their real
// behaviour is tested with the database): a bare address with an '@', lower-cased.
std::optional<std::string> stand_in_email(std::string_view raw) {
    if (auto open = raw.find('<'); open != std::string_view::npos) {
        if (auto close = raw.find('>', open); close != std::string_view::npos) {
            raw = raw.substr(open + 1, close - open - 1);
        }
    }
    std::string email = lower_trimmed(raw);
    // Text without an '@' is no address. Tests use senders such as 's' to get a message that has
    // no cross-link.
    if (email.find('@') == std::string::npos) {
        return std::nullopt;
    }
    return email;
}

// g++ 12 at -O2 reports the string, vector and number members of the Value temporaries
// returned below as maybe uninitialized when std::function moves them into its result. The move
// touches only the member the index names (the one each temporary was built with), so the
// report is false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
MigrationResult<> register_stand_in_functions(Connection& conn) {
    // The full-text deferral is the real one: the triggers' transaction behaviour is under test.
    if (auto deferred = register_deferred_search(conn); !deferred) {
        return std::unexpected(MigrationError::from_sqlite(deferred.error()));
    }
    // DETERMINISTIC promises the same result for the same arguments, so SQLite may reuse a result.
    // INNOCUOUS allows the functions inside triggers even when the connection does not trust its
    // schema.
    const int flags = SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    auto one = conn.create_scalar_function(
        "corvanta_contact_email", 1, flags,
        [](const sqlite::FunctionArgs& args) -> std::expected<sqlite::Value, sqlite::SqliteError> {
            auto text = args.get<std::optional<std::string>>(0);
            if (!text) {
                return std::unexpected(text.error());
            }
            // SQL NULL in gives SQL NULL out; a text without an address gives NULL as well, so a
            // trigger sees one form of "no address".
            if (!*text) {
                return sqlite::Value{};
            }
            auto email = stand_in_email(**text);
            return email ? sqlite::Value{*email} : sqlite::Value{};
        });
    if (!one) {
        return std::unexpected(MigrationError::from_sqlite(one.error()));
    }
    auto two = conn.create_scalar_function(
        "corvanta_message_contact_emails", 2, flags,
        [](const sqlite::FunctionArgs& args) -> std::expected<sqlite::Value, sqlite::SqliteError> {
            auto sender = args.get<std::optional<std::string>>(0);
            if (!sender) {
                return std::unexpected(sender.error());
            }
            std::optional<std::string> email;
            if (*sender) {
                email = stand_in_email(**sender);
            }
            return sqlite::Value{email ? "[\"" + *email + "\"]" : std::string("[]")};
        });
    if (!two) {
        return std::unexpected(MigrationError::from_sqlite(two.error()));
    }
    return {};
}
#pragma GCC diagnostic pop

// Sets one hook and leaves the others empty; run_all copies the set and adds the data corrections
// to its copy. A test that wants a hook of its own starts from this set, since without the
// registered functions the triggers could not call them.
RunAllHooks test_hooks() {
    RunAllHooks hooks;
    hooks.register_functions = register_stand_in_functions;
    return hooks;
}

// Each call with the default path gives a private in-memory database, so two connections in one
// test share nothing. Foreign keys are off by default in SQLite and are set per connection. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Connection open_db(const std::string& path = ":memory:") {
    auto conn = Connection::open(path, kWriteFlags);
    EXPECT_TRUE(conn.has_value());
    EXPECT_TRUE(conn->pragma_update("foreign_keys", "ON").has_value());
    return std::move(*conn);
}

// ASSERT returns from this helper, not from the test that called it, so a failed run is reported
// but the test goes on with what it has.
void run(Connection& conn) {
    auto done = run_all(conn, test_hooks());
    ASSERT_TRUE(done.has_value()) << done.error().display();
}

// Prints the SQL next to the error, because many tests pass several statements in one text. As
// with run, a failure does not end the calling test.
void exec(Connection& conn, std::string_view sql) {
    auto done = conn.exec(sql);
    ASSERT_TRUE(done.has_value()) << done.error().message << "\n" << sql;
}

// For a query that must give a row. After a failure it returns T{}, so the caller's comparison
// still runs and may fail a second time; the first message is the one that names the SQL.
template <class T>
T one(Connection& conn, std::string_view sql) {
    auto value = conn.query_one<T>(sql);
    EXPECT_TRUE(value.has_value()) << value.error().message << "\n" << sql;
    return value ? *value : T{};
}

// Reads a query of one text column into a list. The order is that of the query, so callers that
// compare by position need an ORDER BY.
std::vector<std::string> names(Connection& conn, std::string_view sql) {
    auto rows = conn.query_all<std::string>(sql);
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    return rows ? *rows : std::vector<std::string>{};
}

// Tables of the schema (FTS5's virtual tables included, their shadow tables not), in creation
// order.
constexpr std::string_view kOwnTablesSql =
    "SELECT s.name FROM sqlite_schema AS s JOIN pragma_table_list AS t ON t.schema = 'main' AND "
    "t.name = s.name WHERE s.type = 'table' AND t.type IN ('table', 'virtual') AND s.name NOT "
    "LIKE 'sqlite_%' ORDER BY s.rowid";

// cid is the position in the table, so the list is in column order. An unknown table gives an
// empty list, not an error.
std::vector<std::string> columns(Connection& conn, const std::string& table) {
    return names(conn, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// The objects of the schema as SQLite describes them, not as their statements spell them:
// tables with their kind (ordinary, FTS5 virtual, FTS5 shadow); indices with their table,
// uniqueness, origin, whether they are partial and their key columns in order (an expression
// shows as "<expr>") with sort order and collation; triggers with their table.
std::vector<std::string> object_shapes(Connection& conn) {
    // Three queries, each ordered by name, appended one after the other. Two stores that made the
    // same objects in a different order therefore give equal lists.
    std::vector<std::string> out;
    for (std::string_view sql : {
             "SELECT type || ' ' || name FROM pragma_table_list WHERE schema = 'main' AND name "
             "NOT LIKE 'sqlite_%' ORDER BY name",
             "SELECT 'index ' || i.name || ' ON ' || t.name || ' unique=' || i.\"unique\" || ' "
             "origin=' || i.origin || ' partial=' || i.partial || ' (' || (SELECT "
             "group_concat(COALESCE(k.name, '<expr>') || IIF(k.\"desc\", ' DESC', '') || ' ' || "
             "k.coll, ', ') FROM (SELECT * FROM pragma_index_xinfo(i.name) WHERE key = 1 ORDER "
             "BY seqno) AS k) || ')' FROM pragma_table_list AS t, pragma_index_list(t.name) AS i "
             "WHERE t.schema = 'main' AND t.type IN ('table', 'shadow') ORDER BY i.name",
             "SELECT 'trigger ' || name || ' ON ' || tbl_name FROM sqlite_schema WHERE type = "
             "'trigger' ORDER BY name",
         }) {
        for (std::string& line : names(conn, sql)) {
            out.push_back(std::move(line));
        }
    }
    return out;
}

// Every column of every table in order: name, type, NOT NULL, default, key position, hidden.
std::vector<std::string> column_layout(Connection& conn) {
    // quote() keeps a missing default apart from a default of some text: the first shows as NULL,
    // and without quote() it would turn the whole line into NULL. table_xinfo is used in place of
    // table_info because it also lists hidden columns.
    return names(conn,
                 "SELECT t.name || '.' || c.cid || ' ' || c.name || ' ' || c.type || ' notnull=' "
                 "|| c.\"notnull\" || ' default=' || quote(c.dflt_value) || ' pk=' || c.pk || ' "
                 "hidden=' || c.hidden FROM pragma_table_list AS t, pragma_table_xinfo(t.name) AS "
                 "c WHERE t.schema = 'main' AND t.name NOT LIKE 'sqlite_%' ORDER BY t.name, c.cid");
}

// The number of rows of every table.
std::vector<std::string> row_counts(Connection& conn) {
    // One line such as "message 2" per table, ordered by name. FTS5's shadow tables are left out
    // by their type; their rows show through the virtual tables they belong to.
    std::vector<std::string> out;
    for (const std::string& table :
         names(conn,
               "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', "
               "'virtual') AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        out.push_back(table + " " +
                      std::to_string(one<std::int64_t>(conn, "SELECT COUNT(*) FROM " + table)));
    }
    return out;
}

// Writes to messages, activities and contacts (ids "w-...") that fire every trigger of the
// schema, step by step, with what the indexers write back in between.
constexpr std::string_view kTriggerWorkload[] = {
    // 0. Inserted: indexed, queued (the old message deferred), cross-linked, labelled and
    // scanned; the cancelled activity is neither indexed nor queued.
    "INSERT INTO message (id, channel_id, title, preview, sender, metadata, data, timestamp) "
    "VALUES ('w-m1', 'c1', 'Hello', 'First', 'Ada <ADA@x.org>', "
    "'{\"label_ids\":[\"INBOX\"]}', 'd1', 4000000000), ('w-m2', 'c1', 'Old', 'Second', "
    "'bob@x.org', '{}', 'd2', 1000);"
    "INSERT INTO activity (id, channel_id, title, description, location, organizer, attendees, "
    "start_time) VALUES ('w-a1', 'c1', 'Plan', 'Desc', 'Room', 'org@x.org', '[\"b@x.org\", "
    "{\"email\": \"c@x.org\"}]', 2000);"
    "INSERT INTO activity (id, title, status, start_time) VALUES ('w-a2', 'Gone', 'cancelled', "
    "2000);"
    "INSERT INTO contact (id, first_name, last_name, company, email, updated_at) VALUES "
    "('w-c1', 'Ada', 'Lovelace', 'Engines', 'ada@x.org', 3000)",
    // 1. What the indexers write back: body rows, finished queue rows, embeddings.
    "INSERT INTO message_body_index(content) VALUES ('wbody one');"
    "INSERT INTO message_body_index_lookup(entity_id, fts_rowid, content_hash, content) VALUES "
    "('w-m1', last_insert_rowid(), x'00', 'wbody one');"
    "INSERT INTO message_body_index(content) VALUES ('wbody two');"
    "INSERT INTO message_body_index_lookup(entity_id, fts_rowid, content_hash, content) VALUES "
    "('w-m2', last_insert_rowid(), x'00', 'wbody two');"
    "UPDATE indexing SET status = 'indexed', model_id = 'mod', indexed_at = 5, next_chunk = 2, "
    "body_status = 'indexed', body_hash = x'01', body_indexed_at = 5 WHERE entity_id LIKE 'w-%';"
    "INSERT INTO embedding (id, entity_type, entity_id, vector, model_id, dimensions) VALUES "
    "('w-e1', 'message', 'w-m1', x'00000000', 'mod', 1), ('w-e2', 'message', 'w-m2', "
    "x'00000000', 'mod', 1), ('w-e3', 'activity', 'w-a1', x'00000000', 'mod', 1), ('w-e4', "
    "'contact', 'w-c1', x'00000000', 'mod', 1)",
    // 2. The same values again.
    "UPDATE message SET title = 'Hello', sender = 'Ada <ADA@x.org>' WHERE id = 'w-m1'",
    // 3. A new title and sender.
    "UPDATE message SET title = 'Changed', sender = 'Cy <cy@x.org>' WHERE id = 'w-m1'",
    // 4. A new body (queue times set back first, here and below, so that a time the step
    // writes shows).
    "UPDATE indexing SET queued_at = 7 WHERE entity_id LIKE 'w-%'; UPDATE message SET data = "
    "'d1b' WHERE id = 'w-m1'",
    // 5. Labels, channel and time.
    "UPDATE message SET metadata = '{\"label_ids\":[\"INBOX\",\"L2\"]}', channel_id = 'c2', "
    "timestamp = 4000000001 WHERE id = 'w-m1'",
    // 6. A scanned message, then a change no trigger watches.
    "UPDATE connect_scan_state SET ruleset_fingerprint = 'f', scanned_at = 5 WHERE message_id "
    "LIKE 'w-%'; UPDATE message SET is_read = 1 WHERE id = 'w-m1'",
    // 7. A change of content.
    "UPDATE message SET attachments = '[]' WHERE id = 'w-m1'",
    // 8. Deleted, 9. restored.
    "UPDATE message SET status = 'deleted' WHERE id = 'w-m2'",
    "UPDATE message SET status = 'pending' WHERE id = 'w-m2'",
    // 10. The same activity title again, 11. a new description.
    "UPDATE activity SET title = 'Plan' WHERE id = 'w-a1'",
    "UPDATE activity SET description = 'New' WHERE id = 'w-a1'",
    // 12. Cancelled, 13. restored (with the one cancelled from the start).
    "UPDATE activity SET status = 'cancelled' WHERE id = 'w-a1'",
    "UPDATE indexing SET queued_at = 7 WHERE entity_id LIKE 'w-%'; UPDATE activity SET status = "
    "'pending' WHERE id IN ('w-a1', 'w-a2')",
    // 14. New attendees and start.
    "UPDATE activity SET attendees = '[\"d@x.org\"]', start_time = 2500 WHERE id = 'w-a1'",
    // 15. A contact renamed, 16. deleted, 17. restored.
    "UPDATE contact SET last_name = 'King' WHERE id = 'w-c1'",
    "UPDATE contact SET status = 'deleted' WHERE id = 'w-c1'",
    "UPDATE indexing SET queued_at = 7 WHERE entity_id LIKE 'w-%'; UPDATE contact SET status = "
    "'active' WHERE id = 'w-c1'",
    // 18. Rows replaced.
    "INSERT OR REPLACE INTO message (id, title, timestamp) VALUES ('w-m1', 'Replaced', "
    "4000000002); INSERT OR REPLACE INTO activity (id, title, start_time) VALUES ('w-a1', "
    "'Again', 2600)",
    // 19. Everything deleted.
    "DELETE FROM message WHERE id LIKE 'w-%'; DELETE FROM activity WHERE id LIKE 'w-%'; DELETE "
    "FROM contact WHERE id LIKE 'w-%'",
};

// What the triggers keep about the workload's entities: full-text rows (with their order among
// these entities, and rows no lookup row names), body rows and body tokens, queue rows,
// embeddings, cross-links, labels and scan state. A queue time written during the workload
// shows as "now" (?1 and ?2 bound the workload's time).
constexpr std::string_view kTriggerEffectsSql =
    "SELECT line FROM ("
    "SELECT 'fts ' || l.entity_type || ':' || l.entity_id || ' #' || (SELECT COUNT(*) FROM "
    "search_index_lookup AS o WHERE o.entity_id LIKE 'w-%' AND o.fts_rowid < l.fts_rowid) || ' ' "
    "|| quote(s.title) || ' ' || quote(s.content) || ' ' || quote(s.metadata) AS line FROM "
    "search_index_lookup AS l LEFT JOIN search_index AS s ON s.rowid = l.fts_rowid WHERE "
    "l.entity_id LIKE 'w-%' "
    "UNION ALL SELECT 'fts unlinked ' || entity_type || ':' || entity_id || ' ' || quote(title) "
    "FROM search_index WHERE entity_id LIKE 'w-%' AND rowid NOT IN (SELECT fts_rowid FROM "
    "search_index_lookup) "
    "UNION ALL SELECT 'body ' || entity_id || ' ' || quote(content) FROM "
    "message_body_index_lookup WHERE entity_id LIKE 'w-%' "
    "UNION ALL SELECT 'body tokens ' || COUNT(*) FROM message_body_index WHERE "
    "message_body_index MATCH 'wbody' "
    "UNION ALL SELECT 'queue ' || entity_type || ':' || entity_id || ' ' || status || ' model=' "
    "|| quote(model_id) || ' indexed=' || quote(indexed_at) || ' chunk=' || next_chunk || ' "
    "queued=' || CASE WHEN queued_at BETWEEN ?1 AND ?2 THEN 'now' ELSE quote(queued_at) END || ' "
    "body=' || body_status || ' ' || quote(body_hash) || ' ' || quote(body_indexed_at) || ' gen=' "
    "|| body_generation || '/' || embedding_generation || ' failures=' || embedding_failures "
    "FROM indexing WHERE entity_id LIKE 'w-%' "
    "UNION ALL SELECT 'embedding ' || id || ' ' || entity_type || ':' || entity_id FROM embedding "
    "WHERE entity_id LIKE 'w-%' "
    "UNION ALL SELECT 'link ' || entity_type || ':' || entity_id || ' ' || canonical_email || ' ' "
    "|| quote(channel_id) || ' ' || quote(occurred_at) FROM contact_cross_link WHERE entity_id "
    "LIKE 'w-%' "
    "UNION ALL SELECT 'label ' || message_id || ' ' || label_external_id || ' ' || "
    "quote(channel_id) FROM message_label WHERE message_id LIKE 'w-%' "
    "UNION ALL SELECT 'scan ' || message_id || ' ' || quote(ruleset_fingerprint) || ' ' || "
    "quote(scanned_at) FROM connect_scan_state WHERE message_id LIKE 'w-%'"
    ") ORDER BY line";

// Seconds since 1970 with a fraction, the same scale as the times the triggers compute in SQL, so
// that the two can be compared.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs the workload, each step as statements of their own or (`in_transactions`) in one
// committed transaction; per step, what the triggers made of it. The workload leaves no rows of
// its own behind.
std::vector<std::vector<std::string>> trigger_effects(Connection& conn,
                                                      bool in_transactions = false) {
    // One entry per workload step, at the step's index, each holding the sorted lines that
    // describe the state after that step.
    std::vector<std::vector<std::string>> steps;
    // The window opens one second early and closes one second after each query, to allow for
    // rounding between the two clocks' readings. The times the workload sets itself, such as 7,
    // 2000 or 4000000000, lie far outside it, so they print as numbers and not as "now".
    const double start = now_seconds() - 1.0;
    for (std::string_view step : kTriggerWorkload) {
        if (in_transactions) {
            // The full-text rows of messages are written at the commit in this mode, so the
            // effects are read after commit() and not inside the transaction.
            auto tx = sqlite::Transaction::begin(conn);
            EXPECT_TRUE(tx.has_value());
            auto done = conn.exec(step);
            EXPECT_TRUE(done.has_value()) << done.error().message << "\n" << step;
            auto committed = tx->commit();
            EXPECT_TRUE(committed.has_value()) << committed.error().message << "\n" << step;
        } else {
            // Without an open transaction each statement of the step commits by itself, so a step
            // with three statements is three transactions.
            auto done = conn.exec(step);
            EXPECT_TRUE(done.has_value()) << done.error().message << "\n" << step;
        }
        auto lines = conn.query_all<std::string>(kTriggerEffectsSql, start, now_seconds() + 1.0);
        EXPECT_TRUE(lines.has_value()) << lines.error().message;
        // A failed query still adds an entry, an empty one; skipping it would shift the later
        // steps against kTriggerWorkload.
        steps.push_back(lines.value_or(std::vector<std::string>{}));
    }
    return steps;
}

// The workload's effects on two databases agree, step by step.
void expect_same_trigger_effects(Connection& actual, Connection& expected) {
    // The two workloads run one after the other at different moments. That does not show, because
    // a queue time written during a run prints as "now" in both.
    const auto got = trigger_effects(actual);
    const auto want = trigger_effects(expected);
    // Ends the helper on different lengths, so that want[i] below stays in range.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << "after step " << i << ": " << kTriggerWorkload[i];
    }
}

// Checks names, order and counts on an empty database, and then that each column default can be
// evaluated.
TEST(Schema, FreshStoreHasEveryTableIndexAndTriggerInOrder) {
    Connection conn = open_db();
    run(conn);

    // kOwnTablesSql orders by the rowid of sqlite_schema, which on a new store follows the order
    // of creation. A step of run_all that is moved shows up here even when the set of tables stays
    // the same.
    EXPECT_THAT(names(conn, kOwnTablesSql), ElementsAreArray(kTables));
    // Guards the list itself: adding a table means changing both the list and this number.
    EXPECT_EQ(kTables.size(), 62u);
    EXPECT_THAT(names(conn,
                      "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = "
                      "'virtual' ORDER BY name"),
                ElementsAreArray({"message_body_index", "search_index"}));
    EXPECT_THAT(names(conn,
                      "SELECT name FROM sqlite_schema WHERE type = 'index' AND name NOT "
                      "LIKE 'sqlite_autoindex_%' ORDER BY name"),
                ElementsAreArray(kIndices));
    EXPECT_THAT(names(conn, "SELECT name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name"),
                ElementsAreArray(kTriggers));
    EXPECT_EQ(kTriggers.size(), 38u);

    // Every column default gives a value on the SQLite this runs on (3.40 has, for instance, no
    // unixepoch('subsec'): it gives NULL there).
    auto defaults = conn.query_all<std::string, std::string, std::string>(
        "SELECT t.name, c.name, c.dflt_value FROM pragma_table_list AS t, "
        "pragma_table_info(t.name) AS c WHERE t.schema = 'main' AND t.type = 'table' AND "
        "c.dflt_value IS NOT NULL");
    // ASSERT, because the loop below reads the rows.
    ASSERT_TRUE(defaults.has_value());
    // A wrong filter that matched few or no defaults would let the loop pass without checking
    // much, so a lower bound is set.
    EXPECT_GT(defaults->size(), 100u);
    for (const auto& [table, column, expression] : *defaults) {
        // A default is stored as the text of an expression, so putting it after SELECT evaluates
        // it alone, as an insert without that column would.
        auto value = conn.query_one<sqlite::Value>("SELECT " + expression);
        ASSERT_TRUE(value.has_value()) << table << "." << column << ": " << expression;
        EXPECT_FALSE(std::holds_alternative<sqlite::Null>(*value))
            << table << "." << column << ": " << expression;
    }
    // The scrub cursor is seeded once.
    EXPECT_EQ(one<std::int64_t>(conn,
                                "SELECT COUNT(*) FROM search_maintenance WHERE key = "
                                "'embedding_content_scrub_rowid' AND int_value = 0"),
              1);
}

// Columns that ALTER TABLE would append to an older table must also come last on a new store, in a
// known order. The test compares the end of each column list.
TEST(Schema, ProbeOnlyColumnsFollowTheCreatedColumnsInOrder) {
    Connection conn = open_db();
    run(conn);
    // The expected last columns per table. Most lists begin with a column the create statement
    // already has, which pins the point where the added ones start: source ends in updated_at,
    // oauth_config, error_patterns.
    const std::map<std::string, std::vector<std::string>> tails = {
        {"source", {"updated_at", "oauth_config", "error_patterns"}},
        {"activity", {"duration", "priority"}},
        {"message", {"provider_fingerprint", "list_unsubscribe", "list_unsubscribe_post"}},
        {"thread", {"status", "obligation_status", "priority"}},
        {"action_queue", {"rerun_requested", "last_error", "error_class"}},
        {"sync_state", {"last_extracted_db_version", "last_relay_sequence"}},
        {"assist_suggestion", {"status", "resolved_at"}},
        {"connect_match", {"posted", "rule_fingerprint"}},
        {"sweep_journal", {"undone", "prior_states", "threads_refreshed"}},
        {"embedding",
         {"created_at", "sketch", "content_hash", "lsh0", "lsh1", "lsh2", "lsh3", "lsh4", "lsh5"}},
        {"indexing",
         {"queued_at", "body_status", "body_hash", "body_indexed_at", "body_generation",
          "embedding_generation", "embedding_failures"}},
    };
    for (const auto& [table, tail] : tails) {
        const auto cols = columns(conn, table);
        // Without enough columns the iterator below would go before begin(), so the test stops
        // here.
        ASSERT_GE(cols.size(), tail.size()) << table;
        EXPECT_THAT(
            std::vector<std::string>(cols.end() - static_cast<long>(tail.size()), cols.end()),
            ElementsAreArray(tail))
            << table;
    }
    // The tail check does not see columns further forward, so the totals are pinned for two wide
    // tables. For message, the 18 columns of the old layout below and the six that create_message
    // adds make 24.
    EXPECT_EQ(columns(conn, "message").size(), 24u);
    EXPECT_EQ(columns(conn, "contact").size(), 44u);
}

// Takes snapshots after the first run and expects the same after the second: objects, columns, row
// counts and recorded keys.
TEST(Schema, SecondRunLeavesTheSchemaUnchanged) {
    Connection conn = open_db();
    run(conn);
    const auto objects = object_shapes(conn);
    const auto layout = column_layout(conn);
    const auto counts = row_counts(conn);
    // The time is part of the line, so a key that is deleted and recorded again shows as a
    // difference even though the key's name is the same.
    const std::string_view keys_sql =
        "SELECT key || ' ' || applied_at FROM _data_migration ORDER BY key";
    const auto keys = names(conn, keys_sql);
    // Two empty lists would also be equal; this makes sure there are keys to compare.
    ASSERT_FALSE(keys.empty());
    run(conn);
    // Nothing added, dropped, reshaped or written again.
    EXPECT_EQ(object_shapes(conn), objects);
    // Compares position and NOT NULL too, so a table that was dropped and made again in a slightly
    // different form would be noticed.
    EXPECT_EQ(column_layout(conn), layout);
    EXPECT_EQ(row_counts(conn), counts);
    EXPECT_EQ(names(conn, keys_sql), keys);
    // The triggers the second open replaced do what the first open's did.
    Connection once = open_db();
    // A third store, opened once, is the reference. Names and tables of triggers are compared
    // above, but their bodies are not part of object_shapes, so behaviour is compared through the
    // workload.
    run(once);
    expect_same_trigger_effects(conn, once);
}

// Column shape without the order and without NOT NULL: columns that ALTER TABLE adds to an
// older table land at the end and carry no NOT NULL where the create statement has one.
std::set<std::tuple<std::string, std::string, std::optional<std::string>, int>> column_shape(
    Connection& conn, const std::string& table) {
    auto rows = conn.query_all<std::string, std::string, std::optional<std::string>, int>(
        "SELECT name, type, dflt_value, pk FROM pragma_table_info('" + table + "')");
    // An unknown table gives no rows and thus an empty set, not an error. The comparison of table
    // names in the test is what reports a missing table.
    EXPECT_TRUE(rows.has_value());
    std::set<std::tuple<std::string, std::string, std::optional<std::string>, int>> shape;
    if (rows) {
        shape.insert(rows->begin(), rows->end());
    }
    return shape;
}

// Tables as releases before the added columns wrote them, with superseded indices and an old
// trigger definition.
constexpr std::string_view kOldLayout = R"sql(
CREATE TABLE _data_migration (key TEXT NOT NULL PRIMARY KEY, applied_at REAL NOT NULL DEFAULT 0);
CREATE TABLE source (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL DEFAULT '',
    slug TEXT NOT NULL DEFAULT '', description TEXT, logo_format TEXT, logo_content TEXT,
    created_at REAL NOT NULL DEFAULT 0, updated_at REAL NOT NULL DEFAULT 0);
CREATE TABLE connection (id TEXT NOT NULL PRIMARY KEY, user_id TEXT NOT NULL DEFAULT '',
    source_id TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '', status TEXT,
    last_sync_at REAL, created_at REAL NOT NULL DEFAULT 0, updated_at REAL NOT NULL DEFAULT 0,
    source_data TEXT NOT NULL DEFAULT '{}', tokens TEXT);
CREATE TABLE channel (id TEXT NOT NULL PRIMARY KEY,
    connection_id TEXT NOT NULL DEFAULT '' REFERENCES connection(id) ON DELETE CASCADE,
    capability TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '',
    external_id TEXT NOT NULL DEFAULT '', enabled INTEGER NOT NULL DEFAULT 1, metadata TEXT,
    state TEXT, last_sync_at REAL, next_sync_at REAL, created_at REAL NOT NULL DEFAULT 0,
    updated_at REAL NOT NULL DEFAULT 0);
CREATE TABLE activity (id TEXT NOT NULL PRIMARY KEY, channel_id TEXT, key TEXT,
    type TEXT NOT NULL DEFAULT 'task', title TEXT NOT NULL DEFAULT '',
    start_time REAL NOT NULL DEFAULT 0, end_time REAL NOT NULL DEFAULT 0,
    mode TEXT NOT NULL DEFAULT 'focus', status TEXT NOT NULL DEFAULT 'pending',
    color TEXT NOT NULL DEFAULT '#007AFF', message_group_id TEXT, description TEXT,
    updated_at REAL NOT NULL DEFAULT 0, is_all_day INTEGER NOT NULL DEFAULT 0, timezone TEXT,
    location TEXT, recurrence_rule TEXT, recurring_event_id TEXT, original_start_time REAL,
    sequence_number INTEGER NOT NULL DEFAULT 0, organizer TEXT, attendees TEXT,
    visibility TEXT, busy_status TEXT, reminders TEXT, conference_url TEXT, html_link TEXT,
    recurrence_status TEXT, source_type TEXT, group_id TEXT,
    group_sort_order INTEGER NOT NULL DEFAULT 0);
CREATE TABLE message (id TEXT NOT NULL PRIMARY KEY, channel_id TEXT, key TEXT,
    title TEXT NOT NULL DEFAULT '', preview TEXT NOT NULL DEFAULT '', data TEXT,
    metadata TEXT NOT NULL DEFAULT '{}', type TEXT NOT NULL DEFAULT 'notification',
    priority TEXT NOT NULL DEFAULT 'normal', timestamp REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'pending', created_at REAL NOT NULL DEFAULT 0,
    updated_at REAL NOT NULL DEFAULT 0, is_read INTEGER NOT NULL DEFAULT 0,
    is_favorited INTEGER NOT NULL DEFAULT 0, source_id TEXT NOT NULL DEFAULT '',
    thread_id TEXT, sender TEXT);
CREATE TABLE search_index_lookup (entity_type TEXT NOT NULL, entity_id TEXT NOT NULL,
    fts_rowid INTEGER NOT NULL UNIQUE, PRIMARY KEY (entity_type, entity_id)) WITHOUT ROWID;
CREATE VIRTUAL TABLE search_index USING fts5(entity_type, entity_id UNINDEXED, title, content,
    metadata, tokenize = 'porter unicode61');
CREATE TRIGGER trg_message_search_ai AFTER INSERT ON message BEGIN
    DELETE FROM search_index WHERE entity_type = 'message' AND entity_id = NEW.id;
    INSERT INTO search_index (entity_type, entity_id, title, content, metadata)
        VALUES ('message', NEW.id, NEW.title, NEW.preview, '');
END;
CREATE TABLE thread (id TEXT NOT NULL PRIMARY KEY, channel_id TEXT, external_id TEXT,
    key TEXT UNIQUE, subject TEXT NOT NULL DEFAULT '', preview TEXT, participants TEXT,
    message_count INTEGER NOT NULL DEFAULT 1, is_all_read INTEGER NOT NULL DEFAULT 0,
    has_favorited INTEGER NOT NULL DEFAULT 0, latest_message_at REAL NOT NULL DEFAULT 0,
    first_message_at REAL NOT NULL DEFAULT 0, created_at REAL NOT NULL DEFAULT 0,
    updated_at REAL NOT NULL DEFAULT 0);
CREATE TABLE label (id TEXT NOT NULL PRIMARY KEY, channel_id TEXT, external_id TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '', label_type TEXT NOT NULL DEFAULT 'user', color TEXT,
    created_at REAL NOT NULL DEFAULT 0, updated_at REAL NOT NULL DEFAULT 0);
CREATE TABLE message_group (id TEXT NOT NULL PRIMARY KEY, title TEXT NOT NULL DEFAULT '',
    created_at REAL NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'active',
    updated_at REAL NOT NULL DEFAULT 0);
CREATE TABLE action_queue (id TEXT NOT NULL PRIMARY KEY, action_type TEXT NOT NULL DEFAULT '',
    entity_type TEXT NOT NULL DEFAULT '', entity_id TEXT, channel_id TEXT, connection_id TEXT,
    payload TEXT NOT NULL DEFAULT '{}', status TEXT NOT NULL DEFAULT 'queued',
    retries INTEGER NOT NULL DEFAULT 0, max_retries INTEGER NOT NULL DEFAULT 3,
    scheduled_for REAL, created_at REAL NOT NULL DEFAULT 0, updated_at REAL NOT NULL DEFAULT 0);
CREATE TABLE sync_state (id INTEGER NOT NULL PRIMARY KEY CHECK (id = 0),
    last_changeset_version INTEGER NOT NULL DEFAULT 0,
    last_sync_timestamp INTEGER NOT NULL DEFAULT 0,
    last_extracted_db_version INTEGER NOT NULL DEFAULT 0);
CREATE TABLE assist_suggestion (id TEXT NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL DEFAULT 'commitment', source_key TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL DEFAULT '', detail TEXT NOT NULL DEFAULT '',
    created_at REAL NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'open');
CREATE TABLE chat_session (id TEXT NOT NULL PRIMARY KEY, title TEXT NOT NULL DEFAULT '',
    created_at REAL NOT NULL, updated_at REAL NOT NULL, status TEXT NOT NULL DEFAULT 'active');
CREATE TABLE chat_message (id TEXT NOT NULL PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES chat_session(id) ON DELETE CASCADE,
    role TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', created_at REAL NOT NULL,
    model_slug TEXT, citations_json TEXT NOT NULL DEFAULT '[]',
    actions_json TEXT NOT NULL DEFAULT '[]');
CREATE INDEX idx_chat_message_session_created ON chat_message(session_id, created_at);
CREATE TABLE connect_match (dedup_key TEXT NOT NULL PRIMARY KEY, source_slug TEXT NOT NULL,
    rule_index INTEGER NOT NULL, confidence REAL NOT NULL, occurred_at REAL NOT NULL,
    posted INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idx_connect_match_rule ON connect_match(source_slug, rule_index);
CREATE TABLE sender_rule (id TEXT NOT NULL PRIMARY KEY, sender_email TEXT NOT NULL UNIQUE,
    action TEXT NOT NULL DEFAULT 'archive', created_at REAL NOT NULL DEFAULT 0);
CREATE TABLE sweep_journal (id TEXT NOT NULL PRIMARY KEY, op TEXT NOT NULL,
    scope_json TEXT NOT NULL, message_ids TEXT NOT NULL, action_ids TEXT NOT NULL,
    count INTEGER NOT NULL, created_at REAL NOT NULL, undone INTEGER NOT NULL DEFAULT 0);
CREATE TABLE mcp_client (id TEXT NOT NULL PRIMARY KEY, display_name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending', token_hash TEXT UNIQUE,
    scopes TEXT NOT NULL DEFAULT '[]', created_at REAL NOT NULL DEFAULT 0);
CREATE TABLE embedding (id TEXT PRIMARY KEY, entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL, chunk_index INTEGER NOT NULL DEFAULT 0,
    content TEXT NOT NULL DEFAULT '', vector BLOB NOT NULL, model_id TEXT NOT NULL,
    dimensions INTEGER NOT NULL, created_at REAL NOT NULL DEFAULT 0);
CREATE TABLE indexing (entity_type TEXT NOT NULL, entity_id TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending', model_id TEXT, indexed_at REAL,
    PRIMARY KEY (entity_type, entity_id)) WITHOUT ROWID;
CREATE INDEX idx_indexing_pending ON indexing(status);
)sql";

// One row or group for each correction: 'm-unread' to be converted and 'm-ok' to be left alone,
// 'q1' for the added queue column, chat messages of two sessions inserted out of time order, a
// match without a fingerprint, and a client from before the rebuild.
constexpr std::string_view kOldRows = R"sql(
INSERT INTO message (id, status, title) VALUES ('m-unread', 'unread', 'a'), ('m-ok', 'archived', 'b');
INSERT INTO action_queue (id, action_type, status) VALUES ('q1', 'send', 'queued');
INSERT INTO chat_session (id, created_at, updated_at) VALUES ('s1', 1, 1), ('s2', 1, 1);
INSERT INTO chat_message (id, session_id, role, created_at) VALUES
    ('c-a', 's1', 'user', 5), ('c-b', 's2', 'user', 1), ('c-c', 's1', 'assistant', 2),
    ('c-d', 's1', 'user', 3), ('c-e', 's2', 'assistant', 4);
INSERT INTO connect_match (dedup_key, source_slug, rule_index, confidence, occurred_at)
    VALUES ('d1', 'slack', 0, 0.5, 1);
INSERT INTO mcp_client (id, display_name, token_hash) VALUES ('old', 'Old client', 'abc');
)sql";

// Opens an old layout and a new store and expects the same shape and behaviour, then checks what
// became of the old rows, then opens the old store again to see that one-time work is not
// repeated.
TEST(Schema, OldLayoutConvergesOnTheFreshShape) {
    Connection fresh = open_db();
    run(fresh);

    Connection old = open_db();
    exec(old, kOldLayout);
    exec(old, kOldRows);
    // Created before the run, because the rebuild of the client table logs during it.
    corvanta_base::log::CaptureLogs logs;
    run(old);

    // Order is ignored here: tables the old layout brought along keep their early places in
    // sqlite_schema, and the missing ones are added after them.
    EXPECT_THAT(names(old, kOwnTablesSql), ::testing::UnorderedElementsAreArray(kTables));
    for (const std::string& table : kTables) {
        // column_shape ignores position and NOT NULL, the two things that ALTER TABLE cannot make
        // equal to a fresh create statement. Type, default and key position must still agree.
        EXPECT_EQ(column_shape(old, table), column_shape(fresh, table)) << table;
    }
    // The same indices (superseded ones dropped) and triggers, and the triggers do the same,
    // the replaced old definition included.
    EXPECT_EQ(object_shapes(old), object_shapes(fresh));
    // The old layout has its own trg_message_search_ai with a different body under the same name.
    // Equal effects show that the definition was replaced and not kept because the name existed.
    expect_same_trigger_effects(old, fresh);

    // Data corrections of the schema steps.
    EXPECT_THAT(names(old, "SELECT id || '=' || status FROM message ORDER BY id"),
                ElementsAreArray({"m-ok=archived", "m-unread=pending"}));
    // The fraction of the recorded time is zero, so applied_at is written in whole seconds.
    EXPECT_EQ(one<double>(old,
                          "SELECT applied_at - CAST(applied_at AS INTEGER) FROM "
                          "_data_migration WHERE key = 'message_status_unread_to_pending_v1'"),
              0.0);
    // q1 was written before the queue column existed, so it shows the default that the added
    // column brought.
    EXPECT_EQ(one<std::string>(old, "SELECT queue FROM action_queue WHERE id = 'q1'"), "provider");
    // The full-text index, made again with its prefix indices, holds the old messages.
    EXPECT_THAT(names(old,
                      "SELECT entity_id FROM search_index WHERE search_index MATCH 'a* OR b*' "
                      "ORDER BY entity_id"),
                ElementsAreArray({"m-ok", "m-unread"}));
    // The old lookup table was empty although two messages existed, so both rows come from the
    // refill of the index.
    EXPECT_EQ(one<std::int64_t>(old, "SELECT COUNT(*) FROM search_index_lookup"), 2);
    // Numbers follow insertion within a session, not created_at. In s1 the rows went in as c-a,
    // c-c, c-d and get 1, 2, 3, although c-a has the latest time, 5. In s2, c-b and c-e get 1 and
    // 2.
    EXPECT_THAT(names(old, "SELECT id || '=' || sequence FROM chat_message ORDER BY id"),
                ElementsAreArray({"c-a=1", "c-b=1", "c-c=2", "c-d=3", "c-e=2"}));
    // The old match had no rule_fingerprint, and rows with an empty one are removed on open.
    EXPECT_EQ(one<std::int64_t>(old, "SELECT COUNT(*) FROM connect_match"), 0);
    // The old client row does not survive the rebuild of the table, and the rebuild is logged
    // once.
    EXPECT_EQ(one<std::int64_t>(old, "SELECT COUNT(*) FROM mcp_client"), 0);
    EXPECT_EQ(logs.count(corvanta_base::log::Level::Info, kMcpClientRebuiltMessage), 1u);
    EXPECT_EQ(logs.find(corvanta_base::log::Level::Info, kMcpClientRebuiltMessage)->target,
              kMcpClientLogTarget);

    // A later open neither renumbers, nor rebuilds, nor converts rows written since.
    exec(old,
         "UPDATE chat_message SET sequence = sequence + 10; "
         "INSERT INTO mcp_client (id, display_name, identity) VALUES ('new', 'New', 'peer'); "
         "INSERT INTO message (id, status) VALUES ('m-later', 'unread')");
    // Forgets the message of the first run, so that the count further down speaks of the second
    // run alone.
    logs.clear();
    run(old);
    // Each number was raised by 10 in between. Numbering again would have brought them back to 1,
    // 2 and 3, so 11 to 13 show that the step left them alone.
    EXPECT_THAT(names(old, "SELECT id || '=' || sequence FROM chat_message ORDER BY id"),
                ElementsAreArray({"c-a=11", "c-b=11", "c-c=12", "c-d=13", "c-e=12"}));
    // The client written after the rebuild is still there, and no second rebuild message is
    // logged.
    EXPECT_EQ(one<std::int64_t>(old, "SELECT COUNT(*) FROM mcp_client"), 1);
    EXPECT_EQ(logs.count(corvanta_base::log::Level::Info, kMcpClientRebuiltMessage), 0u);
    // The conversion key was recorded by the first open, so a later 'unread' is not turned into
    // 'pending'.
    EXPECT_EQ(one<std::string>(old, "SELECT status FROM message WHERE id = 'm-later'"), "unread");
}

// Here the sequence column is present, so a check for a missing column alone would skip the
// numbering; the zeros and the missing index have to be noticed.
TEST(Schema, ChatSequenceStuckAtZeroAfterAnInterruptedOpenIsNumbered) {
    Connection conn = open_db();
    // The column was added but the open stopped before numbering and indexing.
    exec(conn,
         "CREATE TABLE chat_session (id TEXT NOT NULL PRIMARY KEY, title TEXT NOT NULL DEFAULT "
         "'', created_at REAL NOT NULL, updated_at REAL NOT NULL, status TEXT NOT NULL DEFAULT "
         "'active');"
         "CREATE TABLE chat_message (id TEXT NOT NULL PRIMARY KEY, session_id TEXT NOT NULL, "
         "role TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', created_at REAL NOT NULL, "
         "model_slug TEXT, citations_json TEXT NOT NULL DEFAULT '[]', actions_json TEXT NOT NULL "
         "DEFAULT '[]', sequence INTEGER NOT NULL DEFAULT 0);"
         "INSERT INTO chat_session VALUES ('s', '', 0, 0, 'active');"
         "INSERT INTO chat_message (id, session_id, role, created_at) VALUES ('b', 's', 'user', "
         "0), ('a', 's', 'user', 0);");
    run(conn);
    // Both rows have created_at 0. 'b' was inserted first and gets 1, 'a' gets 2, so neither the
    // id nor the time decides.
    EXPECT_THAT(names(conn, "SELECT id || '=' || sequence FROM chat_message ORDER BY id"),
                ElementsAreArray({"a=2", "b=1"}));
}

// Some corrections have no key and must act on rows written since the last open. The test writes
// such rows between two runs.
TEST(Schema, EveryOpenWorkRunsOnEveryOpen) {
    Connection conn = open_db();
    run(conn);
    exec(conn,
         "INSERT INTO action_queue (id, queue) VALUES ('blank', ''), ('spaces', '   '), "
         "('bg', 'background');"
         "INSERT INTO connect_match (dedup_key, source_slug, rule_index, confidence, "
         "occurred_at, rule_fingerprint) VALUES ('keep', 's', 0, 1, 0, 'f'), ('drop', 's', 0, "
         "1, 0, '');");
    // 2440587.5 is the Julian day of the Unix epoch, so the expression is the current time in Unix
    // seconds. The limit is 86400 seconds: 'old' lies 100 seconds beyond it and 'young' 100
    // seconds inside, which leaves room for a slow test run.
    const std::string insert_journal =
        "INSERT INTO sweep_journal (id, op, scope_json, message_ids, action_ids, count, "
        "created_at) VALUES ('old', 'archive', '{}', '[]', '[]', 0, (julianday('now') - "
        "2440587.5) * 86400.0 - 86500), ('young', 'archive', '{}', '[]', '[]', 0, "
        "(julianday('now') - 2440587.5) * 86400.0 - 86300)";
    exec(conn, insert_journal);
    run(conn);
    // An empty queue and one of three spaces both become 'provider'; a real value such as
    // 'background' is left alone.
    EXPECT_THAT(names(conn, "SELECT id || '=' || queue FROM action_queue ORDER BY id"),
                ElementsAreArray({"bg=background", "blank=provider", "spaces=provider"}));
    // 'drop' has an empty fingerprint and goes; 'keep' has 'f' and stays.
    EXPECT_THAT(names(conn, "SELECT dedup_key FROM connect_match"), ElementsAreArray({"keep"}));
    EXPECT_THAT(names(conn, "SELECT id FROM sweep_journal"), ElementsAreArray({"young"}));
}

// The health key must not be set while the lookup backfill is unfinished, and must be set by the
// first open after it has finished.
TEST(Schema, SearchHealthKeyFollowsTheLookupBackfillKey) {
    Connection conn = open_db();
    run(conn);
    // The lookup backfill is left to the resumable driver, so its key stays unrecorded.
    exec(conn,
         "DELETE FROM _data_migration WHERE key IN ('search_index_lookup_backfill_v1', "
         "'search_index_health_cache_v1');"
         "INSERT INTO _data_backfill (key) VALUES ('search_index_lookup_backfill_v1');");
    const std::string_view count_sql =
        "SELECT COUNT(*) FROM _data_migration WHERE key = 'search_index_health_cache_v1'";
    // With the backfill row present and its key absent, the gate leaves the work to the driver, so
    // run_all finds no key for the lookup and does not record the health key.
    run(conn);
    EXPECT_EQ(one<std::int64_t>(conn, count_sql), 0);
    exec(conn,
         "DELETE FROM _data_backfill; INSERT INTO _data_migration (key, applied_at) VALUES "
         "('search_index_lookup_backfill_v1', 1)");
    // The backfill's row is gone and its key is there, as if the driver had finished, so this open
    // records the health key.
    run(conn);
    EXPECT_EQ(one<std::int64_t>(conn, count_sql), 1);
}

// Covers which row of a group survives, which rows do not form groups at all, and that the cleanup
// happens once.
TEST(Schema, DuplicateCleanupKeepsTheNewestRowOnce) {
    Connection conn = open_db();
    run(conn);
    // The key is recorded by the first open; clear it to run the cleanup over these rows.
    exec(conn,
         "DELETE FROM _data_migration WHERE key = 'dedup_cleanup_v1';"
         "INSERT INTO activity (id, key, updated_at) VALUES ('a1', 'k', 5), ('a2', 'k', 7), "
         "('b1', 't', 3), ('b2', 't', 3), ('n1', NULL, 1), ('n2', NULL, 1), ('e1', '', 1), "
         "('e2', '', 1);"
         "INSERT INTO contact_channel (id, channel_id, external_id, updated_at) VALUES "
         "('c1', 'ch', 'x', 9), ('c2', 'ch', 'x', 2), ('c3', '', 'x', 1), ('c4', '', 'x', 1), "
         "('c5', 'ch', '', 1), ('c6', 'ch', '', 1);");
    run(conn);
    // Of a1 (5) and a2 (7) with key 'k', the later update wins. b1 and b2 tie at 3 and b2 is kept.
    // Rows whose key is NULL or empty are not duplicates of each other, so n1, n2, e1 and e2 all
    // stay.
    EXPECT_THAT(names(conn, "SELECT id FROM activity ORDER BY id"),
                ElementsAreArray({"a2", "b2", "e1", "e2", "n1", "n2"}));
    // c1 (9) wins over c2 (2) for the pair ('ch', 'x'), although c2 was inserted later. A pair
    // with an empty channel or an empty external id is not compared, so c3 to c6 stay.
    EXPECT_THAT(names(conn, "SELECT id FROM contact_channel ORDER BY id"),
                ElementsAreArray({"c1", "c3", "c4", "c5", "c6"}));
    // Recorded: duplicates written later stay.
    exec(conn, "INSERT INTO activity (id, key, updated_at) VALUES ('a3', 'k', 1)");
    run(conn);
    // a2 from the first cleanup and the new a3 share the key 'k'. With the cleanup recorded, this
    // open leaves both.
    EXPECT_EQ(one<std::int64_t>(conn, "SELECT COUNT(*) FROM activity WHERE key = 'k'"), 2);
}

// Table-driven cases for add_column_if_missing, followed by the replicated variant on tables with
// and without a place in kReplicatedTables.
TEST(Schema, ColumnProbe) {
    struct Case {
        const char* name;
        const char* column;
        const char* declaration;
        std::optional<std::string_view> default_sql;
        const char* error;  // nullptr: success
        std::vector<std::string> columns_after;
    };
    // The third case follows from the exact comparison in has_column: foo is not found beside Foo,
    // the ALTER runs, and SQLite, which ignores case, reports the duplicate.
    const std::vector<Case> cases = {
        {"present", "Foo", "TEXT", std::nullopt, nullptr, {"Foo"}},
        {"added with default", "bar", "TEXT", "'x'", nullptr, {"Foo", "bar"}},
        {"letter case differs",
         "foo",
         "TEXT",
         std::nullopt,
         "sqlite error: duplicate column name: foo",
         {"Foo"}},
        {"not null without default",
         "baz",
         "TEXT NOT NULL",
         std::nullopt,
         "sqlite error: Cannot add a NOT NULL column with default value NULL",
         {"Foo"}},
    };
    for (const Case& c : cases) {
        // A new database per case, so that a column added by one case is not present in the next.
        Connection conn = open_db();
        // The row matters: SQLite refuses a NOT NULL column without a default when there are rows
        // that would have to hold NULL, and an empty table would let that case through.
        exec(conn, "CREATE TABLE t (Foo TEXT); INSERT INTO t VALUES ('row')");
        auto done = add_column_if_missing(conn, "t", c.column, c.declaration, c.default_sql);
        if (c.error == nullptr) {
            EXPECT_TRUE(done.has_value()) << c.name << ": " << done.error().display();
        } else {
            ASSERT_FALSE(done.has_value()) << c.name;
            EXPECT_EQ(done.error().display(), c.error) << c.name;
        }
        // Checked after failures too, where it shows that the refused ALTER left the table as it
        // was.
        EXPECT_THAT(columns(conn, "t"), ElementsAreArray(c.columns_after)) << c.name;
    }

    Connection conn = open_db();
    // A missing table reads as a missing column; the ALTER then fails.
    auto missing = add_column_if_missing(conn, "nowhere", "x", "TEXT");
    ASSERT_FALSE(missing.has_value());
    // The error comes from the ALTER and not from the probe, since table_info says nothing about a
    // table that does not exist.
    EXPECT_EQ(missing.error().display(), "sqlite error: no such table: nowhere");
    // The replicated variant refuses other tables, but only when the column is missing.
    exec(conn, "CREATE TABLE plain (a TEXT)");
    // The column check comes before the list of replicated tables, so an unlisted table passes as
    // long as nothing has to be added.
    EXPECT_TRUE(add_crr_column_if_missing(conn, "plain", "a", "TEXT").has_value());
    auto refused = add_crr_column_if_missing(conn, "plain", "b", "TEXT");
    ASSERT_FALSE(refused.has_value());
    // The text is the schema code's own but has the same prefix as SQLite's errors, because it is
    // built with sqlite_text.
    EXPECT_EQ(refused.error().display(), "sqlite error: plain is not a registered Corvanta CRR");
    // An unregistered replicated table is altered like a plain one.
    exec(conn, "CREATE TABLE work_log (id TEXT NOT NULL PRIMARY KEY)");
    // work_log is in the list but has no clock table, so the ALTER runs without the bracket. No
    // extension is loaded on this connection, so a call of crsql_begin_alter would fail.
    EXPECT_TRUE(add_crr_column_if_missing(conn, "work_log", "note", "TEXT").has_value());
    EXPECT_THAT(columns(conn, "work_log"), ElementsAreArray({"id", "note"}));
}

// Covers the two kinds of error, and what remains of the schema when run_all stops half way.
TEST(Schema, FailuresCarryTheirCause) {
    Connection conn = open_db();
    RunAllHooks hooks = test_hooks();
    // The hook's text begins with the prefix on purpose. Were the error treated as one of
    // SQLite's, the display would carry the prefix twice.
    hooks.sync_channel_migrations = [](Connection&) -> MigrationResult<> {
        return std::unexpected(MigrationError::step("sqlite error: boom"));
    };
    auto failed = run_all(conn, hooks);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "sqlite error: boom");
    // Steps before the failure stay applied; the unique index after it was not built.
    EXPECT_EQ(one<std::int64_t>(conn,
                                "SELECT COUNT(*) FROM sqlite_schema WHERE name = "
                                "'idx_action_queue_queue'"),
              1);
    // The hook sits between the queue index, which exists by now, and this unique index. Its
    // absence shows that the failure stopped the procedure at that point.
    EXPECT_EQ(one<std::int64_t>(conn,
                                "SELECT COUNT(*) FROM sqlite_schema WHERE name = "
                                "'idx_action_queue_active_sync_channel'"),
              0);

    // A statement failure shows SQLite's text.
    Connection broken = open_db();
    // CREATE TABLE IF NOT EXISTS accepts any table or view of that name, so the create statement
    // passes over this view. The first index on capability is then what fails.
    exec(broken, "CREATE VIEW capability AS SELECT 1 AS id");
    auto sql_failed = run_all(broken, test_hooks());
    ASSERT_FALSE(sql_failed.has_value());
    EXPECT_EQ(sql_failed.error().display(), "sqlite error: views may not be indexed");
}

// FTS5 has to be given the words to remove when a row leaves such an index, and the triggers take
// them from the lookup's content column. The message's own data here ('d1') differs from the
// indexed text, so using it would leave words behind.
TEST(Schema, BodyIndexDeletesUseTheStoredText) {
    Connection conn = open_db();
    run(conn);
    // Index two bodies the way the body indexer does: the tokens, and the lookup row with the
    // hash and the exact text that was indexed.
    auto index_body = [&](const std::string& id, const std::string& text) {
        // Runs before the lookup insert, which needs the row number that this insert produced;
        // last_insert_rowid() would be another row's after any further insert.
        auto inserted = conn.execute("INSERT INTO message_body_index(content) VALUES (?1)", text);
        ASSERT_TRUE(inserted.has_value());
        auto lookup = conn.execute(
            "INSERT INTO message_body_index_lookup(entity_id, fts_rowid, content_hash, "
            "indexed_at, content) VALUES (?1, ?2, x'00', 0, ?3)",
            id, conn.last_insert_rowid(), text);
        ASSERT_TRUE(lookup.has_value()) << lookup.error().message;
    };
    exec(conn,
         "INSERT INTO message (id, data, title) VALUES ('m1', 'd1', 'one'), ('m2', 'd2', 'two'), "
         "('m3', 'd3', 'three')");
    // 'alpha' is in all three bodies and the second word in one each, so removing one body has to
    // take away its own word without harming a word that the others share.
    index_body("m1", "alpha beta");
    index_body("m2", "alpha gamma");
    index_body("m3", "alpha delta");
    // Joins through the lookup, so a hit needs both the index row and the lookup row that names
    // it.
    const std::string_view matches =
        "SELECT group_concat(l.entity_id) FROM message_body_index b JOIN "
        "message_body_index_lookup l ON l.fts_rowid = b.rowid WHERE message_body_index MATCH ?1";
    auto match = [&](std::string_view term) {
        // group_concat over no rows gives one row holding NULL, which is why the result is an
        // optional inside a row that must exist. No match comes back as empty text.
        auto row = conn.query_one<std::optional<std::string>>(matches, term);
        EXPECT_TRUE(row.has_value());
        return row && *row ? **row : std::string();
    };
    // FTS5 takes commands as inserts into the column named after the table. This one compares the
    // index with itself and reports an error if they disagree.
    auto integrity = [&] {
        return conn.exec(
            "INSERT INTO message_body_index(message_body_index) VALUES('integrity-check')");
    };

    exec(conn, "DELETE FROM message WHERE id = 'm1'");  // trg_message_ad
    EXPECT_EQ(match("beta"), "");
    exec(conn, "UPDATE message SET data = 'changed' WHERE id = 'm2'");  // invalidation
    EXPECT_EQ(match("gamma"), "");
    exec(conn, "UPDATE message SET status = 'deleted' WHERE id = 'm3'");
    EXPECT_EQ(match("delta"), "");
    // A delete, a new body and a soft delete are three different ways out of the index, and each
    // has taken its lookup row along.
    EXPECT_EQ(one<std::int64_t>(conn, "SELECT COUNT(*) FROM message_body_index_lookup"), 0);
    auto checked = integrity();
    EXPECT_TRUE(checked.has_value()) << checked.error().message;

    // Many index and delete cycles leave a consistent index.
    for (int i = 0; i < 50; ++i) {
        // Inserts 50 messages and deletes two of every three at once. Seven different words are
        // shared among them, so most deletes take one row out of a word's list that other rows
        // still use or will use again.
        const std::string id = "r" + std::to_string(i);
        exec(conn, "INSERT INTO message (id, data) VALUES ('" + id + "', 'x')");
        index_body(id, "word" + std::to_string(i % 7) + " common");
        if (i % 3 != 0) {
            exec(conn, "DELETE FROM message WHERE id = '" + id + "'");
        }
    }
    checked = integrity();
    EXPECT_TRUE(checked.has_value()) << checked.error().message;
    // Rows with i divisible by 3 are kept: 0, 3, and so on up to 48, which makes 17.
    EXPECT_EQ(one<std::int64_t>(conn,
                                "SELECT COUNT(*) FROM message_body_index WHERE "
                                "message_body_index MATCH 'common'"),
              17);
}

// A trigger that reads a whole table makes each write slower as the store grows. The test asks
// SQLite for the plan of each statement in each trigger and refuses full scans.
TEST(Schema, TriggersSearchTheirRowsThroughIndices) {
    Connection conn = open_db();
    run(conn);
    // Every statement of every trigger body, with NEW.x and OLD.x standing as parameters.
    const RE2 row_reference(R"(\b(NEW|OLD)\.[A-Za-z_]+)");
    auto triggers = conn.query_all<std::string, std::string>(
        "SELECT name, sql FROM sqlite_schema WHERE "
        "type = 'trigger' ORDER BY name");
    // The triggers are taken from the database and not from a list, so one that is added later is
    // checked without a change here.
    ASSERT_TRUE(triggers.has_value());
    int statements = 0;
    // Copies the pair on purpose, as the loop works on its own strings.
    for (auto [name, sql] : *triggers) {
        // The marker with its line breaks is seven characters long, which is the 7 used below. A
        // trigger whose BEGIN does not stand on a line of its own fails the check that follows.
        const auto begin = sql.find("\nBEGIN\n");
        // The last END closes the trigger. Searching from the front could stop at the END of a
        // CASE expression inside the body.
        const auto end = sql.rfind("END");
        ASSERT_NE(begin, std::string::npos) << name;
        std::string body = sql.substr(begin + 7, end - begin - 7);
        // Outside a trigger NEW.id and OLD.id do not exist and the statement would not prepare. A
        // parameter takes their place, and the planner can use an index with it in the same way.
        RE2::GlobalReplace(&body, row_reference, "?");
        std::size_t from = 0;
        while (from < body.size()) {
            // Splits at every semicolon, so a trigger body must not have one inside a string. A
            // last piece without a semicolon runs to the end of the body.
            std::size_t to = body.find(';', from);
            if (to == std::string::npos) {
                to = body.size();
            }
            const std::string statement = body.substr(from, to - from);
            from = to + 1;
            // The text after the last semicolon is blanks and line breaks and counts as no
            // statement.
            if (statement.find_first_not_of(" \n") == std::string::npos) {
                continue;
            }
            ++statements;
            // Parameters stay unbound (NULL); only the plan matters.
            auto prepared = conn.prepare("EXPLAIN QUERY PLAN " + statement);
            ASSERT_TRUE(prepared.has_value()) << name << ": " << prepared.error().message;
            // The rows of EXPLAIN QUERY PLAN are id, parent, an unused number and the text, which
            // is the fourth and the one that is read.
            auto plan = prepared->read_all<std::int64_t, std::int64_t, std::int64_t, std::string>();
            ASSERT_TRUE(plan.has_value()) << name << ": " << plan.error().message << "\n"
                                          << statement;
            for (const auto& row : *plan) {
                const std::string& detail = std::get<3>(row);
                // SQLite says SCAN for virtual tables even when it fetches one row, so they are
                // let through here and checked by the next condition. SCAN CONSTANT ROW is a
                // SELECT without a table.
                const bool scan = detail.starts_with("SCAN ") &&
                                  detail.find("VIRTUAL TABLE") == std::string::npos &&
                                  detail != "SCAN CONSTANT ROW";
                EXPECT_FALSE(scan) << name << ": " << detail << "\n" << statement;
                // A full-text row is always found by rowid.
                if (detail.find("search_index VIRTUAL TABLE") != std::string::npos ||
                    detail.find("message_body_index VIRTUAL TABLE") != std::string::npos) {
                    // "INDEX 0:=" is FTS5's plan for a row number given by equality. Any other
                    // text here would mean a search or a walk through the index.
                    EXPECT_THAT(detail, HasSubstr("INDEX 0:=")) << name << "\n" << statement;
                }
            }
        }
    }
    // If the split above stopped finding statements, the loop would pass with nothing checked;
    // this bound catches that.
    EXPECT_GT(statements, 50);
}

// The path of the extension comes from the build as a macro. Loading adds the crsql functions to
// this connection alone, so a test that needs them must open its database here.
Connection open_with_crsqlite() {
    Connection conn = open_db();
    auto loaded = conn.load_extension(CORVANTA_CRSQLITE_TEST_PATH);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().message;
    return conn;
}

// Two stores: one where registration comes after the schema, and one where activity was registered
// before the added columns existed and has to go through the bracket.
TEST(Schema, ReplicatedTableGainsColumnsInsideTheAlterBracket) {
    // A new store: nothing is registered yet, so the columns are plain additions; afterwards
    // every replicated table can be registered.
    {
        // Lives in a block of its own, so that it is closed before the second store is opened.
        Connection conn = open_with_crsqlite();
        run(conn);
        for (std::string_view table : kReplicatedTables) {
            // Registration puts demands on a table's definition, such as on its key and defaults,
            // so this also checks that the create statements meet them.
            auto registered = conn.query_one<sqlite::Value>("SELECT crsql_as_crr(?1)", table);
            EXPECT_TRUE(registered.has_value()) << table << ": " << registered.error().message;
        }
        // The tables are registered now but have every column, so this run returns at the first
        // check in add_crr_column_if_missing and opens no bracket.
        run(conn);
    }

    // An older store whose activity table is already registered.
    Connection conn = open_with_crsqlite();
    exec(conn,
         "CREATE TABLE activity (id TEXT NOT NULL PRIMARY KEY, channel_id TEXT, key TEXT, "
         "type TEXT NOT NULL DEFAULT 'task', title TEXT NOT NULL DEFAULT '', start_time REAL "
         "NOT NULL DEFAULT 0, end_time REAL NOT NULL DEFAULT 0, mode TEXT NOT NULL DEFAULT "
         "'focus', status TEXT NOT NULL DEFAULT 'pending', color TEXT NOT NULL DEFAULT "
         "'#007AFF', message_group_id TEXT, description TEXT, updated_at REAL NOT NULL DEFAULT "
         "0, is_all_day INTEGER NOT NULL DEFAULT 0, timezone TEXT, location TEXT, "
         "recurrence_rule TEXT, recurring_event_id TEXT, original_start_time REAL, "
         "sequence_number INTEGER NOT NULL DEFAULT 0, organizer TEXT, attendees TEXT, "
         "visibility TEXT, busy_status TEXT, reminders TEXT, conference_url TEXT, html_link "
         "TEXT, recurrence_status TEXT, source_type TEXT, group_id TEXT, group_sort_order "
         "INTEGER NOT NULL DEFAULT 0);"
         "SELECT crsql_as_crr('activity');"
         "INSERT INTO activity (id, title) VALUES ('before', 'x');");
    run(conn);
    // A superset check, since the old columns stay; what matters is that the five from
    // create_activity have arrived.
    EXPECT_THAT(columns(conn, "activity"),
                ::testing::IsSupersetOf({"snoozed_until", "universal_reference", "duration",
                                         "priority", "created_at"}));
    // The capture triggers were rebuilt with the new columns: a write of an added column is a
    // replicated change.
    exec(conn, "UPDATE activity SET priority = 'high', duration = 30 WHERE id = 'before'");
    // crsql_changes lists replicated values per column. A column added without the bracket would
    // hold the new value in the table but would not appear here.
    EXPECT_THAT(names(conn,
                      "SELECT DISTINCT cid FROM crsql_changes WHERE [table] = 'activity' "
                      "AND cid IN ('priority', 'duration') ORDER BY cid"),
                ElementsAreArray({"duration", "priority"}));

    // A failing ALTER inside the bracket reports the ALTER's error, not the rollback's.
    auto failed = add_crr_column_if_missing(conn, "activity", "broken", "TEXT NOT NULL");
    ASSERT_FALSE(failed.has_value());
    // The store has the row 'before', so the NOT NULL column is refused after the bracket has been
    // opened.
    EXPECT_EQ(failed.error().display(),
              "sqlite error: Cannot add a NOT NULL column with default value NULL");
    // Back in autocommit mode, so the rollback has closed the transaction that crsql_begin_alter
    // began.
    EXPECT_TRUE(conn.is_autocommit());
}

// Times the triggers compute in SQL are the current time on the SQLite this runs on (3.40 has no
// unixepoch('subsec'), for instance); the queue's deferral of old messages compares with it.
TEST(SchemaTriggers, TimesTheyWriteAreCurrent) {
    Connection conn = open_db();
    run(conn);
    // Uses the shared workload and looks at single lines of it, while the comparisons between
    // stores would not notice a time that is wrong in both.
    const auto steps = trigger_effects(conn);
    // The checks below index steps by number, so a failed or shortened run must end the test
    // first.
    ASSERT_EQ(steps.size(), std::size(kTriggerWorkload));
    using ::testing::AllOf;
    using ::testing::Contains;
    using ::testing::Not;
    // Matches within one line. The spaces around both parts stand for whole fields, so "deferred"
    // must be the status and not part of another word.
    auto queued = [](std::string_view entity, std::string_view rest) {
        return Contains(AllOf(HasSubstr("queue " + std::string(entity) + " "),
                              HasSubstr(" " + std::string(rest) + " ")));
    };
    // On insert the queue time is the entity's own: the message's timestamp here, the activity's
    // start_time 2000 and the contact's updated_at 3000 below.
    EXPECT_THAT(steps[0], queued("message:w-m1", "queued=4000000000.0"));
    // w-m2 has the timestamp 1000, long past, so it enters the queue as deferred and not as
    // pending.
    EXPECT_THAT(steps[0], queued("message:w-m2", "deferred"));
    EXPECT_THAT(steps[0], queued("activity:w-a1", "queued=2000.0"));
    EXPECT_THAT(steps[0], queued("contact:w-c1", "queued=3000.0"));
    // w-a2 was inserted as cancelled and must not appear in any line, be it index, queue or links.
    EXPECT_THAT(steps[0], Not(Contains(HasSubstr("w-a2"))));
    // Step 2 writes the values the message already has. The time has not moved, so an update
    // without a change does not queue again.
    EXPECT_THAT(steps[2], queued("message:w-m1", "queued=4000000000.0"));
    // Re-queued by a change: now.
    struct Requeue {
        // Index into the workload, and so into the snapshots; a step added in the middle of
        // kTriggerWorkload shifts these numbers.
        std::size_t step;
        const char* entity;
    };
    // Each of these steps changes text or restores a hidden row. Where a trigger might leave the
    // old time in place, the workload has set it to 7 before, so "now" can come only from the
    // trigger.
    for (const Requeue& r :
         {Requeue{3, "message:w-m1"}, Requeue{4, "message:w-m1"}, Requeue{9, "message:w-m2"},
          Requeue{11, "activity:w-a1"}, Requeue{13, "activity:w-a1"}, Requeue{15, "contact:w-c1"},
          Requeue{17, "contact:w-c1"}}) {
        EXPECT_THAT(steps[r.step], queued(r.entity, "queued=now")) << r.step;
    }
    // Restoring an old message queues it with the current time, yet its age is judged again and it
    // is deferred as it was at first.
    EXPECT_THAT(steps[9], queued("message:w-m2", "deferred"));
    // Deleting the sources leaves nothing of them.
    EXPECT_THAT(steps.back(), ElementsAreArray({"body tokens 0"}));
}

// The full-text index and its lookup agree: one row each per visible entity, every lookup row
// naming an existing index row.
void expect_index_in_step(Connection& conn) {
    // Equal counts together with the check below rule out both an index row without a lookup row
    // and a lookup row pointing at nothing or at another entity.
    EXPECT_EQ(one<std::int64_t>(conn, "SELECT COUNT(*) FROM search_index"),
              one<std::int64_t>(conn, "SELECT COUNT(*) FROM search_index_lookup"));
    EXPECT_EQ(one<std::int64_t>(conn,
                                "SELECT COUNT(*) FROM search_index_lookup l WHERE NOT "
                                "EXISTS (SELECT 1 FROM search_index s WHERE s.rowid = "
                                "l.fts_rowid AND s.entity_id = l.entity_id)"),
              0);
}

// Follows row numbers to tell whether an entity was indexed again: a new number means that its row
// was removed and written afresh.
TEST(SchemaTriggers, FullTextIndexFollowsItsSources) {
    Connection conn = open_db();
    run(conn);
    const std::string_view rowid_of =
        "SELECT fts_rowid FROM search_index_lookup WHERE entity_id = ?1";
    // Gives -1 when the entity has no lookup row, which no test row has as its number. A failed
    // query gives -1 as well but is reported by the EXPECT.
    auto fts_rowid = [&](std::string_view id) {
        auto row = conn.query_optional<std::int64_t>(rowid_of, id);
        EXPECT_TRUE(row.has_value());
        return row && *row ? **row : -1;
    };

    // Two entities, so that a re-indexed row gets a new rowid (FTS5 reuses the highest one).
    exec(conn, "INSERT INTO message (id, title, preview, sender) VALUES ('m', 'Hello', 'p', 's')");
    exec(conn, "INSERT INTO activity (id, title) VALUES ('a', 'Plan')");
    const auto message_rowid = fts_rowid("m");
    // Later checks compare with this number; at -1 they could pass without the message ever having
    // been indexed.
    ASSERT_GE(message_rowid, 0);
    exec(conn, "UPDATE message SET title = 'Hello' WHERE id = 'm'");
    EXPECT_EQ(fts_rowid("m"), message_rowid);  // no change, no re-index
    exec(conn, "UPDATE message SET title = 'Changed' WHERE id = 'm'");
    // With 'm' at 1 and 'a' at 2, for instance, the re-indexed message gets 3. Without the
    // activity it could be given its old number again, and the change would not show.
    EXPECT_NE(fts_rowid("m"), message_rowid);
    exec(conn, "UPDATE message SET status = 'deleted' WHERE id = 'm'");
    // A soft delete takes the row out of the index although the message itself is still stored.
    EXPECT_EQ(fts_rowid("m"), -1);

    exec(conn, "INSERT INTO message (id, title) VALUES ('m2', 'Keeps the highest rowid')");
    const auto activity_rowid = fts_rowid("a");
    exec(conn, "UPDATE activity SET title = 'Plan' WHERE id = 'a'");
    // Unlike the message above, the same title is written and the row is still replaced, so this
    // pins a difference between the two kinds of trigger.
    EXPECT_NE(fts_rowid("a"), activity_rowid);  // activities re-index on every watched update
    exec(conn, "INSERT INTO activity (id, title, status) VALUES ('c', 'Gone', 'cancelled')");
    EXPECT_EQ(fts_rowid("c"), -1);

    struct ContactCase {
        const char* values;  // first_name, last_name, company, email
        const char* title;
    };
    // The title falls back from the names to the company, then to the email, then to empty text.
    // NULL and empty text count alike: in the second case NULL and '' together give "Engines".
    const ContactCase contacts[] = {
        {"'Ada', 'Lovelace', 'Engines', 'ada@x'", "Ada Lovelace"},
        {"NULL, '', 'Engines', 'ada@x'", "Engines"},
        {"'', NULL, '', 'ada@x'", "ada@x"},
        {"NULL, NULL, NULL, NULL", ""},
    };
    int n = 0;
    for (const ContactCase& c : contacts) {
        // The ids are k0 to k3; k0 is deleted again below.
        const std::string id = "k" + std::to_string(n++);
        exec(conn, "INSERT INTO contact (id, first_name, last_name, company, email) VALUES ('" +
                       id + "', " + c.values + ")");
        auto title = conn.query_one<std::string>(
            "SELECT title FROM search_index WHERE rowid = (SELECT fts_rowid FROM "
            "search_index_lookup WHERE entity_type = 'contact' AND entity_id = ?1)",
            id);
        ASSERT_TRUE(title.has_value()) << c.values;
        EXPECT_EQ(*title, c.title) << c.values;
    }

    // REPLACE removes the old row and inserts a new one under the same id. The index must end with
    // one row for it, which the closing check counts.
    exec(conn, "INSERT OR REPLACE INTO activity (id, title) VALUES ('a', 'Replaced')");
    exec(conn, "DELETE FROM contact WHERE id = 'k0'");
    EXPECT_EQ(fts_rowid("k0"), -1);
    expect_index_in_step(conn);
}

// Inside a transaction a message's full-text row is written at the commit, from the row as it
// then stands; the index ends each step as it does when every statement is its own transaction.
// Only the order of the rows' ids may differ (messages take theirs at the commit).
TEST(SchemaTriggers, FullTextRowsWrittenAtCommitMatchRowsWrittenAtOnce) {
    // Two stores play the same workload, one with a transaction per statement and one with a
    // transaction per step.
    Connection at_once = open_db();
    run(at_once);
    Connection at_commit = open_db();
    run(at_commit);
    // Matches the position among the workload's rows, such as " #2 " in "fts message:w-m1 #2
    // 'Hello'".
    const RE2 order(R"( #\d+ )");
    // Takes the steps by value and returns the changed copy.
    auto without_order = [&](std::vector<std::vector<std::string>> steps) {
        for (auto& lines : steps) {
            for (auto& line : lines) {
                RE2::GlobalReplace(&line, order, " ");
            }
            // The lines were sorted with the number in them, and taking it out can change the
            // order, so they are sorted again.
            std::sort(lines.begin(), lines.end());
        }
        return steps;
    };
    const auto want = without_order(trigger_effects(at_once));
    const auto got = without_order(trigger_effects(at_commit, true));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << "after step " << i << ": " << kTriggerWorkload[i];
    }
    // After the last commit no message may be left waiting; a leftover row would be one that the
    // commit did not handle.
    EXPECT_EQ(one<std::int64_t>(at_commit, "SELECT COUNT(*) FROM search_index_deferred"), 0);
}

// The commit's full-text statements reach the message table and the index's lookup by key,
// never by reading them whole (only the queue itself is read through).
TEST(SchemaTriggers, DeferredFullTextStatementsSearchThroughIndices) {
    // Prepares the statements that run at a commit and reads their plans, much like the test of
    // the trigger bodies.
    Connection conn = open_db();
    run(conn);
    // The list comes from the code that runs at the commit, so a statement added there is covered
    // here.
    for (std::string_view statement : kDeferredSearchStatements) {
        auto prepared = conn.prepare("EXPLAIN QUERY PLAN " + std::string(statement));
        ASSERT_TRUE(prepared.has_value()) << prepared.error().message << "\n" << statement;
        auto plan = prepared->read_all<std::int64_t, std::int64_t, std::int64_t, std::string>();
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        for (const auto& row : *plan) {
            const std::string& detail = std::get<3>(row);
            // The full-text table is met by rowid (plan 0) or read newest first (plan 192,
            // with a limit of one row).
            const bool virtual_scan = detail.find("VIRTUAL TABLE") != std::string::npos;
            const bool by_rowid = detail.find("VIRTUAL TABLE INDEX 0:") != std::string::npos ||
                                  detail.find("VIRTUAL TABLE INDEX 192:") != std::string::npos;
            // Lets through the deferred queue under its alias d, subqueries, and full-text access
            // by one of the two plans above. Any other SCAN would read a table whole.
            const bool scan = detail.starts_with("SCAN ") && !detail.starts_with("SCAN d") &&
                              !detail.starts_with("SCAN (subquery") && (!virtual_scan || !by_rowid);
            EXPECT_FALSE(scan) << detail << "\n" << statement;
        }
    }
}

// Looks at the index before and after the commit, and after a rollback. Queue and index are read
// on the same connection, which sees its own uncommitted rows.
TEST(SchemaTriggers, FullTextRowOfATransactionWaitsForItsCommit) {
    Connection conn = open_db();
    run(conn);
    // Returns the indexed title or '-' when there is none, so that a missing row and a row with an
    // old title can be told apart.
    auto indexed = [&](std::string_view id) {
        return one<std::string>(
            conn,
            "SELECT COALESCE((SELECT s.title FROM search_index_lookup l JOIN search_index s ON "
            "s.rowid = l.fts_rowid WHERE l.entity_type = 'message' AND l.entity_id = '" +
                std::string(id) + "'), '-')");
    };
    exec(conn, "INSERT INTO message (id, title) VALUES ('kept', 'Before')");
    {
        auto tx = sqlite::Transaction::begin(conn);
        ASSERT_TRUE(tx.has_value());
        // 'new' is written twice, 'gone' comes and goes within the transaction, and 'kept' already
        // has an index row. After the commit just the last state of each must count.
        exec(conn,
             "INSERT INTO message (id, title) VALUES ('new', 'First'), ('gone', 'Brief');"
             "UPDATE message SET title = 'Second' WHERE id = 'new';"
             "UPDATE message SET title = 'After' WHERE id = 'kept';"
             "DELETE FROM message WHERE id = 'gone'");
        // Queued once each, in the order first written; the index still holds the old rows.
        EXPECT_EQ(one<std::string>(conn,
                                   "SELECT group_concat(entity_id, ' ') FROM (SELECT entity_id "
                                   "FROM search_index_deferred ORDER BY rowid)"),
                  "new gone kept");
        EXPECT_EQ(indexed("new"), "-");
        // Until the commit a search still finds the old title, even on the connection that made
        // the change.
        EXPECT_EQ(indexed("kept"), "Before");
        ASSERT_TRUE(tx->commit().has_value());
    }
    // The title 'First' was never indexed, as the row is read at the commit, when it says
    // 'Second'.
    EXPECT_EQ(indexed("new"), "Second");
    EXPECT_EQ(indexed("kept"), "After");
    // The message was queued but no longer exists at the commit, so its entry must lead to no
    // index row.
    EXPECT_EQ(indexed("gone"), "-");
    EXPECT_EQ(one<std::int64_t>(conn, "SELECT COUNT(*) FROM search_index_deferred"), 0);
    // Searches by word and not through the lookup, so it also shows that the words themselves were
    // written, and written once.
    EXPECT_EQ(one<std::int64_t>(
                  conn, "SELECT COUNT(*) FROM search_index WHERE search_index MATCH 'second'"),
              1);
    {
        // Rolled back: nothing of it stays, queued or indexed.
        auto tx = sqlite::Transaction::begin(conn);
        ASSERT_TRUE(tx.has_value());
        // No commit follows; the transaction's destructor at the end of the block rolls back the
        // message and its place in the queue together.
        exec(conn, "UPDATE message SET title = 'Lost' WHERE id = 'kept'");
    }
    EXPECT_EQ(indexed("kept"), "After");
    EXPECT_EQ(one<std::int64_t>(conn, "SELECT COUNT(*) FROM search_index_deferred"), 0);
    // The rollback must not leave the index and the lookup apart.
    expect_index_in_step(conn);
}

// Follows one message through insert, edits, replacement, soft delete and restore. Its
// body_generation goes 1, 2, 3, 4, rising with each change that makes an earlier reading of the
// body out of date.
TEST(SchemaTriggers, IndexingQueueFollowsItsSources) {
    Connection conn = open_db();
    run(conn);
    // 'old' is dated 731 days before now. 'new' has the timestamp 0, which stands for no time and
    // so does not count as old.
    exec(conn,
         "INSERT INTO message (id, timestamp, data, sender) VALUES "
         "('old', (julianday('now') - 2440587.5) * 86400.0 - 731 * 86400, 'd', 's'), "
         "('new', 0, 'd', 's');");
    // Returns status, body generation, body status and queue time in that order; the numbers in
    // std::get below refer to these places.
    auto queue = [&](std::string_view id) {
        auto row = conn.query_one<std::string, std::int64_t, std::string, double>(
            "SELECT status, body_generation, body_status, queued_at FROM indexing WHERE "
            "entity_id = ?1",
            id);
        EXPECT_TRUE(row.has_value()) << id;
        return row ? *row : std::tuple<std::string, std::int64_t, std::string, double>{};
    };
    EXPECT_EQ(std::get<0>(queue("old")), "deferred");
    EXPECT_EQ(std::get<0>(queue("new")), "pending");
    // The insert itself counts as the first generation.
    EXPECT_EQ(std::get<1>(queue("new")), 1);

    exec(conn,
         "UPDATE indexing SET status = 'indexed', model_id = 'm', next_chunk = 2, body_status = "
         "'indexed' WHERE entity_id = 'new'");
    // The whole tuple is kept, so the next check would notice a change of the queue time or the
    // generation as well as of the status.
    const auto before = queue("new");
    exec(conn, "UPDATE message SET sender = 'other' WHERE id = 'new'");
    EXPECT_EQ(queue("new"), before);  // the sender is not embedded text
    exec(conn, "UPDATE message SET data = 'd2' WHERE id = 'new'");
    // A new body sends both parts back to pending: status for the embedding and body_status for
    // the body index.
    EXPECT_EQ(std::get<0>(queue("new")), "pending");
    EXPECT_EQ(std::get<1>(queue("new")), 2);
    EXPECT_EQ(std::get<2>(queue("new")), "pending");
    exec(conn, "INSERT OR REPLACE INTO message (id, timestamp) VALUES ('new', 0)");
    // A replacement under the same id continues the count at 3 and does not start over at 1, so
    // work begun on the replaced body can still be recognized as outdated.
    EXPECT_EQ(std::get<1>(queue("new")), 3);
    // next_chunk was 2 before; the replaced message has to be embedded from its first chunk again.
    EXPECT_EQ(one<std::int64_t>(conn, "SELECT next_chunk FROM indexing WHERE entity_id = 'new'"),
              0);

    // A soft delete drops the vectors but keeps the queue row; a restore queues again.
    exec(conn,
         "INSERT INTO embedding (id, entity_type, entity_id, vector, model_id, dimensions) "
         "VALUES ('e1', 'message', 'new', x'00000000', 'm', 1), ('e2', 'activity', 'a', "
         "x'00000000', 'm', 1);"
         "UPDATE message SET status = 'deleted' WHERE id = 'new';"
         "INSERT INTO activity (id, title) VALUES ('a', 't');"
         "UPDATE activity SET status = 'cancelled' WHERE id = 'a';");
    // Hiding either source removed its vector. e2 was inserted before its activity existed, which
    // the table allows, and went when that activity was cancelled.
    EXPECT_EQ(one<std::int64_t>(conn, "SELECT COUNT(*) FROM embedding"), 0);
    EXPECT_EQ(one<std::int64_t>(conn,
                                "SELECT COUNT(*) FROM indexing WHERE entity_id IN ('new', "
                                "'a')"),
              2);
    exec(conn,
         "UPDATE message SET status = 'pending' WHERE id = 'new';"
         "UPDATE activity SET status = 'pending' WHERE id = 'a';");
    // The restore counts as a new generation too, since the body left the index in the meantime.
    EXPECT_EQ(std::get<1>(queue("new")), 4);
    EXPECT_EQ(std::get<0>(queue("a")), "pending");
    // A real delete, in contrast to the status changes above, also removes the queue row.
    exec(conn, "DELETE FROM message WHERE id = 'new'; DELETE FROM activity WHERE id = 'a'");
    EXPECT_EQ(one<std::int64_t>(conn,
                                "SELECT COUNT(*) FROM indexing WHERE entity_id IN ('new', "
                                "'a')"),
              0);
}

// Covers the three tables derived from messages and activities: cross-links to contacts, labels
// and scan state. Each is read directly after the write that should have changed it.
TEST(SchemaTriggers, SideTablesFollowMessagesAndActivities) {
    Connection conn = open_db();
    run(conn);
    // Cross-links (with the stand-in address functions).
    exec(conn,
         "INSERT INTO message (id, channel_id, sender, timestamp, metadata) VALUES "
         "('m', 'c1', 'Ada <ADA@x.org>', 10, 'not json')");
    EXPECT_THAT(names(conn,
                      "SELECT canonical_email || '@' || occurred_at FROM "
                      "contact_cross_link WHERE entity_id = 'm'"),
                ElementsAreArray({"ada@x.org@10.0"}));
    // The time of the link follows the message although the sender is untouched.
    exec(conn, "UPDATE message SET timestamp = 20 WHERE id = 'm'");
    EXPECT_EQ(one<double>(conn,
                          "SELECT occurred_at FROM contact_cross_link WHERE entity_id = "
                          "'m'"),
              20.0);
    exec(conn,
         "INSERT INTO activity (id, organizer, attendees, start_time) VALUES "
         "('a1', 'org@x.org', 'not json', 1), "
         "('a2', NULL, '[\"b@x.org\", {\"email\": \"c@x.org\"}, {\"name\": \"no mail\"}]', 1)");
    // Attendees may be plain strings or objects with an email; an object without one gives no
    // link. For a1 the attendees are not JSON, and the organizer alone is linked.
    EXPECT_THAT(names(conn,
                      "SELECT entity_id || ':' || canonical_email FROM contact_cross_link "
                      "WHERE entity_type = 'activity' ORDER BY 1"),
                ElementsAreArray({"a1:org@x.org", "a2:b@x.org", "a2:c@x.org"}));

    // Labels.
    EXPECT_EQ(one<std::int64_t>(conn, "SELECT COUNT(*) FROM message_label"), 0);
    exec(conn, "UPDATE message SET metadata = '{\"label_ids\":[\"INBOX\",\"L2\"]}' WHERE id = 'm'");
    // A separate update that leaves the metadata alone, so the labels must take the new channel
    // from this change by itself.
    exec(conn, "UPDATE message SET channel_id = 'c2' WHERE id = 'm'");
    EXPECT_THAT(names(conn,
                      "SELECT label_external_id || '@' || channel_id FROM message_label "
                      "ORDER BY 1"),
                ElementsAreArray({"INBOX@c2", "L2@c2"}));
    // DISTINCT would join two values if some links had kept the old channel c1.
    EXPECT_EQ(one<std::string>(conn,
                               "SELECT group_concat(DISTINCT channel_id) FROM "
                               "contact_cross_link WHERE entity_id = 'm'"),
              "c2");

    // Connection-suggestion scan state.
    auto scan = [&] {
        // An empty fingerprint with the time 0 means that the message still has to be scanned; 'f'
        // with 5 means that it was.
        return names(conn,
                     "SELECT ruleset_fingerprint || '/' || scanned_at FROM "
                     "connect_scan_state WHERE message_id = 'm'");
    };
    EXPECT_THAT(scan(), ElementsAreArray({"/0.0"}));
    exec(conn, "UPDATE connect_scan_state SET ruleset_fingerprint = 'f', scanned_at = 5");
    // Reading a message changes nothing that a scan looks at, so the result of the last scan
    // stays.
    exec(conn, "UPDATE message SET is_read = 1 WHERE id = 'm'");
    EXPECT_THAT(scan(), ElementsAreArray({"f/5.0"}));
    // Attachments are content, so this change puts the message back to not scanned.
    exec(conn, "UPDATE message SET attachments = '[]' WHERE id = 'm'");
    EXPECT_THAT(scan(), ElementsAreArray({"/0.0"}));
    // A hidden message loses its scan row. When it returns as 'archived', it gets a new one and
    // has to be scanned again.
    exec(conn, "UPDATE message SET status = 'deleted' WHERE id = 'm'");
    EXPECT_TRUE(scan().empty());
    exec(conn, "UPDATE message SET status = 'archived' WHERE id = 'm'");
    EXPECT_THAT(scan(), ElementsAreArray({"/0.0"}));

    exec(conn, "DELETE FROM message WHERE id = 'm'; DELETE FROM activity");
    // After the sources are deleted no derived row may remain in any of the three tables.
    for (std::string_view table : {"contact_cross_link", "message_label", "connect_scan_state"}) {
        EXPECT_EQ(one<std::int64_t>(conn, "SELECT COUNT(*) FROM " + std::string(table)), 0)
            << table;
    }
}

}  // namespace
}  // namespace corvanta_core::schema
