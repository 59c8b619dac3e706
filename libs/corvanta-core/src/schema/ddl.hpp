/*
 * Supplies the account store's SQL as compile-time text that holds no state and runs nothing by
 * itself. Macros paste shared fragments into several literals, so an index, the query text that
 * has to match it and the bulk-load list stay identical. Writes to message, activity and contact
 * pass through triggers that maintain derived tables: contact links, labels, scan state, full-text
 * rows and the indexing queue. Several of those triggers call SQL functions named corvanta_*, so a
 * connection must have them registered before it writes to message or activity. Some batches name
 * columns that the CREATE TABLE texts here lack, and can run only once those columns have been
 * added.
 */
#pragma once

// The statement texts of the account schema, one constant per statement batch of the schema
// procedure (schema.cpp runs them in order). Every table, index and trigger of the store is
// defined here; column additions are listed in schema.cpp next to the step that ensures them.
//
// Times computed in SQL are fractional Unix seconds written as
// (julianday('now') - 2440587.5) * 86400.0 (sqlite::kNowSecondsSql): SQLite 3.40 has no
// unixepoch('subsec').
//
// The body index is a contentless FTS5 table without contentless_delete (SQLite 3.40): a row is
// removed with FTS5's 'delete' command, fed from the text stored in the `content` column of
// message_body_index_lookup, which holds exactly the text that was indexed for that row.

#include "sqlite/sqlite.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace corvanta_core::schema::ddl {

// ---- bookkeeping ----

inline constexpr std::string_view kDataMigration =
    "CREATE TABLE IF NOT EXISTS _data_migration (\n"
    "    key TEXT NOT NULL PRIMARY KEY,\n"
    "    applied_at REAL NOT NULL DEFAULT 0\n"
    ");";

// A key has at most one row, and an insert that gives only the key starts at an empty cursor and
// phase 0. WITHOUT ROWID keeps the row inside the primary key's own tree, so a lookup by key is a
// single search, but the table has no rowid that a statement could name.
inline constexpr std::string_view kDataBackfill =
    "CREATE TABLE IF NOT EXISTS _data_backfill (key TEXT NOT NULL PRIMARY KEY,cursor TEXT NOT "
    "NULL DEFAULT '',phase INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;";

// ---- integration catalogue, connections, channels ----

inline constexpr std::string_view kSource =
    "CREATE TABLE IF NOT EXISTS source (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    name TEXT NOT NULL DEFAULT '',\n"
    "    slug TEXT NOT NULL DEFAULT '',\n"
    "    description TEXT,\n"
    "    logo_format TEXT,\n"
    "    logo_content TEXT,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_source_slug ON source(slug);";

// The slug defaults to an empty text, which is a value like any other to the unique index. One row
// may therefore leave its slug out, but a second one that does so is refused, so a writer has to
// give every capability its own slug. The ids are referenced by source_capability, whose rows go
// when a capability is deleted with foreign keys on.
inline constexpr std::string_view kCapability =
    "CREATE TABLE IF NOT EXISTS capability (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    name TEXT NOT NULL DEFAULT '',\n"
    "    slug TEXT NOT NULL DEFAULT '',\n"
    "    description TEXT,\n"
    "    created_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_capability_slug ON capability(slug);";

// IF NOT EXISTS compares only the table's name: on a store that already has a category table this
// statement does nothing, even when the columns differ. Adding a column to this text therefore
// reaches new stores only, and an existing store needs a column addition as well. The same holds
// for the other CREATE TABLE texts here.
inline constexpr std::string_view kCategory =
    "CREATE TABLE IF NOT EXISTS category (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    name TEXT NOT NULL DEFAULT '',\n"
    "    slug TEXT NOT NULL DEFAULT '',\n"
    "    description TEXT,\n"
    "    created_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_category_slug ON category(slug);";

// Channels and refresh policies reference this id and are deleted with the connection, but only on
// a connection that has foreign keys switched on. The link to source is a plain text column
// without a reference, so deleting a source leaves its connections in place. source_data defaults
// to an empty JSON object rather than NULL, so JSON functions can read it in a new row, while
// status, last_sync_at and tokens may be NULL and readers have to allow for that.
inline constexpr std::string_view kConnection =
    "CREATE TABLE IF NOT EXISTS connection (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    user_id TEXT NOT NULL DEFAULT '',\n"
    "    source_id TEXT NOT NULL DEFAULT '',\n"
    "    name TEXT NOT NULL DEFAULT '',\n"
    "    status TEXT,\n"
    "    last_sync_at REAL,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    source_data TEXT NOT NULL DEFAULT '{}',\n"
    "    tokens TEXT\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_connection_user_id ON connection(user_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_connection_source_id ON connection(source_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_connection_status ON connection(status);";

// The connection's id is the primary key as well as the reference, so a connection has one policy
// row or none. A reader has to decide what a missing row means, because the default of 0 applies
// only to a row that exists. With foreign keys on, the connection must be inserted before its
// policy.
inline constexpr std::string_view kConnectionRefreshPolicy =
    "CREATE TABLE IF NOT EXISTS connection_refresh_policy (\n"
    "    connection_id TEXT NOT NULL PRIMARY KEY REFERENCES connection(id) ON DELETE CASCADE,\n"
    "    via_proxy INTEGER NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");";

// The connection_id default is an empty text, not NULL, so the foreign key is checked for it too:
// with foreign keys on, an insert that leaves the column out fails unless a connection with an
// empty id exists. Deleting a connection removes its channels through the cascade. Messages and
// activities hold a channel id without a reference, so they are not removed along with the
// channel. The index on status is kept out of this batch and created by kChannelStatusIndex.
inline constexpr std::string_view kChannel =
    "CREATE TABLE IF NOT EXISTS channel (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    connection_id TEXT NOT NULL DEFAULT '' REFERENCES connection(id) ON DELETE CASCADE,\n"
    "    source_id TEXT NOT NULL DEFAULT '',\n"
    "    capability TEXT NOT NULL DEFAULT '',\n"
    "    name TEXT NOT NULL DEFAULT '',\n"
    "    external_id TEXT NOT NULL DEFAULT '',\n"
    "    enabled INTEGER NOT NULL DEFAULT 1,\n"
    "    metadata TEXT,\n"
    "    state TEXT,\n"
    "    last_sync_at REAL,\n"
    "    next_sync_at REAL,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL DEFAULT 'active'\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_channel_connection_id ON channel(connection_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_channel_capability ON channel(capability);";

// IF NOT EXISTS guards the index's name and not its column: on a channel table made without a
// status column this statement fails. It therefore has to run after that column has been ensured,
// which is why it cannot be part of the kChannel batch.
inline constexpr std::string_view kChannelStatusIndex =
    "CREATE INDEX IF NOT EXISTS idx_channel_status ON channel(status);";

// The two destroyed tables carry no foreign keys, so their rows stay after the connection or
// channel they name has been deleted; a reference with a cascade would erase the record together
// with its subject. A connection can have one lifecycle intent, and the CHECK refuses any text
// other than the two listed, so a new intent needs a change of the table and not only of the code
// that writes it. The times have no default and must be supplied.
inline constexpr std::string_view kProviderLifecycle =
    "CREATE TABLE IF NOT EXISTS provider_destroyed_connection (\n"
    "    connection_id TEXT NOT NULL PRIMARY KEY,\n"
    "    destroyed_at REAL NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS provider_destroyed_channel (\n"
    "    channel_id TEXT NOT NULL PRIMARY KEY,\n"
    "    connection_id TEXT NOT NULL,\n"
    "    destroyed_at REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_provider_destroyed_channel_connection\n"
    "    ON provider_destroyed_channel(connection_id);\n"
    "CREATE TABLE IF NOT EXISTS provider_connection_lifecycle_intent (\n"
    "    connection_id TEXT NOT NULL PRIMARY KEY,\n"
    "    intent TEXT NOT NULL CHECK(intent IN ('disconnect_pending', 'disconnected')),\n"
    "    created_at REAL NOT NULL\n"
    ");";

// ---- activities ----

inline constexpr std::string_view kActivity =
    "CREATE TABLE IF NOT EXISTS activity (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    channel_id TEXT,\n"
    "    key TEXT,\n"
    "    type TEXT NOT NULL DEFAULT 'task',\n"
    "    title TEXT NOT NULL DEFAULT '',\n"
    "    start_time REAL NOT NULL DEFAULT 0,\n"
    "    end_time REAL NOT NULL DEFAULT 0,\n"
    "    mode TEXT NOT NULL DEFAULT 'focus',\n"
    "    status TEXT NOT NULL DEFAULT 'pending',\n"
    "    color TEXT NOT NULL DEFAULT '#007AFF',\n"
    "    message_group_id TEXT,\n"
    "    description TEXT,\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    -- immutable creation instant used by the weekly review\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    -- calendar fields\n"
    "    is_all_day INTEGER NOT NULL DEFAULT 0,\n"
    "    timezone TEXT,\n"
    "    location TEXT,\n"
    "    recurrence_rule TEXT,\n"
    "    recurring_event_id TEXT,\n"
    "    original_start_time REAL,\n"
    "    sequence_number INTEGER NOT NULL DEFAULT 0,\n"
    "    organizer TEXT,\n"
    "    attendees TEXT,\n"
    "    visibility TEXT,\n"
    "    busy_status TEXT,\n"
    "    reminders TEXT,\n"
    "    conference_url TEXT,\n"
    "    html_link TEXT,\n"
    "    recurrence_status TEXT,\n"
    "    source_type TEXT,\n"
    "    -- grouping\n"
    "    group_id TEXT,\n"
    "    group_sort_order INTEGER NOT NULL DEFAULT 0,\n"
    "    snoozed_until REAL,\n"
    "    universal_reference TEXT,\n"
    "    duration INTEGER\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_channel_id ON activity(channel_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_status ON activity(status);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_start_time ON activity(start_time);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_group_id ON activity(group_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_status_start_time ON activity(status, start_time);";

// These are partial indices, which SQLite uses only when a query's own condition implies the
// index's. A comparison such as snoozed_until <= ?1 implies IS NOT NULL, but created_at >= ?1 does
// not prove created_at > 0, so a query has to write that term as well. An activity with the
// default creation time of 0 is missing from idx_activity_created_at, and a scan through that
// index never meets it.
inline constexpr std::string_view kActivityLateIndices =
    "CREATE INDEX IF NOT EXISTS idx_activity_snoozed_until ON activity(snoozed_until)\n"
    "    WHERE snoozed_until IS NOT NULL;\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_universal_reference ON activity(universal_reference)\n"
    "    WHERE universal_reference IS NOT NULL;\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_created_at ON activity(created_at)\n"
    "    WHERE created_at > 0;";

// ---- messages ----

// The three indices a bulk load leaves out until it ends (kBulkLoadDeferredIndices): each is
// keyed by a message id, a sender or a conversation, so every commit of a first sync puts an
// entry into nearly every one of their leaves; built once afterwards, each is written once.
#define CORVANTA_DDL_MESSAGE_THREAD_ID_INDEX \
    "CREATE INDEX IF NOT EXISTS idx_message_thread_id ON message(thread_id);"
// The key order serves reads by address: all entries of one canonical_email lie together, newest
// first, with the message id in the entry, so the latest messages of an address come out without a
// sort or a visit to the table. The index holds message links only, so a query has to state
// entity_type = 'message' to use it. It is a macro because a string_view constant cannot be joined
// to neighbouring literals, and both kContactCrossLink and the bulk-load list need this text.
#define CORVANTA_DDL_CONTACT_CROSS_LINK_MESSAGE_INDEX                           \
    "CREATE INDEX IF NOT EXISTS idx_contact_cross_link_message_email_time\n"    \
    "    ON contact_cross_link(canonical_email, occurred_at DESC, entity_id)\n" \
    "    WHERE entity_type = 'message';"
// With the fingerprint first, the messages scanned under one ruleset form one run of the index.
// The triggers of kConnectScan reset a new or changed message's fingerprint to an empty text, so
// the messages waiting for a scan are the run under '', readable in message id order. The text may
// be expanded only after connect_scan_state has been created.
#define CORVANTA_DDL_CONNECT_SCAN_RULESET_INDEX             \
    "CREATE INDEX IF NOT EXISTS idx_connect_scan_ruleset\n" \
    "    ON connect_scan_state(ruleset_fingerprint, message_id);"

// A message's key is indexed but not unique, so the table itself accepts two messages with the
// same key. The primary key is a text, so the rows also have an implicit rowid. Several indices
// are partial: the unread ones need is_read = 0 in the query and idx_message_sender_stats needs
// status <> 'deleted'. metadata starts as an empty JSON object and may not be NULL, but nothing
// here checks that it is valid JSON, so expressions that read it test json_valid first. The
// list_unsubscribe column used by kMessageLateIndices is not part of this text.
inline constexpr std::string_view kMessage =
    "CREATE TABLE IF NOT EXISTS message (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    channel_id TEXT,\n"
    "    key TEXT,\n"
    "    title TEXT NOT NULL DEFAULT '',\n"
    "    preview TEXT NOT NULL DEFAULT '',\n"
    "    data TEXT,\n"
    "    metadata TEXT NOT NULL DEFAULT '{}',\n"
    "    attachments TEXT,\n"
    "    type TEXT NOT NULL DEFAULT 'notification',\n"
    "    priority TEXT NOT NULL DEFAULT 'normal',\n"
    "    timestamp REAL NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL DEFAULT 'pending',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    is_read INTEGER NOT NULL DEFAULT 0,\n"
    "    is_favorited INTEGER NOT NULL DEFAULT 0,\n"
    "    source_id TEXT NOT NULL DEFAULT '',\n"
    "    thread_id TEXT,\n"
    "    sender TEXT,\n"
    "    snoozed_until REAL,\n"
    "    universal_reference TEXT,\n"
    "    provider_fingerprint TEXT\n"
    ");\n"
    // The list order itself: a list is read in index order, with no sort of equal times.
    "CREATE INDEX IF NOT EXISTS idx_message_timestamp_id ON message(timestamp DESC, id "
    "DESC);\n" CORVANTA_DDL_MESSAGE_THREAD_ID_INDEX
    "\n"
    "CREATE INDEX IF NOT EXISTS idx_message_key ON message(key) WHERE key IS NOT NULL;\n"
    "CREATE INDEX IF NOT EXISTS idx_message_status_timestamp ON message(status, timestamp DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_message_channel_status_timestamp\n"
    "    ON message(channel_id, status, timestamp DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_message_unread_timestamp ON message(timestamp DESC)\n"
    "    WHERE is_read = 0;\n"
    // The unread count of a status reads this index alone, never the rows.
    "CREATE INDEX IF NOT EXISTS idx_message_unread_status ON message(status) WHERE is_read = 0;\n"
    "CREATE INDEX IF NOT EXISTS idx_message_sender_stats\n"
    "    ON message(timestamp, sender, thread_id, is_read, status) WHERE status <> 'deleted';";

// ---- the inbox's conversations ----
//
// A message's inbox conversation as SQL text over its own row: "rfc:" and its mail conversation
// when its metadata is a JSON object whose headers give one (the first white-space separated
// piece of a text "references", else the first non-empty text of "in_reply_to", "message_id",
// "internet_message_id"), so that copies of one mail thread in several accounts are one
// conversation; else "provider:", its channel id in lower case (empty without a UUID for a
// channel), ":" and its provider conversation (its thread id when not empty, else what follows
// the first ':' of its key when not empty, else its id in lower case). White space is what Qt's
// QChar::isSpace takes for it: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
//
// It is the first key of idx_message_inbox_conversation, and a query reads it from the index
// only when it writes it exactly so (kInboxConversationSql).

// clang-format off
// The white space code points other than the space, and all of them.
#define CORVANTA_DDL_OTHER_SPACES                                                                \
    "9, 10, 11, 12, 13, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, " \
    "8201, 8202, 8232, 8233, 8239, 8287, 12288"
// The plain space is kept apart because the first-reference expression asks whether any white
// space other than it occurs. Passed to CHAR, the list becomes one string of 25 characters, and
// LTRIM strips any of them in any order. A code point added to the other list also needs its own
// term in the MIN of the first-reference expression; without it the GLOB would notice the
// character but no position would be computed for it.
#define CORVANTA_DDL_SPACES "32, " CORVANTA_DDL_OTHER_SPACES
// The text of header `name`, when it is a JSON text.
#define CORVANTA_DDL_HEADER(name)                                                      \
    "CASE WHEN json_type(metadata, '$." name "') = 'text' THEN json_extract(metadata, " \
    "'$." name "') END"
// The references' text without the white space in front.
#define CORVANTA_DDL_REFS \
    "LTRIM(" CORVANTA_DDL_HEADER("references") ", CHAR(" CORVANTA_DDL_SPACES "))"
// Where code point `c` is first in the references' text (one past its end without it).
#define CORVANTA_DDL_AT(c) "INSTR(" CORVANTA_DDL_REFS " || CHAR(" c "), CHAR(" c "))"
// The references' first piece: up to the first space, or, when the text holds other white
// space, up to the first white space of any kind. (The SQL is written out flat: SQLite's parser
// refuses an expression nested much deeper than thirty calls.)
#define CORVANTA_DDL_FIRST_REFERENCE                                                          \
    "CASE WHEN " CORVANTA_DDL_REFS " GLOB '*[' || CHAR(" CORVANTA_DDL_OTHER_SPACES ") || ']*' " \
    "THEN SUBSTR(" CORVANTA_DDL_REFS ", 1, MIN("                                               \
    CORVANTA_DDL_AT("9") ", " CORVANTA_DDL_AT("10") ", " CORVANTA_DDL_AT("11") ", "           \
    CORVANTA_DDL_AT("12") ", " CORVANTA_DDL_AT("13") ", " CORVANTA_DDL_AT("32") ", "          \
    CORVANTA_DDL_AT("133") ", " CORVANTA_DDL_AT("160") ", " CORVANTA_DDL_AT("5760") ", "      \
    CORVANTA_DDL_AT("8192") ", " CORVANTA_DDL_AT("8193") ", " CORVANTA_DDL_AT("8194") ", "    \
    CORVANTA_DDL_AT("8195") ", " CORVANTA_DDL_AT("8196") ", " CORVANTA_DDL_AT("8197") ", "    \
    CORVANTA_DDL_AT("8198") ", " CORVANTA_DDL_AT("8199") ", " CORVANTA_DDL_AT("8200") ", "    \
    CORVANTA_DDL_AT("8201") ", " CORVANTA_DDL_AT("8202") ", " CORVANTA_DDL_AT("8232") ", "    \
    CORVANTA_DDL_AT("8233") ", " CORVANTA_DDL_AT("8239") ", " CORVANTA_DDL_AT("8287") ", "    \
    CORVANTA_DDL_AT("12288") ") - 1) "                                                         \
    "ELSE SUBSTR(" CORVANTA_DDL_REFS ", 1, INSTR(" CORVANTA_DDL_REFS " || ' ', ' ') - 1) END"
// One GLOB class matches exactly one character. GLOB is case sensitive, so both letter ranges are
// needed for ids written in either case. It has no repeat count either, which is why longer runs
// are built by pasting this text several times.
#define CORVANTA_DDL_UUID_HEX "[0-9A-Fa-f]"
// The UUID form uses this group eight times, as 2, 1, 1, 1 and 3 groups between hyphens, which
// gives 32 digits and 4 hyphens, or 36 characters. GLOB has to match the whole text, so an id in
// braces, without hyphens or with anything after it does not pass.
#define CORVANTA_DDL_UUID_HEX4 \
    CORVANTA_DDL_UUID_HEX CORVANTA_DDL_UUID_HEX CORVANTA_DDL_UUID_HEX CORVANTA_DDL_UUID_HEX
// The 8-4-4-4-12 form of a UUID's text, for GLOB.
#define CORVANTA_DDL_UUID_FORM                                                            \
    "'" CORVANTA_DDL_UUID_HEX4 CORVANTA_DDL_UUID_HEX4 "-" CORVANTA_DDL_UUID_HEX4 "-"        \
    CORVANTA_DDL_UUID_HEX4 "-" CORVANTA_DDL_UUID_HEX4 "-" CORVANTA_DDL_UUID_HEX4            \
    CORVANTA_DDL_UUID_HEX4 CORVANTA_DDL_UUID_HEX4 "'"
// NULL carries the choice. Each header that is missing, empty or not a text becomes NULL, and
// 'rfc:' || NULL is NULL, so the outer COALESCE goes on to the provider form. json_valid stands in
// a CASE because json_type raises an error on malformed JSON, which would fail the write of the
// message. Traced: references "  <m1> <m2>" loses its leading spaces; with no other white space in
// it, INSTR finds the space at 5 and SUBSTR takes 4 characters, giving "rfc:<m1>".
#define CORVANTA_DDL_INBOX_CONVERSATION                                                         \
    "COALESCE('rfc:' || CASE WHEN json_valid(metadata) THEN COALESCE("                          \
    "NULLIF(" CORVANTA_DDL_FIRST_REFERENCE ", ''), "                                            \
    "NULLIF(" CORVANTA_DDL_HEADER("in_reply_to") ", ''), "                                      \
    "NULLIF(" CORVANTA_DDL_HEADER("message_id") ", ''), "                                       \
    "NULLIF(" CORVANTA_DDL_HEADER("internet_message_id") ", '')) END, "                         \
    "'provider:' || CASE WHEN channel_id GLOB " CORVANTA_DDL_UUID_FORM " THEN LOWER(channel_id) " \
    "ELSE '' END || ':' || COALESCE(NULLIF(thread_id, ''), CASE WHEN INSTR(key, ':') > 0 THEN "  \
    "NULLIF(SUBSTR(key, INSTR(key, ':') + 1), '') END, LOWER(id)))"
// clang-format on

// The messages the index holds: the inbox's, of an id that is a UUID's text (the application
// leaves out any other). A query that writes this condition exactly so is not slowed by it: it is
// the index's own, and only checked when a row is written.
#define CORVANTA_DDL_INBOX_CONVERSATION_ROWS \
    "status = 'pending' AND id GLOB " CORVANTA_DDL_UUID_FORM

// The macro is undefined further down, so this constant is how queries get the text. Its columns
// are unqualified: joined with a table that also has, say, a channel_id, the expression becomes
// ambiguous and the query fails. Provider example: with no usable header, a NULL channel, an empty
// thread id and the key "p:42", INSTR gives 2 and SUBSTR from 3 gives "42", so the result is
// "provider::42". With the key "p:" the rest is empty, turns into NULL, and the lower-case id is
// used instead.
inline constexpr std::string_view kInboxConversationSql = CORVANTA_DDL_INBOX_CONVERSATION;
// Both terms have to appear in a query before SQLite may use the partial index. A pending message
// whose id is, for example, "abc" has no entry in it, so a count read from the index leaves that
// message out. Changing this text or the conversation expression does not alter an index that
// already exists, because CREATE INDEX IF NOT EXISTS looks at the name alone; the old index has to
// be dropped, or the new one given another name.
inline constexpr std::string_view kInboxConversationRowsSql = CORVANTA_DDL_INBOX_CONVERSATION_ROWS;

// idx_message_effective_thread_latest names snoozed_until, which older stores gain only through
// the column step, so it is created with the indices that follow that step.
inline constexpr std::string_view kMessageLateIndices =
    // Each a prefix of another index (time and id; status and time) that every read of them
    // can use: they only cost every message write two more entries.
    "DROP INDEX IF EXISTS idx_message_timestamp;\n"
    "DROP INDEX IF EXISTS idx_message_status;\n"
    "CREATE INDEX IF NOT EXISTS idx_message_effective_thread_latest ON message(\n"
    "    COALESCE(channel_id, ''),\n"
    "    COALESCE(NULLIF(thread_id, ''), CASE WHEN INSTR(key, ':') > 0 THEN "
    "NULLIF(SUBSTR(key, INSTR(key, ':') + 1), '') END, id),\n"
    "    timestamp DESC, id DESC, status, snoozed_until);\n"
    "CREATE INDEX IF NOT EXISTS idx_message_snoozed_until ON message(snoozed_until)\n"
    "    WHERE snoozed_until IS NOT NULL;\n"
    "CREATE INDEX IF NOT EXISTS idx_message_universal_reference ON message(universal_reference)\n"
    "    WHERE universal_reference IS NOT NULL;\n"
    "CREATE INDEX IF NOT EXISTS idx_message_unsubscribe ON message(sender, timestamp)\n"
    "    WHERE list_unsubscribe IS NOT NULL;\n"
    // The inbox counts read this index alone: each inbox message's conversation, then its time
    // and id (newest first), read flag and snooze.
    "CREATE INDEX IF NOT EXISTS idx_message_inbox_conversation ON message(\n"
    "    " CORVANTA_DDL_INBOX_CONVERSATION
    ",\n"
    "    timestamp DESC, id DESC, is_read, snoozed_until)\n"
    "    WHERE " CORVANTA_DDL_INBOX_CONVERSATION_ROWS ";";

#undef CORVANTA_DDL_INBOX_CONVERSATION_ROWS

#undef CORVANTA_DDL_INBOX_CONVERSATION
#undef CORVANTA_DDL_UUID_FORM
#undef CORVANTA_DDL_UUID_HEX4
#undef CORVANTA_DDL_UUID_HEX
#undef CORVANTA_DDL_FIRST_REFERENCE
#undef CORVANTA_DDL_AT
#undef CORVANTA_DDL_REFS
#undef CORVANTA_DDL_HEADER
#undef CORVANTA_DDL_SPACES
#undef CORVANTA_DDL_OTHER_SPACES

// Running it again changes nothing, since no row with the old status is left. is_read is not
// touched, so a converted message keeps its read flag. Neither the old nor the new status is
// 'deleted', so the status triggers defined here leave the full-text row, the embeddings and the
// scan state as they are. Converted messages do enter the partial indices that hold pending rows.
inline constexpr std::string_view kMessageUnreadToPending =
    "UPDATE message SET status = 'pending' WHERE status = 'unread';";

// ---- contact cross-links and message labels ----

inline constexpr std::string_view kContactCrossLink =
    "CREATE TABLE IF NOT EXISTS contact_cross_link (\n"
    "    entity_type TEXT NOT NULL,\n"
    "    entity_id TEXT NOT NULL,\n"
    "    canonical_email TEXT NOT NULL,\n"
    "    channel_id TEXT,\n"
    "    occurred_at REAL NOT NULL,\n"
    "    PRIMARY KEY (entity_type, entity_id, canonical_email)\n"
    ");\n" CORVANTA_DDL_CONTACT_CROSS_LINK_MESSAGE_INDEX
    "\n"
    "CREATE INDEX IF NOT EXISTS idx_contact_cross_link_activity_email_time\n"
    "    ON contact_cross_link(canonical_email, occurred_at DESC, entity_id)\n"
    "    WHERE entity_type = 'activity';\n"
    "CREATE TRIGGER IF NOT EXISTS message_contact_cross_link_insert AFTER INSERT ON message\n"
    "BEGIN\n"
    "    INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at)\n"
    "        SELECT 'message', NEW.id, participant.value, NEW.channel_id, NEW.timestamp\n"
    "        FROM json_each(corvanta_message_contact_emails(NEW.sender, NEW.metadata)) AS "
    "participant;\n"
    "END;\n"
    "DROP TRIGGER IF EXISTS message_contact_cross_link_update;\n"
    "CREATE TRIGGER message_contact_cross_link_update\n"
    "AFTER UPDATE OF sender, metadata, channel_id, timestamp ON message\n"
    "WHEN corvanta_message_contact_emails(NEW.sender, NEW.metadata)\n"
    "        IS NOT corvanta_message_contact_emails(OLD.sender, OLD.metadata)\n"
    "    OR NEW.channel_id IS NOT OLD.channel_id\n"
    "    OR NEW.timestamp IS NOT OLD.timestamp\n"
    "BEGIN\n"
    "    DELETE FROM contact_cross_link WHERE entity_type = 'message' AND entity_id = OLD.id;\n"
    "    INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at)\n"
    "        SELECT 'message', NEW.id, participant.value, NEW.channel_id, NEW.timestamp\n"
    "        FROM json_each(corvanta_message_contact_emails(NEW.sender, NEW.metadata)) AS "
    "participant;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS message_contact_cross_link_delete AFTER DELETE ON message\n"
    "BEGIN\n"
    "    DELETE FROM contact_cross_link WHERE entity_type = 'message' AND entity_id = OLD.id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS activity_contact_cross_link_insert AFTER INSERT ON activity\n"
    "BEGIN\n"
    "    INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at)\n"
    "        SELECT 'activity', NEW.id, corvanta_contact_email(NEW.organizer), NEW.channel_id, "
    "NEW.start_time\n"
    "        WHERE corvanta_contact_email(NEW.organizer) IS NOT NULL;\n"
    "    INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at)\n"
    "        SELECT 'activity', NEW.id, attendee.email, NEW.channel_id, NEW.start_time\n"
    "        FROM (SELECT corvanta_contact_email(CASE WHEN a.type = 'object'\n"
    "                      THEN json_extract(a.value, '$.email') ELSE a.value END) AS email\n"
    "              FROM json_each(CASE WHEN json_valid(NEW.attendees) THEN NEW.attendees ELSE "
    "'[]' END) AS a)\n"
    "            AS attendee\n"
    "        WHERE attendee.email IS NOT NULL;\n"
    "END;\n"
    // Rewritten on every open: an update through the activity upsert runs its trigger under
    // the upsert's ABORT, which overrides the trigger's OR IGNORE, so each address goes in
    // once (the attendees distinct, the organizer left out of them); an organizer who is also
    // an attendee, or an address listed twice, would otherwise fail the whole write.
    "DROP TRIGGER IF EXISTS activity_contact_cross_link_update;\n"
    "CREATE TRIGGER activity_contact_cross_link_update\n"
    "AFTER UPDATE OF organizer, attendees, channel_id, start_time ON activity\n"
    "WHEN NEW.organizer IS NOT OLD.organizer\n"
    "    OR NEW.attendees IS NOT OLD.attendees\n"
    "    OR NEW.channel_id IS NOT OLD.channel_id\n"
    "    OR NEW.start_time IS NOT OLD.start_time\n"
    "BEGIN\n"
    "    DELETE FROM contact_cross_link WHERE entity_type = 'activity' AND entity_id = OLD.id;\n"
    "    INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at)\n"
    "        SELECT 'activity', NEW.id, corvanta_contact_email(NEW.organizer), NEW.channel_id, "
    "NEW.start_time\n"
    "        WHERE corvanta_contact_email(NEW.organizer) IS NOT NULL;\n"
    "    INSERT OR IGNORE INTO contact_cross_link (entity_type, entity_id, canonical_email, "
    "channel_id, occurred_at)\n"
    "        SELECT DISTINCT 'activity', NEW.id, corvanta_contact_email(CASE WHEN a.type = "
    "'object'\n"
    "                   THEN json_extract(a.value, '$.email') ELSE a.value END), "
    "NEW.channel_id, NEW.start_time\n"
    "        FROM json_each(CASE WHEN json_valid(NEW.attendees) THEN NEW.attendees ELSE '[]' "
    "END) AS a\n"
    "        WHERE corvanta_contact_email(CASE WHEN a.type = 'object'\n"
    "                   THEN json_extract(a.value, '$.email') ELSE a.value END) IS NOT NULL\n"
    "            AND corvanta_contact_email(CASE WHEN a.type = 'object'\n"
    "                   THEN json_extract(a.value, '$.email') ELSE a.value END)\n"
    "                IS NOT corvanta_contact_email(NEW.organizer);\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS activity_contact_cross_link_delete AFTER DELETE ON activity\n"
    "BEGIN\n"
    "    DELETE FROM contact_cross_link WHERE entity_type = 'activity' AND entity_id = OLD.id;\n"
    "END;";

// This table is a copy of metadata's label_ids, one row per label: {"label_ids": ["a", "b"]} gives
// two rows, and a missing list gives none. Invalid JSON is replaced by '{}', because json_each
// would otherwise raise an error and fail the message write. The cast stores 7 and "7" as the same
// text, and the primary key with OR IGNORE keeps one of them. The insert trigger deletes first
// since a REPLACE removes the old message without firing delete triggers, unless recursive
// triggers are on. The update trigger compares only the labels and the channel, so other metadata
// changes cost no rewrite.
inline constexpr std::string_view kMessageLabel =
    "CREATE TABLE IF NOT EXISTS message_label (\n"
    "    message_id TEXT NOT NULL,\n"
    "    label_external_id TEXT NOT NULL,\n"
    "    channel_id TEXT,\n"
    "    PRIMARY KEY (message_id, label_external_id)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_message_label_channel_label\n"
    "    ON message_label(channel_id, label_external_id);\n"
    "CREATE TRIGGER IF NOT EXISTS trg_message_label_insert AFTER INSERT ON message\n"
    "BEGIN\n"
    "    DELETE FROM message_label WHERE message_id = NEW.id;\n"
    "    INSERT OR IGNORE INTO message_label(message_id, label_external_id, channel_id)\n"
    "        SELECT NEW.id, CAST(label.value AS TEXT), NEW.channel_id\n"
    "        FROM json_each(CASE WHEN json_valid(NEW.metadata) THEN NEW.metadata ELSE '{}' END,\n"
    "                       '$.label_ids') AS label;\n"
    "END;\n"
    "DROP TRIGGER IF EXISTS trg_message_label_update;\n"
    "CREATE TRIGGER trg_message_label_update AFTER UPDATE OF metadata, channel_id ON message\n"
    "WHEN json_extract(CASE WHEN json_valid(NEW.metadata) THEN NEW.metadata ELSE '{}' END,\n"
    "                  '$.label_ids')\n"
    "        IS NOT json_extract(CASE WHEN json_valid(OLD.metadata) THEN OLD.metadata ELSE '{}' "
    "END,\n"
    "                            '$.label_ids')\n"
    "    OR NEW.channel_id IS NOT OLD.channel_id\n"
    "BEGIN\n"
    "    DELETE FROM message_label WHERE message_id = NEW.id;\n"
    "    INSERT OR IGNORE INTO message_label(message_id, label_external_id, channel_id)\n"
    "        SELECT NEW.id, CAST(label.value AS TEXT), NEW.channel_id\n"
    "        FROM json_each(CASE WHEN json_valid(NEW.metadata) THEN NEW.metadata ELSE '{}' END,\n"
    "                       '$.label_ids') AS label;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS trg_message_label_delete AFTER DELETE ON message\n"
    "BEGIN\n"
    "    DELETE FROM message_label WHERE message_id = OLD.id;\n"
    "END;";

// ---- threads, labels, message groups ----

inline constexpr std::string_view kThread =
    "CREATE TABLE IF NOT EXISTS thread (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    channel_id TEXT,\n"
    "    source_id TEXT NOT NULL DEFAULT '',\n"
    "    external_id TEXT,\n"
    "    key TEXT UNIQUE,\n"
    "    subject TEXT NOT NULL DEFAULT '',\n"
    "    preview TEXT,\n"
    "    participants TEXT,\n"
    "    message_count INTEGER NOT NULL DEFAULT 1,\n"
    "    is_all_read INTEGER NOT NULL DEFAULT 0,\n"
    "    has_favorited INTEGER NOT NULL DEFAULT 0,\n"
    "    latest_message_at REAL NOT NULL DEFAULT 0,\n"
    "    first_message_at REAL NOT NULL DEFAULT 0,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL DEFAULT 'active'\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_thread_channel_id ON thread(channel_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_thread_channel_external ON thread(channel_id, external_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_thread_latest_message_at ON thread(latest_message_at DESC);";

// obligation_status and priority do not occur in kThread's table text, so this batch has to follow
// the step that adds them; before it, the second statement fails. All three are single-column,
// non-unique indices, so they help to filter but put no limit on the values.
inline constexpr std::string_view kThreadLateIndices =
    "CREATE INDEX IF NOT EXISTS idx_thread_status ON thread(status); CREATE INDEX IF NOT EXISTS "
    "idx_thread_obligation ON thread(obligation_status); CREATE INDEX IF NOT EXISTS "
    "idx_thread_priority ON thread(priority);";

// external_id has no default, so an insert has to supply it. Nothing makes the pair of channel and
// external id unique, so a writer that wants one row per label has to look for an existing one.
// message_label refers to labels by that external id as text and without a foreign key, so
// deleting a label leaves the message's label rows in place. The four counters may be NULL, which
// a reader can tell apart from a count of 0.
inline constexpr std::string_view kLabel =
    "CREATE TABLE IF NOT EXISTS label (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    channel_id TEXT,\n"
    "    external_id TEXT NOT NULL,\n"
    "    name TEXT NOT NULL DEFAULT '',\n"
    "    label_type TEXT NOT NULL DEFAULT 'user',\n"
    "    color TEXT,\n"
    "    messages_total INTEGER,\n"
    "    messages_unread INTEGER,\n"
    "    threads_total INTEGER,\n"
    "    threads_unread INTEGER,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_label_channel_id ON label(channel_id);";

// A membership row disappears when either its group or its message is deleted, provided that
// foreign keys are on, and both parents have to exist before it is inserted. The composite key
// lets a message be in several groups but only once in each. position is not unique and defaults
// to 0, so rows inserted without one tie, and a reader that needs a fixed order has to add a
// second sort key.
inline constexpr std::string_view kMessageGroup =
    "CREATE TABLE IF NOT EXISTS message_group (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    source_id TEXT NOT NULL DEFAULT '',\n"
    "    title TEXT NOT NULL DEFAULT '',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL DEFAULT 'active',\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS message_group_message (\n"
    "    message_group_id TEXT NOT NULL REFERENCES message_group(id) ON DELETE CASCADE,\n"
    "    message_id TEXT NOT NULL REFERENCES message(id) ON DELETE CASCADE,\n"
    "    position INTEGER NOT NULL DEFAULT 0,\n"
    "    PRIMARY KEY (message_group_id, message_id)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_mgm_group_id ON message_group_message(message_group_id);";

// Kept apart from kMessageGroup because that batch skips a message_group table that already
// exists, whatever its columns are. This statement needs the status column to be there and so
// belongs after the step that ensures it.
inline constexpr std::string_view kMessageGroupStatusIndex =
    "CREATE INDEX IF NOT EXISTS idx_message_group_status ON message_group(status);";

// ---- contacts and replicated activity tables ----

inline constexpr std::string_view kContact =
    "CREATE TABLE IF NOT EXISTS contact (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    user_id TEXT,\n"
    "    first_name TEXT,\n"
    "    last_name TEXT,\n"
    "    middle_name TEXT,\n"
    "    nickname TEXT,\n"
    "    title TEXT,\n"
    "    company TEXT,\n"
    "    department TEXT,\n"
    "    job_title TEXT,\n"
    "    email TEXT,\n"
    "    email_secondary TEXT,\n"
    "    phone TEXT,\n"
    "    phone_mobile TEXT,\n"
    "    phone_work TEXT,\n"
    "    phone_home TEXT,\n"
    "    fax TEXT,\n"
    "    address_street TEXT,\n"
    "    address_city TEXT,\n"
    "    address_state TEXT,\n"
    "    address_zip TEXT,\n"
    "    address_country TEXT,\n"
    "    website TEXT,\n"
    "    linked_in TEXT,\n"
    "    twitter TEXT,\n"
    "    facebook TEXT,\n"
    "    instagram TEXT,\n"
    "    birthday REAL,\n"
    "    anniversary REAL,\n"
    "    relationship TEXT,\n"
    "    tags TEXT NOT NULL DEFAULT '[]',\n"
    "    groups TEXT NOT NULL DEFAULT '[]',\n"
    "    is_favorite INTEGER NOT NULL DEFAULT 0,\n"
    "    is_archived INTEGER NOT NULL DEFAULT 0,\n"
    "    last_contacted_at REAL,\n"
    "    contact_frequency TEXT,\n"
    "    next_follow_up REAL,\n"
    "    source TEXT,\n"
    "    referred_by TEXT,\n"
    "    notes TEXT,\n"
    "    avatar_url TEXT,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL DEFAULT 'active'\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_contact_status ON contact(status);\n"
    "CREATE INDEX IF NOT EXISTS idx_contact_email ON contact(email);\n"
    "CREATE INDEX IF NOT EXISTS idx_contact_last_name ON contact(last_name);";

// The SQL comment inside this text ends at its "\n"; without that line break it would swallow the
// CREATE INDEX that follows. Since the channel and external id pair is not unique, two rows for
// the same outside contact can exist side by side, and kDuplicateCleanup is what reduces them to
// one. Apart from the id, every NOT NULL column has a default, so a row can be written with only
// some of its columns.
inline constexpr std::string_view kContactChannel =
    "CREATE TABLE IF NOT EXISTS contact_channel (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    contact_id TEXT NOT NULL DEFAULT '',\n"
    "    channel_id TEXT NOT NULL DEFAULT '',\n"
    "    external_id TEXT NOT NULL DEFAULT '',\n"
    "    external_etag TEXT,\n"
    "    is_primary INTEGER NOT NULL DEFAULT 0,\n"
    "    last_synced_at REAL,\n"
    "    metadata TEXT NOT NULL DEFAULT '{}',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL DEFAULT 'active'\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_cc_contact_id ON contact_channel(contact_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_cc_channel_id ON contact_channel(channel_id);\n"
    "-- Not unique: a replicated table may carry no unique index besides its primary key.\n"
    "CREATE INDEX IF NOT EXISTS idx_cc_channel_external ON contact_channel(channel_id, "
    "external_id);";

// contact_id is plain text without a foreign key, so deleting a contact does not delete its notes,
// and a note may be stored before its contact is. tags and attachments default to an empty JSON
// array, so a reader can parse them in a row that never set them; note_type, title and
// reminder_date may be NULL.
inline constexpr std::string_view kContactNote =
    "CREATE TABLE IF NOT EXISTS contact_note (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    contact_id TEXT NOT NULL DEFAULT '',\n"
    "    user_id TEXT NOT NULL DEFAULT '',\n"
    "    title TEXT,\n"
    "    content TEXT NOT NULL DEFAULT '',\n"
    "    note_type TEXT,\n"
    "    tags TEXT NOT NULL DEFAULT '[]',\n"
    "    attachments TEXT NOT NULL DEFAULT '[]',\n"
    "    is_pinned INTEGER NOT NULL DEFAULT 0,\n"
    "    reminder_date REAL,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL DEFAULT 'active'\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_contact_note_contact_id ON contact_note(contact_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_contact_note_user_id ON contact_note(user_id);";

// The first index finds the resources of an activity, the second goes the other way, from a
// resource to the activities that hold it. There is no foreign key, and none of the delete
// triggers on activity in this header touches this table, so whoever deletes an activity has to
// remove these rows too. resource_id may be NULL, and rows without one are never found by
// comparing it with =.
inline constexpr std::string_view kActivityResource =
    "CREATE TABLE IF NOT EXISTS activity_resource (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    activity_id TEXT NOT NULL DEFAULT '',\n"
    "    resource_type TEXT NOT NULL DEFAULT 'link',\n"
    "    resource_id TEXT,\n"
    "    title TEXT NOT NULL DEFAULT '',\n"
    "    url TEXT,\n"
    "    metadata TEXT,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_resource_activity_id ON "
    "activity_resource(activity_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_resource_resource\n"
    "    ON activity_resource(resource_type, resource_id);";

// The pair of activity and position lets the items of one activity be read in list order without a
// sort. Positions are not unique and default to 0: two items added without a position tie, and the
// index then orders them by rowid, which is no order a reader should rely on. Deleting the
// activity leaves its items behind, as there is no reference.
inline constexpr std::string_view kActivityItem =
    "CREATE TABLE IF NOT EXISTS activity_item (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    activity_id TEXT NOT NULL DEFAULT '',\n"
    "    title TEXT NOT NULL DEFAULT '',\n"
    "    is_completed INTEGER NOT NULL DEFAULT 0,\n"
    "    position INTEGER NOT NULL DEFAULT 0,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_item_activity_id ON activity_item(activity_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_item_position ON activity_item(activity_id, "
    "position);";

// In the last index the first entry for an activity and a field is that field's newest change, and
// changes of the same instant are ordered by ascending id. A query gets this order without a sort
// only when it asks for created_at DESC, id ASC, or for both directions reversed; created_at DESC,
// id DESC does not match. old_value and new_value may be NULL, so a value that was absent can be
// told from an empty text.
inline constexpr std::string_view kActivityHistory =
    "CREATE TABLE IF NOT EXISTS activity_history (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    activity_id TEXT NOT NULL DEFAULT '',\n"
    "    user_id TEXT NOT NULL DEFAULT '',\n"
    "    field_name TEXT NOT NULL DEFAULT '',\n"
    "    old_value TEXT,\n"
    "    new_value TEXT,\n"
    "    change_type TEXT NOT NULL DEFAULT 'update',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_history_activity_id ON "
    "activity_history(activity_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_history_user_id ON activity_history(user_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_history_created_at ON activity_history(created_at "
    "DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_history_activity_field_created\n"
    "    ON activity_history(activity_id, field_name, created_at DESC, id ASC);";

// activity.group_id names a row here without a foreign key, so deleting a group leaves its id in
// the activities, and readers have to cope with a group that is not found. The grouping_key index
// is not unique: two groups with the same key can both be stored, and finding an existing group
// before adding one is up to the writer.
inline constexpr std::string_view kActivityGroup =
    "CREATE TABLE IF NOT EXISTS activity_group (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    name TEXT NOT NULL DEFAULT '',\n"
    "    sort_order INTEGER NOT NULL DEFAULT 0,\n"
    "    is_auto_grouped INTEGER NOT NULL DEFAULT 0,\n"
    "    grouping_key TEXT,\n"
    "    status TEXT NOT NULL DEFAULT 'pending',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_group_sort_order ON activity_group(sort_order);\n"
    "CREATE INDEX IF NOT EXISTS idx_activity_group_grouping_key ON "
    "activity_group(grouping_key);";

// A row inserted with only an id counts as running, with ended_at and duration_seconds NULL. The
// table neither derives the duration from the two times nor checks it against them, so the code
// that ends a session has to write the status, the end and the duration together. started_at
// defaults to 0, which puts a session without a start time at the end of the newest-first index.
inline constexpr std::string_view kFocusSession =
    "CREATE TABLE IF NOT EXISTS focus_session (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    activity_id TEXT,\n"
    "    status TEXT NOT NULL DEFAULT 'running',\n"
    "    started_at REAL NOT NULL DEFAULT 0,\n"
    "    ended_at REAL,\n"
    "    duration_seconds INTEGER,\n"
    "    notes TEXT,\n"
    "    metadata TEXT NOT NULL DEFAULT '{}',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_focus_session_activity_id ON focus_session(activity_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_focus_session_status ON focus_session(status);\n"
    "CREATE INDEX IF NOT EXISTS idx_focus_session_started_at ON focus_session(started_at DESC);";

// The key is unique only within its namespace, so ("a", "x") and ("b", "x") are two separate rows
// and an upsert has to name both columns. The default value is the four-letter text null and not
// SQL NULL, which the column refuses, so a reader always gets a text. The index serves reads of a
// whole namespace filtered by status.
inline constexpr std::string_view kSyncedPref =
    "CREATE TABLE IF NOT EXISTS synced_pref (\n"
    "    namespace TEXT NOT NULL,\n"
    "    key TEXT NOT NULL,\n"
    "    value TEXT NOT NULL DEFAULT 'null',\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL DEFAULT 'active',\n"
    "    PRIMARY KEY (namespace, key)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_synced_pref_namespace_status ON synced_pref(namespace, "
    "status);";

// Unlike in focus_session, started_at may be NULL here, so an entry can hold a duration alone
// without times. focus_session_id is optional and, like activity_id, has no foreign key: the log
// stays when the session or activity is deleted. The duration is stored as given and not checked
// against the two times.
inline constexpr std::string_view kWorkLog =
    "CREATE TABLE IF NOT EXISTS work_log (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    activity_id TEXT NOT NULL DEFAULT '',\n"
    "    focus_session_id TEXT,\n"
    "    description TEXT,\n"
    "    duration_seconds INTEGER,\n"
    "    started_at REAL,\n"
    "    ended_at REAL,\n"
    "    metadata TEXT NOT NULL DEFAULT '{}',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_work_log_activity_id ON work_log(activity_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_work_log_focus_session_id ON work_log(focus_session_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_work_log_created_at ON work_log(created_at DESC);";

// ---- action queue ----

inline constexpr std::string_view kActionQueue =
    "CREATE TABLE IF NOT EXISTS action_queue (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    action_type TEXT NOT NULL DEFAULT '',\n"
    "    entity_type TEXT NOT NULL DEFAULT '',\n"
    "    entity_id TEXT,\n"
    "    channel_id TEXT,\n"
    "    connection_id TEXT,\n"
    "    payload TEXT NOT NULL DEFAULT '{}',\n"
    "    status TEXT NOT NULL DEFAULT 'queued',\n"
    "    retries INTEGER NOT NULL DEFAULT 0,\n"
    "    max_retries INTEGER NOT NULL DEFAULT 3,\n"
    "    scheduled_for REAL,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0,\n"
    "    queue TEXT NOT NULL DEFAULT 'provider',\n"
    "    rerun_requested INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_action_queue_status ON action_queue(status);\n"
    "CREATE INDEX IF NOT EXISTS idx_action_queue_scheduled ON action_queue(status, "
    "scheduled_for);\n"
    "CREATE TABLE IF NOT EXISTS background_action_lease (\n"
    "    action_id TEXT NOT NULL PRIMARY KEY,\n"
    "    owner TEXT NOT NULL,\n"
    "    claimed_at REAL NOT NULL,\n"
    "    FOREIGN KEY(action_id) REFERENCES action_queue(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_background_action_lease_claimed_at\n"
    "    ON background_action_lease(claimed_at);";

// TRIM without a second argument removes spaces only, so '' and '   ' match and become 'provider',
// while a queue name made of a tab does not. A NULL would not match either, since TRIM gives NULL
// for it. The queue column has to exist before this runs; a second run finds no rows to change.
inline constexpr std::string_view kActionQueueBlankQueue =
    "UPDATE action_queue SET queue = 'provider' WHERE TRIM(queue) = ''";

// Equality on queue and status followed by the time fits a search for the next due action of one
// queue. scheduled_for may be NULL, and a NULL sorts first in the index but fails every
// comparison, so a test such as scheduled_for <= ?1 passes over actions without a time; a query
// that wants those has to ask for IS NULL as well.
inline constexpr std::string_view kActionQueueQueueIndex =
    "CREATE INDEX IF NOT EXISTS idx_action_queue_queue ON action_queue(queue, status, "
    "scheduled_for);";

// Allows at most one sync_channel action per channel that is queued or processing. With a queued
// one for channel c1, a second insert for c1 fails, and it succeeds once the first has moved to a
// status outside the two. The step from queued to processing stays within the index, so it keeps
// the place taken. Creating the index fails while a store holds two active rows for one channel,
// so such rows must be settled beforehand. An upsert aimed at this index has to repeat its WHERE
// condition in the conflict target.
inline constexpr std::string_view kActionQueueActiveSyncChannelIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_action_queue_active_sync_channel ON "
    "action_queue(channel_id) WHERE action_type = 'sync_channel' AND status IN ('queued', "
    "'processing') AND channel_id IS NOT NULL;";

// ---- device sync state, AI catalogue, assist ----

inline constexpr std::string_view kSyncState =
    "CREATE TABLE IF NOT EXISTS sync_state (\n"
    "    id INTEGER NOT NULL PRIMARY KEY CHECK (id = 0),\n"
    "    last_changeset_version INTEGER NOT NULL DEFAULT 0,\n"
    "    last_sync_timestamp INTEGER NOT NULL DEFAULT 0,\n"
    "    last_extracted_db_version INTEGER NOT NULL DEFAULT 0\n"
    ");";

// The writers of the versions written here from other devices' snapshots, one row per entity: a
// row whose `updated_at` is not the one recorded was written here since.
inline constexpr std::string_view kSyncRowWriter =
    "CREATE TABLE IF NOT EXISTS sync_row_writer (\n"
    "    entity_type TEXT NOT NULL,\n"
    "    entity_id TEXT NOT NULL,\n"
    "    updated_at REAL NOT NULL,\n"
    "    writer TEXT NOT NULL,\n"
    "    PRIMARY KEY (entity_type, entity_id)\n"
    ") WITHOUT ROWID;";

// Almost every column is NOT NULL without a default, so an incomplete model entry is refused as a
// whole rather than stored with gaps; only description and min_chip_generation may be missing, and
// is_recommended falls back to 0. size is a text, so it sorts and compares as text and not by
// amount. SQLite does not limit the flag columns to 0 and 1.
inline constexpr std::string_view kAiModel =
    "CREATE TABLE IF NOT EXISTS ai_model (\n"
    "    slug TEXT NOT NULL PRIMARY KEY,\n"
    "    name TEXT NOT NULL,\n"
    "    description TEXT,\n"
    "    size TEXT NOT NULL,\n"
    "    filename TEXT NOT NULL,\n"
    "    download_url TEXT NOT NULL,\n"
    "    sha256_checksum TEXT NOT NULL,\n"
    "    min_memory_gb INTEGER NOT NULL,\n"
    "    requires_neural_engine INTEGER NOT NULL,\n"
    "    min_chip_generation TEXT,\n"
    "    quality_score INTEGER NOT NULL,\n"
    "    is_recommended INTEGER NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL\n"
    ");";

// The defaults of 300 tokens and temperature 0.3 apply only when an insert leaves the column out.
// Passing NULL explicitly is refused by NOT NULL and does not select the default, so code that
// binds every column has to bind the numbers itself.
inline constexpr std::string_view kAiPrompt =
    "CREATE TABLE IF NOT EXISTS ai_prompt (\n"
    "    slug TEXT NOT NULL PRIMARY KEY,\n"
    "    name TEXT NOT NULL DEFAULT '',\n"
    "    description TEXT,\n"
    "    system_template TEXT NOT NULL DEFAULT '',\n"
    "    max_tokens INTEGER NOT NULL DEFAULT 300,\n"
    "    temperature REAL NOT NULL DEFAULT 0.3,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");";

// source_key is unique across all statuses, so a source that has had a suggestion cannot get a
// second one while the first row exists, even after that row has left the 'open' state. A repeated
// insert therefore has to be ignored or turned into an update. The key has no default and must be
// supplied.
inline constexpr std::string_view kAssistSuggestion =
    "CREATE TABLE IF NOT EXISTS assist_suggestion (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    kind TEXT NOT NULL DEFAULT 'commitment',\n"
    "    source_key TEXT NOT NULL UNIQUE,\n"
    "    title TEXT NOT NULL DEFAULT '',\n"
    "    detail TEXT NOT NULL DEFAULT '',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL DEFAULT 'open'\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_assist_suggestion_status ON assist_suggestion(status);";

// resolved_at is not among the columns of kAssistSuggestion, so this has to follow the step that
// adds it. With status first and the time second, the rows of one status can be searched by a
// range of resolution times. The text has no closing semicolon and so needs a separator if it is
// ever joined with another statement.
inline constexpr std::string_view kAssistSuggestionResolvedIndex =
    "CREATE INDEX IF NOT EXISTS idx_assist_suggestion_status_resolved_at ON "
    "assist_suggestion(status, resolved_at)";

// One row per week: writing the same week_key again needs an upsert. The text of the lede and the
// time it was requested are separate nullable columns, so a row can record a request whose text
// has not arrived, and neither column proves that the other is set. Both timestamps must be
// supplied.
inline constexpr std::string_view kReviewSnapshot =
    "CREATE TABLE IF NOT EXISTS review_snapshot (\n"
    "    week_key TEXT NOT NULL PRIMARY KEY,\n"
    "    reply_debt INTEGER NOT NULL DEFAULT 0,\n"
    "    lede TEXT,\n"
    "    lede_requested_at REAL,\n"
    "    created_at REAL NOT NULL,\n"
    "    updated_at REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_review_snapshot_updated ON review_snapshot(updated_at DESC);";

// ---- chat (the sequence repair around it is in repair.cpp) ----

inline constexpr std::string_view kChat =
    "CREATE TABLE IF NOT EXISTS chat_session (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    title TEXT NOT NULL DEFAULT '',\n"
    "    created_at REAL NOT NULL,\n"
    "    updated_at REAL NOT NULL,\n"
    "    status TEXT NOT NULL DEFAULT 'active'\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_chat_session_updated ON chat_session(updated_at DESC);\n"
    "CREATE TABLE IF NOT EXISTS chat_message (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    session_id TEXT NOT NULL REFERENCES chat_session(id) ON DELETE CASCADE,\n"
    "    role TEXT NOT NULL,\n"
    "    content TEXT NOT NULL DEFAULT '',\n"
    "    created_at REAL NOT NULL,\n"
    "    sequence INTEGER NOT NULL DEFAULT 0,\n"
    "    model_slug TEXT,\n"
    "    citations_json TEXT NOT NULL DEFAULT '[]',\n"
    "    actions_json TEXT NOT NULL DEFAULT '[]'\n"
    ");";

// Each message's 1-based position in insertion order within its session.
inline constexpr std::string_view kChatMessageRenumber =
    "UPDATE chat_message SET sequence = (SELECT COUNT(*) FROM chat_message AS earlier\n"
    "    WHERE earlier.session_id = chat_message.session_id AND earlier.rowid <= "
    "chat_message.rowid);";

// kChatMessageRenumber has to run first on a store whose rows still have the default sequence 0,
// because two zeros in one session make the unique index fail. Renumbering turns rowids 5 and 9 of
// a session into 1 and 2. Once the index exists, SQLite checks it row by row: renumbering a
// session whose rows read 2, 1 would set the first to 1 while the other still has it, and fail. A
// writer has to supply the sequence, since the default 0 is free only once per session.
inline constexpr std::string_view kChatMessageSequenceIndex =
    "DROP INDEX IF EXISTS idx_chat_message_session_created;\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_chat_message_session_sequence\n"
    "    ON chat_message(session_id, sequence);";

// sort_order is a real number, so a view can be placed between 1 and 2 by giving it 1.5 without
// touching its neighbours. The index gives pinned views first and then ascending order, and only a
// query that asks for exactly these directions, or both reversed, is spared the sort. Equal sort
// orders are allowed. filter_json has no default, so a view cannot be saved without a filter.
inline constexpr std::string_view kSavedView =
    "CREATE TABLE IF NOT EXISTS saved_view (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    name TEXT NOT NULL,\n"
    "    filter_json TEXT NOT NULL,\n"
    "    search_text TEXT NOT NULL DEFAULT '',\n"
    "    source_channel_ids_json TEXT NOT NULL DEFAULT '[]',\n"
    "    obligation TEXT,\n"
    "    sort_order REAL NOT NULL DEFAULT 0,\n"
    "    pinned INTEGER NOT NULL DEFAULT 0,\n"
    "    icon TEXT,\n"
    "    created_at REAL NOT NULL,\n"
    "    updated_at REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_saved_view_order ON saved_view(pinned DESC, sort_order "
    "ASC);";

// ---- connection suggestions ----

// The scan state follows the messages through four triggers that are replaced on every open.
inline constexpr std::string_view kConnectScan =
    "CREATE TABLE IF NOT EXISTS connect_match (\n"
    "    dedup_key TEXT NOT NULL PRIMARY KEY,\n"
    "    source_slug TEXT NOT NULL,\n"
    "    rule_index INTEGER NOT NULL,\n"
    "    confidence REAL NOT NULL,\n"
    "    occurred_at REAL NOT NULL,\n"
    "    posted INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_connect_match_unposted ON connect_match(posted, "
    "occurred_at)\n"
    "    WHERE posted = 0;\n"
    "CREATE TABLE IF NOT EXISTS connect_scan_state (\n"
    "    message_id TEXT NOT NULL PRIMARY KEY,\n"
    "    ruleset_fingerprint TEXT NOT NULL,\n"
    "    scanned_at REAL NOT NULL\n"
    ");\n" CORVANTA_DDL_CONNECT_SCAN_RULESET_INDEX
    "\n"
    "DROP TRIGGER IF EXISTS trg_message_connect_scan_ai;\n"
    "DROP TRIGGER IF EXISTS trg_message_connect_scan_content_au;\n"
    "DROP TRIGGER IF EXISTS trg_message_connect_scan_status_au;\n"
    "DROP TRIGGER IF EXISTS trg_message_connect_scan_ad;\n"
    "CREATE TRIGGER trg_message_connect_scan_ai AFTER INSERT ON message\n"
    "WHEN NEW.status != 'deleted'\n"
    "BEGIN\n"
    "    INSERT INTO connect_scan_state (message_id, ruleset_fingerprint, scanned_at)\n"
    "        VALUES (NEW.id, '', 0)\n"
    "        ON CONFLICT(message_id) DO UPDATE SET ruleset_fingerprint = '', scanned_at = 0;\n"
    "END;\n"
    "CREATE TRIGGER trg_message_connect_scan_content_au\n"
    "AFTER UPDATE OF title, preview, data, metadata, attachments, type, sender ON message\n"
    "WHEN NEW.status != 'deleted' AND (\n"
    "    NEW.title IS NOT OLD.title OR NEW.preview IS NOT OLD.preview OR NEW.data IS NOT "
    "OLD.data\n"
    "    OR NEW.metadata IS NOT OLD.metadata OR NEW.attachments IS NOT OLD.attachments\n"
    "    OR NEW.type IS NOT OLD.type OR NEW.sender IS NOT OLD.sender)\n"
    "BEGIN\n"
    "    INSERT INTO connect_scan_state (message_id, ruleset_fingerprint, scanned_at)\n"
    "        VALUES (NEW.id, '', 0)\n"
    "        ON CONFLICT(message_id) DO UPDATE SET ruleset_fingerprint = '', scanned_at = 0;\n"
    "END;\n"
    "CREATE TRIGGER trg_message_connect_scan_status_au AFTER UPDATE OF status ON message\n"
    "WHEN NEW.status IS NOT OLD.status\n"
    "BEGIN\n"
    "    DELETE FROM connect_scan_state WHERE NEW.status = 'deleted' AND message_id = NEW.id;\n"
    "    INSERT INTO connect_scan_state (message_id, ruleset_fingerprint, scanned_at)\n"
    "        SELECT NEW.id, '', 0 WHERE OLD.status = 'deleted' AND NEW.status != 'deleted'\n"
    "        ON CONFLICT(message_id) DO UPDATE SET ruleset_fingerprint = '', scanned_at = 0;\n"
    "END;\n"
    "CREATE TRIGGER trg_message_connect_scan_ad AFTER DELETE ON message\n"
    "BEGIN\n"
    "    DELETE FROM connect_scan_state WHERE message_id = OLD.id;\n"
    "END;";

// rule_fingerprint is not in the connect_match text above, so this must come after the column has
// been added. It removes the matches that cannot be tied to a rule by fingerprint. A NULL
// fingerprint is not equal to '' and would stay. The delete can be repeated without effect once no
// such rows are left.
inline constexpr std::string_view kConnectMatchDeleteUnfingerprinted =
    "DELETE FROM connect_match WHERE rule_fingerprint = ''";

// Replaces an index under an older name by one under a new name, as IF NOT EXISTS would have kept
// an existing index of the same name with its old columns. On a store that never had the old one
// the drop does nothing. Like the delete before it, this needs the rule_fingerprint column; the
// index then finds the matches of one source and one rule.
inline constexpr std::string_view kConnectMatchFingerprintIndex =
    "DROP INDEX IF EXISTS idx_connect_match_rule;\n"
    "CREATE INDEX IF NOT EXISTS idx_connect_match_rule_fingerprint\n"
    "    ON connect_match(source_slug, rule_fingerprint);";

// The source's slug is the key, so a source has a single suggestion, and a new score has to
// overwrite the row instead of adding one. In the index a status's rows lie from the highest score
// down, so the best open suggestions are its first entries. snooze_until is not part of the index,
// so a filter on it has to read the rows themselves. Only status has a default.
inline constexpr std::string_view kConnectSuggestion =
    "CREATE TABLE IF NOT EXISTS connect_suggestion (\n"
    "    source_slug TEXT NOT NULL PRIMARY KEY,\n"
    "    source_name TEXT NOT NULL,\n"
    "    score REAL NOT NULL,\n"
    "    match_count INTEGER NOT NULL,\n"
    "    last_seen_at REAL NOT NULL,\n"
    "    status TEXT NOT NULL DEFAULT 'open',\n"
    "    snooze_until REAL,\n"
    "    cached_at REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_connect_suggestion_open ON connect_suggestion(status, score "
    "DESC);";

// The value column has REAL affinity, so an integer 5 is stored and read back as 5.0; whole
// numbers stay exact up to 2 to the power of 53. NULL is refused, so a value that is not known is
// expressed by a missing row, and a reader has to handle the key not being found.
inline constexpr std::string_view kConnectRuntimeState =
    "CREATE TABLE IF NOT EXISTS connect_runtime_state (\n"
    "    key TEXT NOT NULL PRIMARY KEY,\n"
    "    value REAL NOT NULL\n"
    ");";

// ---- sender rules and automation ----

inline constexpr std::string_view kSenderRule =
    "CREATE TABLE IF NOT EXISTS sender_rule (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    sender_email TEXT NOT NULL UNIQUE,\n"
    "    action TEXT NOT NULL DEFAULT 'archive',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    unsubscribed_at REAL\n"
    ");";

// A rule has to bring a fingerprint, as the column has no default, and two rules with the same one
// cannot both be stored, which makes it the conflict target for adding a rule twice.
// automation_run.rule_id has no foreign key and may be NULL, so the log of runs outlives its rule
// and can hold runs that belong to none. reversed_at stays NULL until a run is undone. The SQL
// comments end at their "\n", which must be kept. automation_state holds texts, so numbers kept
// there need converting.
inline constexpr std::string_view kAutomation =
    "CREATE TABLE IF NOT EXISTS automation_rule (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    name TEXT NOT NULL DEFAULT '', -- user label; auto-generated summary if blank\n"
    "    entity_type TEXT NOT NULL DEFAULT 'message',\n"
    "    conditions TEXT NOT NULL DEFAULT '{}',\n"
    "    action TEXT NOT NULL DEFAULT 'archive',\n"
    "    action_params TEXT NOT NULL DEFAULT '{}',\n"
    "    enabled INTEGER NOT NULL DEFAULT 1,\n"
    "    source TEXT NOT NULL DEFAULT 'manual', -- manual | card_accept | sweep_offer | "
    "migrated\n"
    "    fingerprint TEXT NOT NULL UNIQUE,\n"
    "    hit_count INTEGER NOT NULL DEFAULT 0,\n"
    "    last_run_at REAL,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    updated_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS automation_run (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    rule_id TEXT,\n"
    "    kind TEXT NOT NULL DEFAULT 'rule', -- rule | scheduler | preview\n"
    "    action TEXT NOT NULL DEFAULT '',\n"
    "    detail TEXT NOT NULL DEFAULT '',\n"
    "    affected_count INTEGER NOT NULL DEFAULT 0,\n"
    "    affected_ids TEXT NOT NULL DEFAULT '[]',\n"
    "    ran_at REAL NOT NULL DEFAULT 0,\n"
    "    reversed_at REAL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_automation_run_ran_at ON automation_run(ran_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_automation_run_kind_ran_at ON automation_run(kind, "
    "ran_at);\n"
    "-- engine KV (watermark, last age-pass)\n"
    "CREATE TABLE IF NOT EXISTS automation_state (\n"
    "    key TEXT NOT NULL PRIMARY KEY,\n"
    "    value TEXT NOT NULL DEFAULT ''\n"
    ");";

// ---- sweeps, MCP, triage, catalogue junctions ----

inline constexpr std::string_view kSweepJournal =
    "CREATE TABLE IF NOT EXISTS sweep_journal (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    op TEXT NOT NULL,\n"
    "    scope_json TEXT NOT NULL,\n"
    "    message_ids TEXT NOT NULL,\n"
    "    action_ids TEXT NOT NULL,\n"
    "    count INTEGER NOT NULL,\n"
    "    created_at REAL NOT NULL,\n"
    "    undone INTEGER NOT NULL DEFAULT 0\n"
    ");";

// The cutoff is bound as ?1 in the unit of created_at. The comparison is strict: with a cutoff of
// 1000.0 a row at 999.5 goes and one at exactly 1000.0 stays. Left unbound, the parameter is NULL,
// the comparison is never true, and nothing is deleted. Journal rows hold their message and action
// ids as text, so no other table is affected.
inline constexpr std::string_view kSweepJournalRetention =
    "DELETE FROM sweep_journal WHERE created_at < ?1";

// A token hash or an identity that is set belongs to one client only, while any number of clients
// may have neither. An absent one has to be NULL: an empty text counts as a value, and the second
// client with '' would be refused. Setting token_hash back to NULL takes the client out of the
// index and lets the hash be used again. A client inserted without further values is pending and
// has an empty scope list.
inline constexpr std::string_view kMcpClient =
    "CREATE TABLE IF NOT EXISTS mcp_client (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    display_name TEXT NOT NULL,\n"
    "    identity TEXT,\n"
    "    identity_confidence TEXT NOT NULL DEFAULT 'unknown',\n"
    "    identity_detail TEXT NOT NULL DEFAULT '',\n"
    "    transport TEXT NOT NULL DEFAULT 'socket',\n"
    "    status TEXT NOT NULL DEFAULT 'pending',\n"
    "    token_hash TEXT,\n"
    "    scopes TEXT NOT NULL DEFAULT '[]',\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    last_used_at REAL\n"
    ");\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_mcp_client_token_hash ON mcp_client(token_hash)\n"
    "    WHERE token_hash IS NOT NULL;\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_mcp_client_identity ON mcp_client(identity)\n"
    "    WHERE identity IS NOT NULL;";

// The client is recorded by name and not by a reference to mcp_client, so an entry remains
// readable after that client has been removed or renamed. success defaults to 1, so code that logs
// a failed call has to write 0 itself; leaving the column out records a success.
inline constexpr std::string_view kMcpAudit =
    "CREATE TABLE IF NOT EXISTS mcp_audit (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    created_at REAL NOT NULL DEFAULT 0,\n"
    "    tool_name TEXT NOT NULL,\n"
    "    client_name TEXT NOT NULL,\n"
    "    success INTEGER NOT NULL DEFAULT 1,\n"
    "    error_code TEXT,\n"
    "    arg_summary TEXT NOT NULL DEFAULT ''\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_mcp_audit_created_at ON mcp_audit(created_at DESC);";

// The event copies the sender, its domain, the channel and the conversation instead of referencing
// the message, so it still counts after the message is gone. channel_id may not be NULL here
// although it may be in message, so a writer has to put a text in its place. The second index
// starts with the verb and a time range and also carries the channel and conversation, so the
// conversations touched by a verb in a period can be read from the index alone.
inline constexpr std::string_view kTriageEvent =
    "CREATE TABLE IF NOT EXISTS triage_event (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    verb TEXT NOT NULL,\n"
    "    message_id TEXT NOT NULL,\n"
    "    conversation_key TEXT NOT NULL,\n"
    "    channel_id TEXT NOT NULL,\n"
    "    sender_email TEXT NOT NULL,\n"
    "    sender_domain TEXT NOT NULL,\n"
    "    was_unread INTEGER NOT NULL DEFAULT 0,\n"
    "    origin TEXT NOT NULL,\n"
    "    snooze_until REAL,\n"
    "    occurred_at REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_triage_event_sender_verb_time\n"
    "    ON triage_event(sender_email, verb, occurred_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_triage_event_verb_time_conversation\n"
    "    ON triage_event(verb, occurred_at, channel_id, conversation_key);\n"
    "CREATE INDEX IF NOT EXISTS idx_triage_event_origin_time ON triage_event(origin, "
    "occurred_at);";

// The row has an id of its own, so it is the unique index and not the primary key that stops a
// capability from being listed twice for one source. Deleting either parent removes the link, as
// long as foreign keys are on. sync_method, refresh_interval_seconds and configuration may be
// NULL, so a link can exist without any of these settings.
inline constexpr std::string_view kSourceCapability =
    "CREATE TABLE IF NOT EXISTS source_capability (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    source_id TEXT NOT NULL REFERENCES source(id) ON DELETE CASCADE,\n"
    "    capability_id TEXT NOT NULL REFERENCES capability(id) ON DELETE CASCADE,\n"
    "    sync_method TEXT,\n"
    "    refresh_interval_seconds INTEGER,\n"
    "    configuration TEXT,\n"
    "    created_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_source_capability_source_id ON source_capability(source_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_source_capability_capability_id\n"
    "    ON source_capability(capability_id);\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_source_capability_unique\n"
    "    ON source_capability(source_id, capability_id);";

// Both references are NOT NULL, which matters for the unique pair: SQLite treats NULLs as
// different from each other, so nullable columns would let the same link in repeatedly. The source
// and the category have to be stored before the link. A source may be in several categories, and
// deleting one of them removes only the links to it.
inline constexpr std::string_view kSourceCategory =
    "CREATE TABLE IF NOT EXISTS source_category (\n"
    "    id TEXT NOT NULL PRIMARY KEY,\n"
    "    source_id TEXT NOT NULL REFERENCES source(id) ON DELETE CASCADE,\n"
    "    category_id TEXT NOT NULL REFERENCES category(id) ON DELETE CASCADE,\n"
    "    created_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_source_category_source_id ON source_category(source_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_source_category_category_id ON "
    "source_category(category_id);\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_source_category_unique\n"
    "    ON source_category(source_id, category_id);";

// ---- search ----

// The body index stores no text of its own: `content` of the lookup row keeps the exact text
// that was indexed, because deleting a row of a contentless FTS5 table needs it.
// Both full-text tables keep prefix indices of one to three characters: every query word is a
// prefix ("rep*"), and without them a short prefix is answered by merging the match lists of
// every word it begins, which for one letter is most of the vocabulary.
#define CORVANTA_DDL_SEARCH_TOKENIZER "porter unicode61"
// The tokenizer of both full-text tables, as their tokenize option names it.
inline constexpr std::string_view kSearchTokenizer = CORVANTA_DDL_SEARCH_TOKENIZER;
// The longest prefix (in characters) the full-text tables keep a prefix index for.
inline constexpr std::size_t kSearchLongestIndexedPrefix = 3;
// entity_id is UNINDEXED and cannot be matched, so without search_index_lookup, finding an
// entity's full-text row would mean reading the whole index; the lookup gives its rowid directly.
// search_index_deferred is an ordinary rowid table, so its rowids keep the order in which entries
// were queued, which WITHOUT ROWID would lose. The prefix lists '1 2 3' have to agree with
// kSearchLongestIndexedPrefix. Changing the tokenizer or the prefixes here does not reach existing
// full-text tables, which IF NOT EXISTS leaves as they are.
inline constexpr std::string_view kSearchTables =
    "CREATE VIRTUAL TABLE IF NOT EXISTS search_index USING fts5(\n"
    "    entity_type, entity_id UNINDEXED, title, content, metadata,\n"
    "    tokenize = '" CORVANTA_DDL_SEARCH_TOKENIZER
    "', prefix = '1 2 3');\n"
    "CREATE TABLE IF NOT EXISTS search_index_lookup (\n"
    "    entity_type TEXT NOT NULL,\n"
    "    entity_id TEXT NOT NULL,\n"
    "    fts_rowid INTEGER NOT NULL UNIQUE,\n"
    "    PRIMARY KEY (entity_type, entity_id)\n"
    ") WITHOUT ROWID;\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS message_body_index USING fts5(\n"
    "    content, content = '', tokenize = '" CORVANTA_DDL_SEARCH_TOKENIZER
    "', prefix = '1 2 3');\n"
    "CREATE TABLE IF NOT EXISTS message_body_index_lookup (\n"
    "    entity_id TEXT NOT NULL PRIMARY KEY,\n"
    "    fts_rowid INTEGER NOT NULL UNIQUE,\n"
    "    content_hash BLOB NOT NULL,\n"
    "    indexed_at REAL NOT NULL DEFAULT 0,\n"
    "    content TEXT NOT NULL DEFAULT ''\n"
    ") WITHOUT ROWID;\n"
    // Messages written inside a transaction whose full-text rows are brought up to date just
    // before it commits (in the order they were first written), not statement by statement:
    // FTS5 writes its pending rows out as a new segment at the end of every statement that
    // opens a statement journal, so a page of messages written row by row would otherwise
    // cost one segment (and its merges) per message.
    "CREATE TABLE IF NOT EXISTS search_index_deferred (\n"
    "    entity_type TEXT NOT NULL,\n"
    "    entity_id TEXT NOT NULL,\n"
    "    UNIQUE (entity_type, entity_id)\n"
    ");";

// The full-text index and its lookup refilled from the source rows, with the visibility and
// columns of the insert triggers; steps 1 to 3 write the index rows.
inline constexpr std::string_view kSearchIndexRebuildSteps[] = {
    "DELETE FROM search_index",
    "INSERT INTO search_index(entity_type, entity_id, title, content, metadata) SELECT "
    "'message', id, title, preview, COALESCE(sender, '') FROM message WHERE status != 'deleted'",
    "INSERT INTO search_index(entity_type, entity_id, title, content, metadata) SELECT "
    "'activity', id, title, COALESCE(description, ''), COALESCE(location, '') FROM activity "
    "WHERE status != 'deleted' AND status != 'cancelled'",
    "INSERT INTO search_index(entity_type, entity_id, title, content, metadata) SELECT "
    "'contact', id, COALESCE( NULLIF(TRIM(COALESCE(first_name, '') || ' ' || "
    "COALESCE(last_name, '')), ''), NULLIF(company, ''), email, '' ), TRIM(COALESCE(company, "
    "'') || CHAR(10) || COALESCE(job_title, '') || CHAR(10) || COALESCE(notes, '')), "
    "TRIM(COALESCE(email, '') || ' ' || COALESCE(phone, '')) FROM contact WHERE status != "
    "'deleted'",
    "DELETE FROM search_index_lookup",
    "INSERT INTO search_index_lookup(entity_type, entity_id, fts_rowid) SELECT entity_type, "
    "entity_id, rowid FROM search_index",
};

// Removes a message's body row (FTS5 'delete' fed from the stored text) and its lookup row.
#define CORVANTA_DDL_DELETE_MESSAGE_BODY(ID)                                            \
    "    INSERT INTO message_body_index(message_body_index, rowid, content)\n"          \
    "        SELECT 'delete', fts_rowid, content FROM message_body_index_lookup WHERE " \
    "entity_id = " ID                                                                   \
    ";\n"                                                                               \
    "    DELETE FROM message_body_index_lookup WHERE entity_id = " ID ";\n"

// Point delete of an entity's full-text row through its lookup row, when COND (" AND ...", or
// empty) holds.
#define CORVANTA_DDL_SEARCH_POINT_DELETE_IF(TYPE, ID, COND)                                       \
    "    DELETE FROM search_index WHERE rowid = (SELECT fts_rowid FROM search_index_lookup\n"     \
    "        WHERE entity_type = '" TYPE "' AND entity_id = " ID ")" COND                         \
    ";\n"                                                                                         \
    "    DELETE FROM search_index_lookup WHERE entity_type = '" TYPE "' AND entity_id = " ID COND \
    ";\n"
// The unconditional form passes an empty literal, which adds nothing when the literals are joined.
// The order inside matters: the full-text row goes first because its rowid is read from the lookup
// row, and deleting the lookup first would leave the text in the index with nothing pointing to
// it. For an entity without a lookup row the subquery is NULL, no rowid equals it, and nothing is
// deleted.
#define CORVANTA_DDL_SEARCH_POINT_DELETE(TYPE, ID) CORVANTA_DDL_SEARCH_POINT_DELETE_IF(TYPE, ID, "")

// A message's full-text upkeep: inside an explicit transaction the message is queued for the
// commit (search_index_deferred); a statement that is its own transaction writes its row at once.
#define CORVANTA_DDL_IN_TRANSACTION "corvanta_in_transaction()"
// DO NOTHING keeps the existing entry and with it its place in the queue: inserting m1 and m2 and
// then updating m1 in one transaction leaves m1, m2, so each message is handled once with its
// final content. Outside an explicit transaction the WHERE is false and nothing is queued; the
// delete trigger relies on that, as it has no WHEN of its own. That trigger queues OLD.id, so
// whatever works off the queue has to expect ids whose message no longer exists.
#define CORVANTA_DDL_MESSAGE_SEARCH_DEFER(ID)                             \
    "    INSERT INTO search_index_deferred (entity_type, entity_id)\n"    \
    "        SELECT 'message', " ID " WHERE " CORVANTA_DDL_IN_TRANSACTION \
    "\n"                                                                  \
    "        ON CONFLICT (entity_type, entity_id) DO NOTHING;\n"

// The second statement takes the rowid of the first through last_insert_rowid(), so nothing that
// inserts may come between them: a full-text row 42 for m1 gives the lookup row ('message', 'm1',
// 42). Both test the same VISIBLE condition; if only the first were skipped, the lookup would
// record the rowid of some earlier insert. A point delete has to come before this, or the lookup's
// primary key would refuse the second entry for the same entity.
#define CORVANTA_DDL_SEARCH_INSERT(TYPE, TITLE, CONTENT, METADATA, VISIBLE)             \
    "    INSERT INTO search_index (entity_type, entity_id, title, content, metadata)\n" \
    "        SELECT '" TYPE "', NEW.id, " TITLE ", " CONTENT ", " METADATA              \
    "\n"                                                                                \
    "        WHERE " VISIBLE                                                            \
    ";\n"                                                                               \
    "    INSERT INTO search_index_lookup (entity_type, entity_id, fts_rowid)\n"         \
    "        SELECT '" TYPE "', NEW.id, last_insert_rowid() WHERE " VISIBLE ";\n"

// A message's row written at once, for a statement that is its own transaction. Inside an
// explicit transaction a trigger of its own only queues the message, so that no per-row
// statement of the full-text upkeep runs there at all.
#define CORVANTA_DDL_MESSAGE_SEARCH_BODY                                                          \
    CORVANTA_DDL_SEARCH_POINT_DELETE("message", "NEW.id")                                         \
    CORVANTA_DDL_SEARCH_INSERT("message", "NEW.title", "NEW.preview", "COALESCE(NEW.sender, '')", \
                               "NEW.status != 'deleted'")

// Deleting first and inserting under a condition covers every status change with one body: an
// activity that becomes cancelled loses its row and gets no new one, and one that returns gets it
// back. Activities are written at once even inside a transaction; only messages are queued. The
// columns and the visibility have to stay the same as in the activity step of
// kSearchIndexRebuildSteps, or a rebuild would give different search results than the triggers.
#define CORVANTA_DDL_ACTIVITY_SEARCH_BODY                                                \
    CORVANTA_DDL_SEARCH_POINT_DELETE("activity", "NEW.id")                               \
    CORVANTA_DDL_SEARCH_INSERT("activity", "NEW.title", "COALESCE(NEW.description, '')", \
                               "COALESCE(NEW.location, '')",                             \
                               "NEW.status != 'deleted' AND NEW.status != 'cancelled'")

// The title falls through the names, the company and the email to an empty text, so it is never
// NULL. With both names missing, the joined text is a single space, TRIM makes it empty, NULLIF
// makes it NULL, and the company is taken. CHAR(10) keeps the last word of one field from running
// into the first of the next. TRIM removes spaces only, so a contact without company, job or notes
// gets two line breaks as content, which hold no words. The contact step of the rebuild repeats
// these expressions and has to change with them.
#define CORVANTA_DDL_CONTACT_SEARCH_BODY                                                       \
    CORVANTA_DDL_SEARCH_POINT_DELETE("contact", "NEW.id")                                      \
    CORVANTA_DDL_SEARCH_INSERT(                                                                \
        "contact",                                                                             \
        "COALESCE(NULLIF(TRIM(COALESCE(NEW.first_name, '') || ' ' || COALESCE(NEW.last_name, " \
        "'')), ''), NULLIF(NEW.company, ''), NEW.email, '')",                                  \
        "TRIM(COALESCE(NEW.company, '') || CHAR(10) || COALESCE(NEW.job_title, '') || "        \
        "CHAR(10) || COALESCE(NEW.notes, ''))",                                                \
        "TRIM(COALESCE(NEW.email, '') || ' ' || COALESCE(NEW.phone, ''))",                     \
        "NEW.status != 'deleted'")

// The full-text and body-index triggers, replaced on every open. A message's full-text row holds
// its title, preview and sender and exists while it is not deleted: a status change between two
// other states (archived, snoozed, back to the inbox) leaves it as it is.
inline constexpr std::string_view kSearchTriggers =
    "DROP TRIGGER IF EXISTS trg_message_search_ai;\n"
    "DROP TRIGGER IF EXISTS trg_message_search_au;\n"
    "DROP TRIGGER IF EXISTS trg_message_search_defer_ai;\n"
    "DROP TRIGGER IF EXISTS trg_message_search_defer_au;\n"
    "DROP TRIGGER IF EXISTS trg_message_ad;\n"
    "DROP TRIGGER IF EXISTS trg_message_body_invalidate_au;\n"
    "DROP TRIGGER IF EXISTS trg_activity_search_ai;\n"
    "DROP TRIGGER IF EXISTS trg_activity_search_au;\n"
    "DROP TRIGGER IF EXISTS trg_activity_ad;\n"
    "DROP TRIGGER IF EXISTS trg_contact_search_ai;\n"
    "DROP TRIGGER IF EXISTS trg_contact_search_au;\n"
    "DROP TRIGGER IF EXISTS trg_contact_ad;\n"
    "CREATE TRIGGER trg_message_search_ai AFTER INSERT ON message\n"
    "WHEN NOT " CORVANTA_DDL_IN_TRANSACTION "\n"
    "BEGIN\n" CORVANTA_DDL_MESSAGE_SEARCH_BODY
    "END;\n"
    "CREATE TRIGGER trg_message_search_defer_ai AFTER INSERT ON message\n"
    "WHEN " CORVANTA_DDL_IN_TRANSACTION "\n"
    "BEGIN\n" CORVANTA_DDL_MESSAGE_SEARCH_DEFER("NEW.id")
    "END;\n"
    "CREATE TRIGGER trg_message_search_au AFTER UPDATE OF title, preview, sender, status ON "
    "message\n"
    "WHEN (NEW.title IS NOT OLD.title OR NEW.preview IS NOT OLD.preview\n"
    "    OR NEW.sender IS NOT OLD.sender\n"
    "    OR (NEW.status = 'deleted') IS NOT (OLD.status = 'deleted'))\n"
    "    AND NOT " CORVANTA_DDL_IN_TRANSACTION "\n"
    "BEGIN\n" CORVANTA_DDL_MESSAGE_SEARCH_BODY
    "END;\n"
    "CREATE TRIGGER trg_message_search_defer_au AFTER UPDATE OF title, preview, sender, status "
    "ON message\n"
    "WHEN (NEW.title IS NOT OLD.title OR NEW.preview IS NOT OLD.preview\n"
    "    OR NEW.sender IS NOT OLD.sender\n"
    "    OR (NEW.status = 'deleted') IS NOT (OLD.status = 'deleted'))\n"
    "    AND " CORVANTA_DDL_IN_TRANSACTION "\n"
    "BEGIN\n" CORVANTA_DDL_MESSAGE_SEARCH_DEFER("NEW.id")
    "END;\n"
    "CREATE TRIGGER trg_message_ad AFTER DELETE ON message\n"
    "BEGIN\n" CORVANTA_DDL_MESSAGE_SEARCH_DEFER("OLD.id") CORVANTA_DDL_SEARCH_POINT_DELETE_IF(
        "message", "OLD.id", " AND NOT " CORVANTA_DDL_IN_TRANSACTION)
    "    DELETE FROM embedding WHERE entity_type = 'message' AND entity_id = OLD.id;\n"
    CORVANTA_DDL_DELETE_MESSAGE_BODY("OLD.id")
    "END;\n"
    "CREATE TRIGGER trg_message_body_invalidate_au AFTER UPDATE OF data, status ON message\n"
    "WHEN NEW.data IS NOT OLD.data OR (OLD.status = 'deleted') IS NOT (NEW.status = "
    "'deleted')\n"
    "BEGIN\n" CORVANTA_DDL_DELETE_MESSAGE_BODY("NEW.id")
    "END;\n"
    "CREATE TRIGGER trg_activity_search_ai AFTER INSERT ON activity\n"
    "BEGIN\n" CORVANTA_DDL_ACTIVITY_SEARCH_BODY
    "END;\n"
    "CREATE TRIGGER trg_activity_search_au\n"
    "AFTER UPDATE OF title, description, location, status ON activity\n"
    "BEGIN\n" CORVANTA_DDL_ACTIVITY_SEARCH_BODY
    "END;\n"
    "CREATE TRIGGER trg_activity_ad AFTER DELETE ON activity\n"
    "BEGIN\n" CORVANTA_DDL_SEARCH_POINT_DELETE("activity", "OLD.id")
    "    DELETE FROM embedding WHERE entity_type = 'activity' AND entity_id = OLD.id;\n"
    "END;\n"
    "CREATE TRIGGER trg_contact_search_ai AFTER INSERT ON contact\n"
    "BEGIN\n" CORVANTA_DDL_CONTACT_SEARCH_BODY
    "END;\n"
    "CREATE TRIGGER trg_contact_search_au\n"
    "AFTER UPDATE OF first_name, last_name, company, job_title, email, phone, notes, status ON "
    "contact\n"
    "BEGIN\n" CORVANTA_DDL_CONTACT_SEARCH_BODY
    "END;\n"
    "CREATE TRIGGER trg_contact_ad AFTER DELETE ON contact\n"
    "BEGIN\n" CORVANTA_DDL_SEARCH_POINT_DELETE("contact", "OLD.id")
    "    DELETE FROM embedding WHERE entity_type = 'contact' AND entity_id = OLD.id;\n"
    "END;";

#undef CORVANTA_DDL_CONTACT_SEARCH_BODY
#undef CORVANTA_DDL_ACTIVITY_SEARCH_BODY
#undef CORVANTA_DDL_MESSAGE_SEARCH_BODY
#undef CORVANTA_DDL_SEARCH_INSERT
#undef CORVANTA_DDL_SEARCH_POINT_DELETE
#undef CORVANTA_DDL_SEARCH_POINT_DELETE_IF
#undef CORVANTA_DDL_MESSAGE_SEARCH_DEFER
#undef CORVANTA_DDL_IN_TRANSACTION
#undef CORVANTA_DDL_DELETE_MESSAGE_BODY

// ---- embeddings ----

inline constexpr std::string_view kEmbedding =
    "CREATE TABLE IF NOT EXISTS embedding (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    entity_type TEXT NOT NULL,\n"
    "    entity_id TEXT NOT NULL,\n"
    "    chunk_index INTEGER NOT NULL DEFAULT 0,\n"
    "    content TEXT NOT NULL DEFAULT '',\n"
    "    vector BLOB NOT NULL,\n"
    "    model_id TEXT NOT NULL,\n"
    "    dimensions INTEGER NOT NULL,\n"
    "    created_at REAL NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_embedding_entity ON embedding(entity_type, entity_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_embedding_model ON embedding(model_id, dimensions);\n"
    "CREATE TABLE IF NOT EXISTS search_maintenance (\n"
    "    key TEXT NOT NULL PRIMARY KEY,\n"
    "    int_value INTEGER NOT NULL DEFAULT 0\n"
    ") WITHOUT ROWID;\n"
    "INSERT OR IGNORE INTO search_maintenance(key, int_value) VALUES "
    "('embedding_content_scrub_rowid', 0);";

// sketch and lsh0 are missing from kEmbedding's text, so this batch runs after they are added. The
// indices hold only rows that still lack a value: each row that is filled in drops out, and once
// all are filled, asking for the next missing one reads an empty index. The entries are ordered by
// id, so a batch can go on after the last id it handled. A query has to write the same condition,
// including the OR, to use the second index.
inline constexpr std::string_view kEmbeddingSketchIndices =
    "CREATE INDEX IF NOT EXISTS idx_embedding_missing_sketch ON embedding(id) WHERE sketch IS "
    "NULL;\n"
    "CREATE INDEX IF NOT EXISTS idx_embedding_missing_ann ON embedding(id) WHERE sketch IS NULL "
    "OR lsh0 IS NULL;";

// ---- indexing queue ----

#define CORVANTA_DDL_NOW "(julianday('now') - 2440587.5) * 86400.0"
// Status of a message's queue row: old messages (more than 730 days) are deferred.
#define CORVANTA_DDL_MESSAGE_QUEUE_STATUS                               \
    "CASE WHEN NEW.timestamp > 0 AND NEW.timestamp < " CORVANTA_DDL_NOW \
    " - 63072000 "                                                      \
    "THEN 'deferred' ELSE 'pending' END"

// The queue table with the three delete triggers, created once and never replaced.
inline constexpr std::string_view kIndexing =
    "CREATE TABLE IF NOT EXISTS indexing (\n"
    "    entity_type TEXT NOT NULL,\n"
    "    entity_id TEXT NOT NULL,\n"
    "    status TEXT NOT NULL DEFAULT 'pending',\n"
    "    model_id TEXT,\n"
    "    indexed_at REAL,\n"
    "    next_chunk INTEGER NOT NULL DEFAULT 0,\n"
    "    queued_at REAL NOT NULL DEFAULT 0,\n"
    "    PRIMARY KEY (entity_type, entity_id)\n"
    ") WITHOUT ROWID;\n"
    "CREATE TRIGGER IF NOT EXISTS trg_message_indexing_ad AFTER DELETE ON message\n"
    "BEGIN\n"
    "    DELETE FROM indexing WHERE entity_type = 'message' AND entity_id = OLD.id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS trg_activity_indexing_ad AFTER DELETE ON activity\n"
    "BEGIN\n"
    "    DELETE FROM indexing WHERE entity_type = 'activity' AND entity_id = OLD.id;\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS trg_contact_indexing_ad AFTER DELETE ON contact\n"
    "BEGIN\n"
    "    DELETE FROM indexing WHERE entity_type = 'contact' AND entity_id = OLD.id;\n"
    "END;";

// The two queues are independent. A message three years old is inserted with status 'deferred' but
// body_status 'pending', so it is absent from the first index and present in the second. Both run
// from the latest queued_at down: a new message is queued under its own timestamp and an edited
// one under the current time, so edits and recent mail come first. body_status is not in
// kIndexing's table text, so it has to be added before this runs. A queue query must state the
// partial condition in full.
inline constexpr std::string_view kIndexingIndices =
    "DROP INDEX IF EXISTS idx_indexing_pending;\n"
    "CREATE INDEX IF NOT EXISTS idx_indexing_pending_queue\n"
    "    ON indexing(entity_type, queued_at DESC, entity_id) WHERE status = 'pending';\n"
    "CREATE INDEX IF NOT EXISTS idx_indexing_body_pending_queue\n"
    "    ON indexing(queued_at DESC, entity_id)\n"
    "    WHERE entity_type = 'message' AND body_status = 'pending';";

// Upsert of a plain (activity or contact) queue row with the given queue time.
#define CORVANTA_DDL_PLAIN_REQUEUE(TYPE, QUEUED_AT)                                               \
    "    INSERT INTO indexing (entity_type, entity_id, status, next_chunk, queued_at)\n"          \
    "        VALUES ('" TYPE "', NEW.id, 'pending', 0, " QUEUED_AT                                \
    ")\n"                                                                                         \
    "        ON CONFLICT(entity_type, entity_id) DO UPDATE SET status = 'pending', model_id = "   \
    "NULL,\n"                                                                                     \
    "            indexed_at = NULL, next_chunk = 0, queued_at = excluded.queued_at,\n"            \
    "            embedding_generation = indexing.embedding_generation + 1, embedding_failures = " \
    "0;\n"

// The queue triggers that are replaced on every open.
inline constexpr std::string_view kIndexingTriggers =
    "DROP TRIGGER IF EXISTS trg_message_indexing_ai;\n"
    "DROP TRIGGER IF EXISTS trg_message_indexing_au;\n"
    "DROP TRIGGER IF EXISTS trg_activity_indexing_ai;\n"
    "DROP TRIGGER IF EXISTS trg_activity_indexing_au;\n"
    "DROP TRIGGER IF EXISTS trg_contact_indexing_ai;\n"
    "DROP TRIGGER IF EXISTS trg_contact_indexing_au;\n"
    "DROP TRIGGER IF EXISTS trg_message_body_indexing_status_au;\n"
    "DROP TRIGGER IF EXISTS trg_message_embedding_status_au;\n"
    "DROP TRIGGER IF EXISTS trg_activity_embedding_status_au;\n"
    "DROP TRIGGER IF EXISTS trg_contact_embedding_status_au;\n"
    "CREATE TRIGGER trg_message_indexing_ai AFTER INSERT ON message\n"
    "BEGIN\n"
    "    INSERT INTO indexing (entity_type, entity_id, status, next_chunk, queued_at, "
    "body_status,\n"
    "                          body_generation)\n"
    "        VALUES ('message', NEW.id, " CORVANTA_DDL_MESSAGE_QUEUE_STATUS
    ", 0, NEW.timestamp,\n"
    "                'pending', 1)\n"
    "        ON CONFLICT(entity_type, entity_id) DO UPDATE SET status = excluded.status,\n"
    "            model_id = NULL, indexed_at = NULL, next_chunk = 0, queued_at = "
    "excluded.queued_at,\n"
    "            body_status = 'pending', body_hash = NULL, body_indexed_at = NULL,\n"
    "            body_generation = indexing.body_generation + 1,\n"
    "            embedding_generation = indexing.embedding_generation + 1, embedding_failures = 0;\n"
    "END;\n"
    "CREATE TRIGGER trg_message_indexing_au AFTER UPDATE OF title, preview, data ON message\n"
    "WHEN NEW.title IS NOT OLD.title OR NEW.preview IS NOT OLD.preview OR NEW.data IS NOT "
    "OLD.data\n"
    "BEGIN\n"
    "    INSERT INTO indexing (entity_type, entity_id, status, next_chunk, queued_at)\n"
    "        VALUES ('message', NEW.id, " CORVANTA_DDL_MESSAGE_QUEUE_STATUS ", 0, " CORVANTA_DDL_NOW
    ")\n"
    "        ON CONFLICT(entity_type, entity_id) DO UPDATE SET status = excluded.status,\n"
    "            model_id = NULL, indexed_at = NULL, next_chunk = 0, queued_at = "
    "excluded.queued_at,\n"
    "            body_status = CASE WHEN NEW.data IS NOT OLD.data THEN 'pending' ELSE "
    "indexing.body_status END,\n"
    "            body_hash = CASE WHEN NEW.data IS NOT OLD.data THEN NULL ELSE indexing.body_hash "
    "END,\n"
    "            body_indexed_at = CASE WHEN NEW.data IS NOT OLD.data THEN NULL\n"
    "                ELSE indexing.body_indexed_at END,\n"
    "            body_generation = CASE WHEN NEW.data IS NOT OLD.data THEN "
    "indexing.body_generation + 1\n"
    "                ELSE indexing.body_generation END,\n"
    "            embedding_generation = indexing.embedding_generation + 1, embedding_failures = 0;\n"
    "END;\n"
    "CREATE TRIGGER trg_message_body_indexing_status_au AFTER UPDATE OF status ON message\n"
    "WHEN OLD.status = 'deleted' AND NEW.status != 'deleted'\n"
    "BEGIN\n"
    "    UPDATE indexing SET body_status = 'pending', body_hash = NULL, body_indexed_at = NULL,\n"
    "        body_generation = body_generation + 1, queued_at = " CORVANTA_DDL_NOW
    "\n"
    "        WHERE entity_type = 'message' AND entity_id = NEW.id;\n"
    "END;\n"
    "CREATE TRIGGER trg_message_embedding_status_au AFTER UPDATE OF status ON message\n"
    "WHEN NEW.status IS NOT OLD.status\n"
    "BEGIN\n"
    "    DELETE FROM embedding\n"
    "        WHERE NEW.status = 'deleted' AND entity_type = 'message' AND entity_id = NEW.id;\n"
    "    UPDATE indexing SET status = " CORVANTA_DDL_MESSAGE_QUEUE_STATUS
    ",\n"
    "        model_id = NULL, indexed_at = NULL, next_chunk = 0, queued_at = " CORVANTA_DDL_NOW
    ",\n        embedding_generation = embedding_generation + 1, embedding_failures = 0\n"
    "        WHERE OLD.status = 'deleted' AND NEW.status != 'deleted'\n"
    "            AND entity_type = 'message' AND entity_id = NEW.id;\n"
    "END;\n"
    "CREATE TRIGGER trg_activity_indexing_ai AFTER INSERT ON activity\n"
    "WHEN NEW.status != 'deleted' AND NEW.status != 'cancelled'\n"
    "BEGIN\n" CORVANTA_DDL_PLAIN_REQUEUE("activity", "NEW.start_time")
    "END;\n"
    "CREATE TRIGGER trg_activity_indexing_au AFTER UPDATE OF title, description ON activity\n"
    "WHEN NEW.status != 'deleted' AND NEW.status != 'cancelled'\n"
    "    AND (NEW.title IS NOT OLD.title OR NEW.description IS NOT OLD.description)\n"
    "BEGIN\n" CORVANTA_DDL_PLAIN_REQUEUE("activity", CORVANTA_DDL_NOW)
    "END;\n"
    "CREATE TRIGGER trg_activity_embedding_status_au AFTER UPDATE OF status ON activity\n"
    "WHEN NEW.status IS NOT OLD.status\n"
    "BEGIN\n"
    "    DELETE FROM embedding WHERE NEW.status IN ('deleted', 'cancelled')\n"
    "        AND entity_type = 'activity' AND entity_id = NEW.id;\n"
    "    UPDATE indexing SET status = 'pending', model_id = NULL, indexed_at = NULL, next_chunk "
    "= 0,\n"
    "        queued_at = " CORVANTA_DDL_NOW
    ",\n        embedding_generation = embedding_generation + 1, embedding_failures = 0\n"
    "        WHERE OLD.status IN ('deleted', 'cancelled') AND NEW.status NOT IN ('deleted', "
    "'cancelled')\n"
    "            AND entity_type = 'activity' AND entity_id = NEW.id;\n"
    "END;\n"
    "CREATE TRIGGER trg_contact_indexing_ai AFTER INSERT ON contact\n"
    "WHEN NEW.status != 'deleted'\n"
    "BEGIN\n" CORVANTA_DDL_PLAIN_REQUEUE("contact", "NEW.updated_at")
    "END;\n"
    "CREATE TRIGGER trg_contact_indexing_au\n"
    "AFTER UPDATE OF first_name, last_name, company, job_title, notes ON contact\n"
    "WHEN NEW.status != 'deleted' AND (NEW.first_name IS NOT OLD.first_name\n"
    "    OR NEW.last_name IS NOT OLD.last_name OR NEW.company IS NOT OLD.company\n"
    "    OR NEW.job_title IS NOT OLD.job_title OR NEW.notes IS NOT OLD.notes)\n"
    "BEGIN\n" CORVANTA_DDL_PLAIN_REQUEUE("contact", CORVANTA_DDL_NOW)
    "END;\n"
    "CREATE TRIGGER trg_contact_embedding_status_au AFTER UPDATE OF status ON contact\n"
    "WHEN NEW.status IS NOT OLD.status\n"
    "BEGIN\n"
    "    DELETE FROM embedding\n"
    "        WHERE NEW.status = 'deleted' AND entity_type = 'contact' AND entity_id = NEW.id;\n"
    "    UPDATE indexing SET status = 'pending', model_id = NULL, indexed_at = NULL, next_chunk "
    "= 0,\n"
    "        queued_at = " CORVANTA_DDL_NOW
    ",\n        embedding_generation = embedding_generation + 1, embedding_failures = 0\n"
    "        WHERE OLD.status = 'deleted' AND NEW.status != 'deleted'\n"
    "            AND entity_type = 'contact' AND entity_id = NEW.id;\n"
    "END;";

// The time expression exists twice, because a string_view constant cannot be pasted into the
// trigger literals. This check stops the build when the two differ, so times written by triggers
// and by other SQL stay on one scale. It has to stand before the macro is undefined. Worked
// number: Julian day 2440588.5 minus 2440587.5 is 1, times 86400 gives 86400.0, one day after the
// Unix epoch.
static_assert(sqlite::kNowSecondsSql == CORVANTA_DDL_NOW);

#undef CORVANTA_DDL_PLAIN_REQUEUE
#undef CORVANTA_DDL_MESSAGE_QUEUE_STATUS
#undef CORVANTA_DDL_NOW

// Each statement needs the source_id column on its own table, and the table texts above provide it
// only where the table is newly created. The batch therefore belongs after the column additions
// for channel, thread and message_group. The indices are not unique and serve lookups of
// everything that belongs to one source.
inline constexpr std::string_view kLateSourceIdIndices =
    "CREATE INDEX IF NOT EXISTS idx_channel_source_id ON channel(source_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_thread_source_id ON thread(source_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_message_group_source_id ON message_group(source_id);";

// ---- one-shot duplicate cleanup ----

// Per non-empty key (or channel and external id) only the row with the greatest updated_at
// survives, ties going to the greatest id.
inline constexpr std::string_view kDuplicateCleanup =
    "DELETE FROM activity WHERE rowid IN (\n"
    "    SELECT rowid FROM (SELECT rowid, ROW_NUMBER() OVER (\n"
    "            PARTITION BY key ORDER BY updated_at DESC, id DESC) AS rank_in_key\n"
    "        FROM activity WHERE key IS NOT NULL AND key != '')\n"
    "    WHERE rank_in_key > 1);\n"
    "DELETE FROM contact_channel WHERE rowid IN (\n"
    "    SELECT rowid FROM (SELECT rowid, ROW_NUMBER() OVER (\n"
    "            PARTITION BY channel_id, external_id ORDER BY updated_at DESC, id DESC) AS "
    "rank_in_key\n"
    "        FROM contact_channel WHERE channel_id != '' AND external_id != '')\n"
    "    WHERE rank_in_key > 1);";

// ---- indices a bulk load builds at its end ----

struct DeferredIndex {
    // Has to be exactly the name used inside the create text, since a drop or a test for the index
    // goes by this name. If the two differed, dropping would miss the index, and creating it would
    // then find it still there and do nothing. It views a string literal, so it stays valid for
    // the whole program.
    std::string_view name;
    // The same macro text that the schema batches contain, so an index built after a bulk load is
    // identical to one built when the store is opened. It says IF NOT EXISTS, so running it while
    // the index is present does nothing. The table it names must already exist, and building over
    // a filled table reads all of its rows.
    std::string_view create;
};

// The indices a first sync into an empty message table drops before it writes and creates
// again once it ends (store/mail/bulk_load.hpp). The schema procedure creates each one that is
// missing, so a store left without them opens with them. The two that queries name with
// INDEXED BY are read without that clause while they are missing.
inline constexpr std::array<DeferredIndex, 3> kBulkLoadDeferredIndices = {{
    {"idx_message_thread_id", CORVANTA_DDL_MESSAGE_THREAD_ID_INDEX},
    {"idx_contact_cross_link_message_email_time", CORVANTA_DDL_CONTACT_CROSS_LINK_MESSAGE_INDEX},
    {"idx_connect_scan_ruleset", CORVANTA_DDL_CONNECT_SCAN_RULESET_INDEX},
}};

#undef CORVANTA_DDL_CONNECT_SCAN_RULESET_INDEX
#undef CORVANTA_DDL_CONTACT_CROSS_LINK_MESSAGE_INDEX
#undef CORVANTA_DDL_MESSAGE_THREAD_ID_INDEX

}  // namespace corvanta_core::schema::ddl
