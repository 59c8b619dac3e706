#pragma once

// The schema procedure of the account database: `run_all` creates every table, index and
// trigger that is missing, adds the columns later releases introduced, replaces the triggers
// whose definition must match the running code, and calls the data corrections at their fixed
// points. Every step is safe to repeat, so the store carries no schema version: an open of a
// store of any age (or of one a failed open left half-upgraded) converges on the same shape.
//
// Statement batches run statement by statement in autocommit mode; `run_all` opens no
// transaction of its own. The first failing step ends the procedure with its error; everything
// before it stays applied.

#include "base/error.hpp"
#include "sqlite/sqlite.hpp"

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::schema {

enum class MigrationErrorKind {
    // A statement failed: `message` is SQLite's text and `sqlite` its code.
    Sqlite,
    // A step outside this module (a data correction, the SQL function registration)
    // failed; `message` is its display text, unchanged.
    Step,
};

// "sqlite error: " followed by SQLite's text, or a step's own display text.
[[nodiscard]] corvanta_base::error::Format error_format(MigrationErrorKind kind) noexcept;

// The failure of a schema step. Its display text is the cause, as the database reports it
// after "migration failed: ".
struct MigrationError : corvanta_base::error::Error<MigrationErrorKind> {
    // The code of SQLite's failure, for Sqlite.
    sqlite::ResultCode sqlite;

    [[nodiscard]] static MigrationError from_sqlite(sqlite::SqliteError error);
    // A failure with SQLite's generic error code and the given text (shown like any SQLite
    // failure).
    [[nodiscard]] static MigrationError sqlite_text(std::string text);
    [[nodiscard]] static MigrationError step(std::string display_text);
};

template <class T = void>
using MigrationResult = std::expected<T, MigrationError>;

// The eleven tables registered as conflict-free replicated tables; the only tables that
// `add_crr_column_if_missing` accepts.
inline constexpr std::array<std::string_view, 11> kReplicatedTables = {
    "activity",          "activity_group", "activity_history", "activity_item",
    "activity_resource", "contact",        "contact_channel",  "contact_note",
    "focus_session",     "synced_pref",    "work_log",
};

// Work that `run_all` runs at fixed points but that lives outside this module: the custom SQL
// functions and the keyed data corrections with their backfill gates. An empty hook is
// skipped. Each hook runs on the connection `run_all` was given.
struct RunAllHooks {
    using Step = std::function<MigrationResult<>(sqlite::Connection&)>;

    // Before anything else: registers corvanta_contact_email and
    // corvanta_message_contact_emails, which the cross-link triggers call.
    Step register_functions;
    // After the contact cross-link table and triggers: the gate of
    // "contact_cross_link_identity_backfill_v1".
    Step contact_cross_link_backfill;
    // After the message label table and triggers: the gate of "message_label_backfill_v1".
    Step message_label_backfill;
    // After the action queue columns: "delete_legacy_failed_sync_channel_rows_v1" then
    // "coalesce_active_sync_channel_rows_v1" (the unique index of active sync rows follows).
    Step sync_channel_migrations;
    // After the automation tables: "migrate_sender_rules_to_automation_v1".
    Step sender_rules_to_automation;
    // After the search tables: the gate of "search_index_lookup_backfill_v1".
    Step search_index_lookup_backfill;
    // After the indexing step: the gates of "model_fidelity_updated_at_source_id_v1" and then
    // "model_fidelity_entity_source_id_v2".
    Step model_fidelity_backfills;
    // After the source-id indices: the gates of "seed_indexing_table_v1" and then
    // "reindex_message_bodies_v1".
    Step indexing_backfills;
};

// Runs the whole schema procedure on the write connection.
[[nodiscard]] MigrationResult<> run_all(sqlite::Connection& conn, const RunAllHooks& hooks = {});

// Adds `column` to `table` when "PRAGMA table_info" lists no column of exactly that name:
// "ALTER TABLE <table> ADD COLUMN <column> <declaration>[ DEFAULT <default_sql>]". Table,
// column, declaration and default are fixed texts of this module, never outside input.
[[nodiscard]] MigrationResult<> add_column_if_missing(
    sqlite::Connection& conn, std::string_view table, std::string_view column,
    std::string_view declaration, std::optional<std::string_view> default_sql = std::nullopt);

// The same for a replicated table: when the table is already registered (its
// "<table>__crsql_clock" table exists) the ALTER runs between crsql_begin_alter and
// crsql_commit_alter. A missing column on a table outside kReplicatedTables fails with
// "<table> is not a registered Corvanta CRR".
[[nodiscard]] MigrationResult<> add_crr_column_if_missing(
    sqlite::Connection& conn, std::string_view table, std::string_view column,
    std::string_view declaration, std::optional<std::string_view> default_sql = std::nullopt);

// Whether `table` has a column named exactly `column` (false when the table does not exist).
[[nodiscard]] MigrationResult<bool> has_column(sqlite::Connection& conn, std::string_view table,
                                               std::string_view column);

}  // namespace corvanta_core::schema
