#pragma once

// The account database's link to the replicated-table extension: loading it into the write
// connection, registering the replicated tables, reading the site id and version, extracting
// changes as JSON change sets, applying change sets received from other devices and writing the
// canonical text of the whole replicated state.
//
// Every operation runs on the write connection (the only one the extension is loaded into) while
// the caller holds that connection's mutex for the whole call.
//
// Change-set text: a JSON array; each element is one row of crsql_changes as an object with the
// members "cid" (column name), "cl" (causal length), "cv" (column version), "dv" (database
// version), "pk" (packed primary key, standard Base64), "seq" (sequence within the version),
// "sid" (site id, standard Base64), "tbl" (table name), "val" (the value, typed by "vt") and
// "vt" ("i" integer, "f" real, "t" text, "b" blob in Base64, "n" null). It is written compact
// with members in ascending byte order; a real that is not finite is written as null, text that
// is not valid UTF-8 with U+FFFD for each invalid sequence.

#include "base/error.hpp"
#include "base/json.hpp"
#include "sqlite/sqlite.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvanta_core::replication {

// The replicated tables, in registration order.
inline constexpr std::array<std::string_view, 11> kReplicatedTables = {
    "activity",      "activity_group", "activity_history", "activity_resource",
    "activity_item", "contact",        "contact_note",     "contact_channel",
    "focus_session", "synced_pref",    "work_log",
};

// Whether `table` is one of the replicated tables (exact comparison).
[[nodiscard]] bool is_replicated_table(std::string_view table) noexcept;

enum class CrSqliteErrorKind {
    // The extension did not load: `message` is the path, the cause SQLite's text.
    LoadExtension,
    // A table could not be made replicated: `message` is the table name ("<pragma>" when
    // reading or switching off the foreign-key setting failed), the cause SQLite's text.
    AsCrr,
};

// "failed to load cr-sqlite extension at <path>: <error>" or
// "crsql_as_crr('<table>') failed: <error>".
[[nodiscard]] corvanta_base::error::Format error_format(CrSqliteErrorKind kind) noexcept;

struct CrSqliteError : corvanta_base::error::Error<CrSqliteErrorKind> {
    // The code of SQLite's failure.
    sqlite::ResultCode sqlite;

    [[nodiscard]] static CrSqliteError load_extension(std::string path, sqlite::SqliteError error);
    [[nodiscard]] static CrSqliteError as_crr(std::string table, sqlite::SqliteError error);
};

enum class ChangesetErrorKind {
    // A statement failed, or a column of crsql_changes had an unexpected storage class: the
    // cause is SQLite's text and `sqlite` its code.
    Sqlite,
    // The change-set text is not a JSON array, or the writer refused a value: the cause is the
    // JSON reader's or writer's text.
    Json,
    // An element of a change set failed its checks: `message` names the first bad member.
    MalformedRow,
};

// SQLite's text, the JSON reader's or writer's text, or "malformed changeset row: <detail>".
[[nodiscard]] corvanta_base::error::Format error_format(ChangesetErrorKind kind) noexcept;

// The failure of an extraction, of the canonical state or of applying a change set. Its display
// text is the failure's own text, without a prefix of the storage layer.
struct ChangesetError : corvanta_base::error::Error<ChangesetErrorKind> {
    // The code of SQLite's failure, for Sqlite.
    sqlite::ResultCode sqlite;

    [[nodiscard]] static ChangesetError from_sqlite(sqlite::SqliteError error);
    [[nodiscard]] static ChangesetError from_json(const corvanta_base::json::JsonError& error);
    [[nodiscard]] static ChangesetError malformed(std::string detail);
};

// Local changes after a watermark.
struct ChangesetExtraction {
    // The change set (a non-empty JSON array).
    std::string data_json;
    // The highest db_version among the extracted changes, never below the watermark passed in:
    // the watermark of the next extraction.
    std::int64_t new_version = 0;
};

// What applying a change set did.
struct ChangesetApplication {
    // Every table name the change set names (each a replicated table).
    std::set<std::string, std::less<>> tables;
    // False only for an empty change set, which touches nothing.
    bool applied = false;
    // The tables in which the merge changed a row; a change the database already holds (a
    // repeated change set) changes nothing.
    std::set<std::string, std::less<>> changed_tables;
};

// The extraction of this database's own changes after a watermark.
inline constexpr std::string_view kExtractLocalSql =
    "SELECT [table], [pk], [cid], [val], [col_version], [db_version], [site_id], [cl], [seq] "
    "FROM crsql_changes WHERE [db_version] > ? AND [site_id] = crsql_site_id() "
    "ORDER BY [db_version], [seq]";
// The extraction of every change of every site (bound to 0).
inline constexpr std::string_view kExtractFullSql =
    "SELECT [table], [pk], [cid], [val], [col_version], [db_version], [site_id], [cl], [seq] "
    "FROM crsql_changes WHERE ? >= 0 ORDER BY [db_version], [site_id], [seq]";

// This database's own changes from a place in its history, in (db_version, seq) order: every
// change of a version above `after_version`, and of version `after_version` itself those with a
// seq above `after_seq` (INT64_MAX: none of them).
inline constexpr std::string_view kExtractLocalFromSql =
    "SELECT [table], [pk], [cid], [val], [col_version], [db_version], [site_id], [cl], [seq] "
    "FROM crsql_changes WHERE [db_version] >= ?1 AND [site_id] = crsql_site_id() "
    "AND ([db_version] > ?1 OR [seq] > ?2) ORDER BY [db_version], [seq]";

// A place in this database's own change history.
struct ChangePosition {
    std::int64_t version = 0;
    // Within `version`: past the changes up to this seq. Nothing: past every change of it.
    std::optional<std::int64_t> seq;

    friend bool operator==(const ChangePosition&, const ChangePosition&) = default;
};

// A bounded part of this database's own changes.
struct LocalChangeBatch {
    // The change set (a non-empty JSON array).
    std::string data_json;
    // The highest db_version in it (that of its last change).
    std::int64_t new_version = 0;
    // The seq of its last change.
    std::int64_t last_seq = 0;
    // More changes follow it; `version_continues`: some of them are of `new_version` too.
    bool truncated = false;
    bool version_continues = false;
};

// This database's own changes after `after`, as many as the change-set text holds within
// `max_bytes` (at least one, whatever its size), read one row at a time: the whole history is
// never held at once. Nothing when there is none.
[[nodiscard]] std::expected<std::optional<LocalChangeBatch>, ChangesetError> read_local_changes(
    sqlite::Connection& conn, ChangePosition after, std::size_t max_bytes);

// Loads the extension at `path` into `conn` through the wrapper's scoped loading (SQL
// load_extension() stays off whatever happens).
[[nodiscard]] std::expected<void, CrSqliteError> load_extension(sqlite::Connection& conn,
                                                                std::string_view path);

// Makes the replicated tables conflict-free replicated tables, in registration order; safe to
// repeat at every open. Foreign keys are switched off meanwhile and set back afterwards, also
// when a table fails.
[[nodiscard]] std::expected<void, CrSqliteError> register_all_crrs(sqlite::Connection& conn);

// "SELECT crsql_site_id()": this database's 16-byte site id.
[[nodiscard]] std::expected<sqlite::Blob, sqlite::SqliteError> site_id(sqlite::Connection& conn);

// "SELECT crsql_db_version()".
[[nodiscard]] std::expected<std::int64_t, sqlite::SqliteError> db_version(sqlite::Connection& conn);

// Runs `query` (a fixed text of nine crsql_changes columns in the order of kExtractLocalSql,
// with one integer parameter) with `bound` and writes its rows as a change set. Nothing when no
// row matches; otherwise the text and the highest db_version seen (at least `bound`).
[[nodiscard]] std::expected<std::optional<ChangesetExtraction>, ChangesetError> read_changes(
    sqlite::Connection& conn, std::string_view query, std::int64_t bound);

// This database's own changes with db_version above `since` (never those received from other
// devices); nothing when there is none.
[[nodiscard]] std::expected<std::optional<ChangesetExtraction>, ChangesetError>
extract_changes_since(sqlite::Connection& conn, std::int64_t since);

// Every change of every site, "[]" when there is none.
[[nodiscard]] std::expected<std::string, ChangesetError> extract_full_changeset(
    sqlite::Connection& conn);

// The full change set with its elements in a canonical order: equal texts exactly when the
// crsql_changes rows are equal as a set.
[[nodiscard]] std::expected<std::string, ChangesetError> canonical_full_state(
    sqlite::Connection& conn);

// Whether this database has own changes with db_version above `since`.
[[nodiscard]] std::expected<bool, sqlite::SqliteError> has_unextracted_local_changes(
    sqlite::Connection& conn, std::int64_t since);

// Checks every element of a change set received from another device and merges it into the
// replicated tables, all in one "BEGIN DEFERRED" transaction: either every change is applied or,
// on the first failure, none (the transaction is rolled back). An empty array touches nothing.
// A change naming a table outside the replicated tables is refused.
[[nodiscard]] std::expected<ChangesetApplication, ChangesetError> apply_changeset(
    sqlite::Connection& conn, std::string_view text);

// Base64 as change sets carry it, read leniently: trailing '=' characters (any number) are
// dropped, the rest must be standard-alphabet characters whose count modulo 4 is not 1; bits
// left over in the last character are ignored. Nothing when the text is not of that form.
[[nodiscard]] std::optional<sqlite::Blob> decode_changeset_base64(std::string_view text);

}  // namespace corvanta_core::replication
