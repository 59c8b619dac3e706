/*
 * Keeps preferences as rows addressed by namespace and key, and publishes fresh snapshots to
 * observers after a write. Direct lists and observer snapshots go through the same query path, so
 * both give the same rows in the same order for a given filter. A write is validated first, stored
 * under the write connection and announced only once that connection is released.
 */
#include "store/accounts/synced_pref.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "db/row.hpp"

#include <tuple>
#include <utility>

namespace corvanta_core::store {

namespace {

// The time is stored but not compared: a row with updated_at 5 replaces one with 12. The conflict
// clause needs namespace and key to be unique together in the table.
constexpr std::string_view kUpsertSql =
    "INSERT INTO synced_pref (namespace, key, value, updated_at, status) VALUES (?1, ?2, ?3, ?4, "
    "?5) ON CONFLICT(namespace, key) DO UPDATE SET value = excluded.value, updated_at = "
    "excluded.updated_at, status = excluded.status";

// Macros, because adjacent string literals join at compile time and the four statements can then
// share one column list. That order must match pref_from_row, which reads by position.
#define CORVANTA_SYNCED_PREF_SELECT \
    "SELECT namespace, key, value, updated_at, status FROM synced_pref"
#define CORVANTA_SYNCED_PREF_ORDER " ORDER BY namespace, key"

constexpr std::string_view kListAllSql = CORVANTA_SYNCED_PREF_SELECT CORVANTA_SYNCED_PREF_ORDER;
constexpr std::string_view kListNamespaceSql =
    CORVANTA_SYNCED_PREF_SELECT " WHERE namespace = ?" CORVANTA_SYNCED_PREF_ORDER;
constexpr std::string_view kListStatusSql =
    CORVANTA_SYNCED_PREF_SELECT " WHERE status = ?" CORVANTA_SYNCED_PREF_ORDER;
constexpr std::string_view kListBothSql =
    CORVANTA_SYNCED_PREF_SELECT " WHERE namespace = ? AND status = ?" CORVANTA_SYNCED_PREF_ORDER;

#undef CORVANTA_SYNCED_PREF_SELECT
#undef CORVANTA_SYNCED_PREF_ORDER

// Four of the five columns are strings, so swapping two of them here or in the SELECT would still
// compile and silently mix up the fields.
DatabaseResult<SyncedPref> pref_from_row(const db::Row& r) {
    auto cols = r.columns<std::string, std::string, std::string, double, std::string>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [ns, key, value, updated_at, status] = *cols;
    return SyncedPref{std::move(ns), std::move(key), std::move(value), updated_at,
                      std::move(status)};
}

DatabaseResult<std::vector<SyncedPref>> list_on(sqlite::Connection& conn,
                                                const SyncedPrefFilter& filter) {
    // Must come first: with both fields set, either single-field branch below would match and
    // ignore the other condition.
    if (filter.namespace_ && filter.status) {
        return db::query_list(conn, kListBothSql, pref_from_row, *filter.namespace_,
                              *filter.status);
    }
    if (filter.namespace_) {
        return db::query_list(conn, kListNamespaceSql, pref_from_row, *filter.namespace_);
    }
    if (filter.status) {
        return db::query_list(conn, kListStatusSql, pref_from_row, *filter.status);
    }
    return db::query_list(conn, kListAllSql, pref_from_row);
}

DatabaseResult<std::vector<SyncedPref>> list_in(const Database& database,
                                                const SyncedPrefFilter& filter) {
    return database.with_read_conn([&](sqlite::Connection& conn) { return list_on(conn, filter); });
}

// Trimming serves only the blank check. The stored text is not trimmed, so " a " and "a" are two
// different namespaces.
DatabaseResult<> validate(const SyncedPref& pref) {
    if (corvanta_base::text::trim_unicode_whitespace(pref.namespace_).empty() ||
        corvanta_base::text::trim_unicode_whitespace(pref.key).empty()) {
        return std::unexpected(
            DatabaseError::invalid_data("synced preference namespace and key must not be blank"));
    }
    if (pref.status != "active" && pref.status != "deleted") {
        return std::unexpected(
            DatabaseError::invalid_data("synced preference status must be active or deleted"));
    }
    // Parsed only to prove that it is JSON. The original text is what gets stored, so " [ ] "
    // keeps its spaces.
    if (auto parsed = corvanta_base::json::parse(pref.value); !parsed) {
        return std::unexpected(DatabaseError::invalid_data(
            "synced preference value must be JSON: " + parsed.error().message));
    }
    return {};
}

}  // namespace

// The loader captures its own shared pointer, so it stays valid independently of database_. The
// parameter is copied and not moved, because the lambda still needs it afterwards.
SyncedPrefRepository::SyncedPrefRepository(std::shared_ptr<Database> database)
    : database_(database),
      table_([database](const SyncedPrefFilter& filter) { return list_in(*database, filter); }) {}

DatabaseResult<std::vector<SyncedPref>> SyncedPrefRepository::list(
    const SyncedPrefFilter& filter) const {
    return list_in(*database_, filter);
}

DatabaseResult<> SyncedPrefRepository::upsert(const SyncedPref& pref) const {
    if (auto valid = validate(pref); !valid) {
        return valid;
    }
    {
        // Held only inside this block: the refresh below reads the table again and calls
        // observers, which must not happen while the write connection is taken.
        auto held = database_->lock_conn();
        auto written = held->execute(kUpsertSql, pref.namespace_, pref.key, pref.value,
                                     pref.updated_at, pref.status);
        if (!written) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(written.error())));
        }
    }
    return table_.refresh();
}

// Goes through upsert, so blank names are refused and observers notified in the same way. The
// value is the JSON literal null, as an empty string would fail validation. No existing row is
// required.
DatabaseResult<> SyncedPrefRepository::soft_delete(std::string_view namespace_,
                                                   std::string_view key, double updated_at) const {
    return upsert(
        SyncedPref{std::string(namespace_), std::string(key), "null", updated_at, "deleted"});
}

DatabaseResult<db::Subscription> SyncedPrefRepository::observe(
    SyncedPrefFilter filter, std::shared_ptr<SyncedPrefObserver> observer) const {
    return table_.observe(std::move(filter), std::move(observer));
}

db::BatchGuard SyncedPrefRepository::begin_batch() const {
    return table_.begin_batch();
}

DatabaseResult<> SyncedPrefRepository::refresh() const {
    return table_.refresh();
}

}  // namespace corvanta_core::store
