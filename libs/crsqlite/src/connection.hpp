// Per-connection state of the extension: the schema knowledge of the replicated tables, the site
// ids, the version of the transaction in progress and the clock rows.
#pragma once

#include "codec.hpp"
#include "common.hpp"

#include <memory>
#include <optional>
#include <unordered_set>

namespace crsqlite {

inline constexpr std::string_view kClockSuffix = "__crsql_clock";
inline constexpr std::string_view kMarkerCid = "-1";
inline constexpr std::size_t kSiteIdBytes = 16;

// The storage classes a key column keeps as they are, from its declared type (SQLite's type
// affinity, or the type of a STRICT table). A key value of another class would be converted on
// the way in, so that the row and its clock would name different keys, or refused by SQLite.
//   INTEGER PRIMARY KEY (the rowid)      INTEGER
//   TEXT affinity                        TEXT, BLOB
//   INTEGER or NUMERIC affinity          INTEGER, BLOB, and REAL when not a whole number
//                                        (TEXT that reads as a number would become one: TEXT
//                                        is not taken at all)
//   REAL affinity                        REAL, BLOB
//   BLOB affinity (no type)              every class
//   STRICT INT/INTEGER, REAL, TEXT, BLOB that class alone; STRICT ANY every class
// NULL is never a key value.
struct KeyRule {
    unsigned classes = 0;  // bit (1 << SQLITE_INTEGER, ...) per class kept
    bool whole_reals_become_integers = false;

    [[nodiscard]] bool keeps(const Value& v) const;
};

// What the extension knows of one replicated table, read from the schema.
struct TableInfo {
    std::string name;                  // as in the schema
    std::vector<std::string> pk_cols;  // primary-key columns in key order
    std::vector<KeyRule> pk_rules;     // per key column
    std::vector<std::string> cols;     // the other columns in table order
    std::unordered_map<std::string, std::size_t> col_pos;

    // Statement texts, built once from the schema names.
    std::string sql_clock_get;             // pk -> cl, entries
    std::string sql_clock_max_local;       // -> the highest local_dv
    std::string sql_clock_put;             // pk, cl, local_dv, max_dv, entries
    std::string sql_row_get;               // pk -> every non-key column
    std::string sql_row_insert_pk;         // pk (insert a bare row when missing)
    std::string sql_row_delete;            // pk
    std::vector<std::string> sql_col_get;  // per column: pk -> value
    std::vector<std::string> sql_col_put;  // per column: pk..., value (upsert)

    [[nodiscard]] std::string clock_table() const { return name + std::string(kClockSuffix); }
};

class Connection {
  public:
    explicit Connection(sqlite3* db) : db_(db), stmts_(db) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] sqlite3* db() const { return db_; }
    [[nodiscard]] StmtPool& stmts() { return stmts_; }

    // Sites. ensure_meta creates the extension's own tables and this database's site id when
    // missing; the site table maps a local ordinal to the 16-byte id (ordinal 0 = this database).
    // site_ordinal registers a site it does not know yet.
    [[nodiscard]] Status ensure_meta();
    [[nodiscard]] Result<std::string> local_site_id();
    [[nodiscard]] Result<std::string> site_bytes(std::int64_t ordinal);
    [[nodiscard]] Result<std::int64_t> site_ordinal(const std::string& site_id);

    // Registered tables.
    [[nodiscard]] Result<bool> meta_exists();
    [[nodiscard]] Result<std::vector<std::string>> registered_tables();
    [[nodiscard]] Result<std::shared_ptr<const TableInfo>> table(std::string_view name);
    [[nodiscard]] Result<std::shared_ptr<const TableInfo>> reload_table(std::string_view name);
    void forget_tables() { tables_.clear(); }
    // Records that this transaction inserted the table's registration.
    void note_registration(const std::string& name);

    // Versions. db_version is the highest version this database committed (0 when none): the
    // highest db_version among this site's clock entries, or the stored floor when higher. A
    // merge that replaces entries of this site first raises the floor to their version
    // (keep_version_floor), so a version is never handed out twice. pending_version is the
    // version of the transaction in progress, taken on its first captured write and released
    // by the commit or rollback hook; everything it depends on is written in the transaction,
    // so a rollback consumes nothing.
    [[nodiscard]] Result<std::int64_t> db_version();
    [[nodiscard]] Result<std::int64_t> pending_version();
    [[nodiscard]] std::int64_t next_seq() { return seq_++; }
    [[nodiscard]] Status keep_version_floor(std::int64_t dv);
    // Called by the commit and rollback hooks. A rollback may have undone rows the caches hold
    // (new sites, registrations), so they are read again.
    void end_transaction(bool rolled_back);
    // Drops every cached site and table; they are read again on use.
    void forget_caches();
    // Drops the cached entries resting on rows inserted in the transaction in progress; called
    // when a ROLLBACK TO (of a savepoint or of a failed statement) may have undone them.
    void forget_transaction_entries();

    // Clock rows.
    [[nodiscard]] Status load_clock(const TableInfo& t, const std::string& pk, ClockRow& row);
    [[nodiscard]] Status save_clock(const TableInfo& t, const std::string& pk, const ClockRow& row);

    // Non-key columns of tables between crsql_begin_alter and crsql_commit_alter.
    std::unordered_map<std::string, std::vector<std::string>> altering;

    // Merges in progress: capture triggers do nothing while this is above zero.
    int merging = 0;

  private:
    [[nodiscard]] Status load_sites();
    [[nodiscard]] Result<bool> query_meta_exists();

    sqlite3* db_;
    StmtPool stmts_;
    bool meta_ready_ = false;
    std::vector<std::string> sites_;  // by ordinal
    std::unordered_map<std::string, std::int64_t> site_ords_;
    std::unordered_map<std::string, std::shared_ptr<const TableInfo>> tables_;
    // Rows of the extension's own tables that this connection inserted in the transaction in
    // progress. A ROLLBACK TO can undo them, and the rollback hook does not report it:
    //   - other sites are inserted only by writes to crsql_changes, whose virtual table takes
    //     part in the transaction and hears of every ROLLBACK TO (xRollbackTo), which drops
    //     their cache entries (forget_transaction_entries);
    //   - the extension's tables, this site's row and registrations come from SQL functions, so
    //     while the transaction lasts their cache entries are checked against the tables before
    //     each use.
    // When the transaction commits the entries are dropped and read again from the committed
    // tables; a rollback drops every cache.
    bool tx_meta_ = false;                       // the tables themselves, or this site's row
    std::unordered_set<std::int64_t> tx_sites_;  // ordinals of other sites
    std::unordered_set<std::string> tx_tables_;  // registrations
    std::optional<std::int64_t> pending_;
    std::optional<unsigned int> pending_data_version_;
    // (data version after our last commit, the version that commit used)
    std::optional<std::pair<unsigned int, std::int64_t>> version_cache_;
    std::int64_t seq_ = 0;
};

// Reads a table's shape from the schema (no registration check).
[[nodiscard]] Result<std::shared_ptr<const TableInfo>> read_table_info(Connection& c,
                                                                       std::string_view name);

}  // namespace crsqlite
