/*
 * Gives the extension its per-connection view of the replication state: table shapes with their
 * ready-made SQL, site ids and their ordinals, the version of the current transaction, and clock
 * rows. Sites and table shapes are answered from memory where possible and read from the database
 * otherwise. What the open transaction writes to the bookkeeping tables is noted in the tx_
 * members, so that it is checked again or dropped rather than relied on. end_transaction has to
 * close each transaction, as it settles the version and clears those notes.
 */
#include "connection.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>

namespace crsqlite {

namespace {

// query_meta_exists expects a count of exactly 3, so a database with only some of the tables
// counts as having none.
const std::string kSitesExist =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('__crsql_sites', "
    "'__crsql_tables', '__crsql_db_version')";

// IS also matches a NULL key, which = would not. Keys a and b with first_param 1 give "a" IS ?1
// AND "b" IS ?2. At least one key column is needed, or the condition is empty.
std::string pk_where(const TableInfo& t, int first_param) {
    std::string out;
    for (std::size_t k = 0; k < t.pk_cols.size(); ++k) {
        if (k > 0) {
            out += " AND ";
        }
        out +=
            quote_ident(t.pk_cols[k]) + " IS ?" + std::to_string(first_param + static_cast<int>(k));
    }
    return out;
}

std::string pk_list(const TableInfo& t) {
    std::string out;
    for (std::size_t k = 0; k < t.pk_cols.size(); ++k) {
        if (k > 0) {
            out += ", ";
        }
        out += quote_ident(t.pk_cols[k]);
    }
    return out;
}

std::string params(int first, int count) {
    std::string out;
    for (int k = 0; k < count; ++k) {
        if (k > 0) {
            out += ", ";
        }
        out += '?';  // not "?" + std::string: GCC 12 reports a false overflow at -O2
        out += std::to_string(first + k);
    }
    return out;
}

// The texts are fixed per table shape, so they also serve as stable keys into StmtPool. In the row
// and column statements, parameters 1 to npk are the key values in pk_cols order.
void build_sql(TableInfo& t) {
    const std::string tq = quote_ident(t.name);
    const std::string cq = quote_ident(t.clock_table());
    const int npk = static_cast<int>(t.pk_cols.size());
    t.sql_clock_get = "SELECT cl, entries FROM " + cq + " WHERE pk = ?1";
    // Yields no row when the table has no local change, which db_version treats as nothing to add.
    t.sql_clock_max_local =
        "SELECT local_dv FROM " + cq + " WHERE local_dv IS NOT NULL ORDER BY local_dv DESC LIMIT 1";
    t.sql_clock_put = "INSERT INTO " + cq +
                      " (pk, cl, local_dv, max_dv, entries) VALUES (?1, ?2, ?3, ?4, ?5) ON "
                      "CONFLICT (pk) DO UPDATE SET cl = excluded.cl, local_dv = "
                      "excluded.local_dv, max_dv = excluded.max_dv, entries = excluded.entries";
    // For a table with key columns only, the query selects the constant 1, so it still shows
    // whether the row exists.
    std::string all = t.cols.empty() ? std::string("1") : std::string();
    for (std::size_t k = 0; k < t.cols.size(); ++k) {
        if (k > 0) {
            all += ", ";
        }
        all += quote_ident(t.cols[k]);
    }
    t.sql_row_get = "SELECT " + all + " FROM " + tq + " WHERE " + pk_where(t, 1);
    // An existing row is left as it is; a conflict on another unique column is passed over
    // silently too.
    t.sql_row_insert_pk = "INSERT INTO " + tq + " (" + pk_list(t) + ") VALUES (" + params(1, npk) +
                          ") ON CONFLICT DO NOTHING";
    t.sql_row_delete = "DELETE FROM " + tq + " WHERE " + pk_where(t, 1);
    t.sql_col_get.clear();
    t.sql_col_put.clear();
    for (const auto& c : t.cols) {
        const std::string q = quote_ident(c);
        t.sql_col_get.push_back("SELECT " + q + " FROM " + tq + " WHERE " + pk_where(t, 1));
        // The value is parameter npk + 1. For key id and column name it reads INSERT INTO "t"
        // ("id", "name") VALUES (?1, ?2) ON CONFLICT ("id") DO UPDATE SET "name" =
        // excluded."name", which creates the row or changes that one column only.
        t.sql_col_put.push_back("INSERT INTO " + tq + " (" + pk_list(t) + ", " + q + ") VALUES (" +
                                params(1, npk + 1) + ") ON CONFLICT (" + pk_list(t) +
                                ") DO UPDATE SET " + q + " = excluded." + q);
    }
}

std::string column_text(sqlite3_stmt* st, int col) {
    const auto* p = sqlite3_column_text(st, col);
    return std::string(p != nullptr ? reinterpret_cast<const char*>(p) : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
}

constexpr unsigned bit(int type) {
    return 1u << static_cast<unsigned>(type);
}

bool contains_nocase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (sqlite3_strnicmp(text.data() + i, part.data(), static_cast<int>(part.size())) == 0) {
            return true;
        }
    }
    return false;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           (a.empty() || sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0);
}

// Works out which storage classes a key column gives back unchanged. A class is left out when the
// column would convert or refuse it: an INT column turns '12' into 12, so TEXT is missing there.
// NULL is in none of the sets.
KeyRule key_rule(std::string_view declared, bool strict, bool rowid) {
    constexpr unsigned kAll =
        bit(SQLITE_INTEGER) | bit(SQLITE_FLOAT) | bit(SQLITE_TEXT) | bit(SQLITE_BLOB);
    // A rowid alias takes integers only, in a STRICT table or not, so it is decided first.
    if (rowid) {
        return {bit(SQLITE_INTEGER), false};
    }
    if (strict) {
        if (equals_nocase(declared, "INT") || equals_nocase(declared, "INTEGER")) {
            return {bit(SQLITE_INTEGER), false};
        }
        if (equals_nocase(declared, "REAL")) {
            return {bit(SQLITE_FLOAT), false};
        }
        if (equals_nocase(declared, "TEXT")) {
            return {bit(SQLITE_TEXT), false};
        }
        if (equals_nocase(declared, "BLOB")) {
            return {bit(SQLITE_BLOB), false};
        }
        return {kAll, false};  // ANY
    }
    // SQLite's affinity rules, in their order.
    if (contains_nocase(declared, "INT")) {
        // INT is tested first, so FLOATING POINT lands here through the INT in POINT.
        return {bit(SQLITE_INTEGER) | bit(SQLITE_FLOAT) | bit(SQLITE_BLOB), true};
    }
    if (contains_nocase(declared, "CHAR") || contains_nocase(declared, "CLOB") ||
        contains_nocase(declared, "TEXT")) {
        // TEXT affinity stores numbers as text, so only TEXT and BLOB come back as they went in.
        return {bit(SQLITE_TEXT) | bit(SQLITE_BLOB), false};
    }
    if (declared.empty() || contains_nocase(declared, "BLOB")) {
        return {kAll, false};
    }
    if (contains_nocase(declared, "REAL") || contains_nocase(declared, "FLOA") ||
        contains_nocase(declared, "DOUB")) {
        return {bit(SQLITE_FLOAT) | bit(SQLITE_BLOB), false};
    }
    return {bit(SQLITE_INTEGER) | bit(SQLITE_FLOAT) | bit(SQLITE_BLOB), true};  // NUMERIC
}

// (has a rowid, is STRICT); a SQLite without pragma table_list gives (true, false).
std::pair<bool, bool> table_kind(Connection& c, std::string_view name) {
    auto st = c.stmts().acquire(
        "SELECT wr, strict FROM pragma_table_list WHERE schema = 'main' AND name = ?1");
    if (!st) {
        return {true, false};
    }
    sqlite3_bind_text64(st->get(), 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    auto r = step(c.db(), st->get());
    if (!r || !*r) {
        return {true, false};
    }
    return {sqlite3_column_int(st->get(), 0) == 0, sqlite3_column_int(st->get(), 1) != 0};
}

}  // namespace

bool KeyRule::keeps(const Value& v) const {
    if ((classes & bit(v.type)) == 0) {
        return false;
    }
    if (v.type == SQLITE_FLOAT && whole_reals_become_integers) {
        // SQLite stores a whole REAL strictly inside the int64 range as an INTEGER.
        const bool whole =
            v.d == std::floor(v.d) && v.d > -9223372036854775808.0 && v.d < 9223372036854775808.0;
        return !whole;
    }
    return true;
}

Result<std::shared_ptr<const TableInfo>> read_table_info(Connection& c, std::string_view name) {
    auto info = std::make_shared<TableInfo>();
    info->name = std::string(name);
    // hidden = 0 leaves out generated columns, which SQLite does not let a statement write.
    auto st = c.stmts().acquire(
        "SELECT name, pk, type FROM pragma_table_xinfo(?1) WHERE hidden = 0 ORDER BY cid");
    if (!st) {
        return std::unexpected(st.error());
    }
    sqlite3_bind_text64(st->get(), 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    struct KeyCol {
        int pos;
        std::string name;
        std::string type;
    };
    std::vector<KeyCol> pks;
    for (;;) {
        auto r = step(c.db(), st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (!*r) {
            break;
        }
        std::string col = column_text(st->get(), 0);
        const int pk = sqlite3_column_int(st->get(), 1);
        if (pk > 0) {
            pks.push_back({pk, std::move(col), column_text(st->get(), 2)});
        } else {
            info->col_pos.emplace(col, info->cols.size());
            info->cols.push_back(std::move(col));
        }
    }
    if (pks.empty() && info->cols.empty()) {
        return std::unexpected(invalid("no such table: " + std::string(name)));
    }
    // Rows arrive in declaration order, but pk counts positions within the key. With columns a, b
    // and PRIMARY KEY (b, a), a has pk 2 and b has pk 1; sorting gives b, a, the order the key
    // parameters follow.
    std::sort(pks.begin(), pks.end(), [](const auto& a, const auto& b) { return a.pos < b.pos; });
    const auto [has_rowid, strict] = table_kind(c, name);
    // Only a single key column declared exactly INTEGER in a rowid table is an alias of the rowid;
    // INT is not.
    const bool rowid_key = has_rowid && pks.size() == 1 && equals_nocase(pks[0].type, "INTEGER");
    for (auto& k : pks) {
        info->pk_rules.push_back(key_rule(k.type, strict, rowid_key));
        info->pk_cols.push_back(std::move(k.name));
    }
    build_sql(*info);
    return std::shared_ptr<const TableInfo>(std::move(info));
}

// The ready flag does not count in the transaction that wrote the tables, since ROLLBACK TO a
// savepoint can remove them again.
Result<bool> Connection::meta_exists() {
    if (meta_ready_ && !tx_meta_) {
        return true;
    }
    return query_meta_exists();
}

Result<bool> Connection::query_meta_exists() {
    auto st = stmts_.acquire(kSitesExist);
    if (!st) {
        return std::unexpected(st.error());
    }
    auto r = step(db_, st->get());
    if (!r) {
        return std::unexpected(r.error());
    }
    return *r && sqlite3_column_int(st->get(), 0) == 3;
}

Status Connection::ensure_meta() {
    if (meta_ready_ && !tx_meta_) {
        return {};
    }
    // Cleared until the end, so an early error return makes the next call start over.
    meta_ready_ = false;
    auto exists = query_meta_exists();
    if (!exists) {
        return std::unexpected(exists.error());
    }
    if (!*exists) {
        // Set before the statements run, so a failure halfway is still noted as a change of this
        // transaction.
        tx_meta_ = true;
        auto r = exec(db_,
                      "CREATE TABLE IF NOT EXISTS \"__crsql_sites\" (ordinal INTEGER PRIMARY KEY, "
                      "site_id BLOB NOT NULL UNIQUE);"
                      "CREATE TABLE IF NOT EXISTS \"__crsql_tables\" (tbl TEXT NOT NULL PRIMARY "
                      "KEY) WITHOUT ROWID;"
                      "CREATE TABLE IF NOT EXISTS \"__crsql_db_version\" (id INTEGER PRIMARY KEY "
                      "CHECK (id = 0), version INTEGER NOT NULL);");
        if (!r) {
            return r;
        }
    }
    if (auto r = load_sites(); !r) {
        return r;
    }
    // Ordinal 0 is the local site. If it is missing, the database has no identity yet and gets a
    // random one.
    if (sites_.empty() || sites_[0].empty()) {
        unsigned char bytes[kSiteIdBytes];
        if (RAND_bytes(bytes, static_cast<int>(kSiteIdBytes)) != 1) {
            return std::unexpected(internal("no random bytes for the site id"));
        }
        auto st = stmts_.acquire("INSERT INTO \"__crsql_sites\" (ordinal, site_id) VALUES (0, ?1)");
        if (!st) {
            return std::unexpected(st.error());
        }
        sqlite3_bind_blob(st->get(), 1, bytes, static_cast<int>(kSiteIdBytes), SQLITE_TRANSIENT);
        tx_meta_ = true;
        // The application may read last_insert_rowid after its own insert, so the value is put
        // back after this one, on failure too.
        const auto rowid = sqlite3_last_insert_rowid(db_);
        auto r = run(db_, st->get());
        sqlite3_set_last_insert_rowid(db_, rowid);
        if (!r) {
            return r;
        }
        if (auto l = load_sites(); !l) {
            return l;
        }
    }
    meta_ready_ = true;
    return {};
}

Status Connection::load_sites() {
    sites_.clear();
    site_ords_.clear();
    auto st = stmts_.acquire("SELECT ordinal, site_id FROM \"__crsql_sites\"");
    if (!st) {
        return std::unexpected(st.error());
    }
    for (;;) {
        auto r = step(db_, st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (!*r) {
            break;
        }
        const auto ord = sqlite3_column_int64(st->get(), 0);
        const void* p = sqlite3_column_blob(st->get(), 1);
        const int n = sqlite3_column_bytes(st->get(), 1);
        // The ordinal sets the vector's size, so a bad value is refused before it can cause a huge
        // allocation.
        if (ord < 0 || ord > 1'000'000) {
            return std::unexpected(internal("corrupt site table"));
        }
        std::string bytes(p != nullptr ? static_cast<const char*>(p) : "",
                          static_cast<std::size_t>(n));
        // Ordinals may have gaps: 0 and 3 give a size of 4 with two empty strings, and an empty
        // entry means unknown.
        if (static_cast<std::size_t>(ord) >= sites_.size()) {
            sites_.resize(static_cast<std::size_t>(ord) + 1);
        }
        sites_[static_cast<std::size_t>(ord)] = bytes;
        site_ords_[bytes] = ord;
    }
    return {};
}

Result<std::string> Connection::local_site_id() {
    if (auto r = ensure_meta(); !r) {
        return std::unexpected(r.error());
    }
    return sites_[0];
}

Result<std::string> Connection::site_bytes(std::int64_t ordinal) {
    // Ordinal -1 and the empty id stand for each other here and in site_ordinal, without touching
    // the tables.
    if (ordinal == -1) {
        return std::string();
    }
    if (auto r = ensure_meta(); !r) {
        return std::unexpected(r.error());
    }
    auto cached = [&] {
        return ordinal >= 0 && static_cast<std::size_t>(ordinal) < sites_.size() &&
               !sites_[static_cast<std::size_t>(ordinal)].empty();
    };
    // Another connection may have added the site after the cache was filled, so one reload comes
    // before the error.
    if (!cached()) {
        if (auto r = load_sites(); !r) {
            return std::unexpected(r.error());
        }
        if (!cached()) {
            return std::unexpected(internal("clock entry names an unknown site"));
        }
    }
    return sites_[static_cast<std::size_t>(ordinal)];
}

Result<std::int64_t> Connection::site_ordinal(const std::string& site_id) {
    if (site_id.empty()) {
        return -1;
    }
    if (auto r = ensure_meta(); !r) {
        return std::unexpected(r.error());
    }
    if (auto it = site_ords_.find(site_id); it != site_ords_.end()) {
        return it->second;
    }
    // The reload catches ids added by another connection, and makes sites_.size() below the next
    // free ordinal: with 0, 1 and 3 stored it is 4.
    if (auto r = load_sites(); !r) {
        return std::unexpected(r.error());
    }
    if (auto it = site_ords_.find(site_id); it != site_ords_.end()) {
        return it->second;
    }
    const auto ord = static_cast<std::int64_t>(sites_.size());
    auto st = stmts_.acquire("INSERT INTO \"__crsql_sites\" (ordinal, site_id) VALUES (?1, ?2)");
    if (!st) {
        return std::unexpected(st.error());
    }
    sqlite3_bind_int64(st->get(), 1, ord);
    sqlite3_bind_blob64(st->get(), 2, site_id.data(), site_id.size(), SQLITE_TRANSIENT);
    tx_sites_.insert(ord);
    const auto rowid = sqlite3_last_insert_rowid(db_);
    auto r = run(db_, st->get());
    sqlite3_set_last_insert_rowid(db_, rowid);
    if (!r) {
        return std::unexpected(r.error());
    }
    if (sites_.size() <= static_cast<std::size_t>(ord)) {
        sites_.resize(static_cast<std::size_t>(ord) + 1);
    }
    sites_[static_cast<std::size_t>(ord)] = site_id;
    site_ords_[site_id] = ord;
    return ord;
}

Result<std::vector<std::string>> Connection::registered_tables() {
    std::vector<std::string> out;
    auto exists = meta_exists();
    if (!exists) {
        return std::unexpected(exists.error());
    }
    if (!*exists) {
        return out;
    }
    auto st = stmts_.acquire("SELECT tbl FROM \"__crsql_tables\" ORDER BY tbl");
    if (!st) {
        return std::unexpected(st.error());
    }
    for (;;) {
        auto r = step(db_, st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (!*r) {
            break;
        }
        const auto* p = sqlite3_column_text(st->get(), 0);
        out.emplace_back(p != nullptr ? reinterpret_cast<const char*>(p) : "",
                         static_cast<std::size_t>(sqlite3_column_bytes(st->get(), 0)));
    }
    return out;
}

// A cached description is returned directly, except for a table registered in this transaction:
// that one is looked up again each time, because a savepoint rollback may have undone the
// registration. The shared pointer keeps a description alive for its holder when the cache
// replaces it.
Result<std::shared_ptr<const TableInfo>> Connection::table(std::string_view name) {
    if (auto it = tables_.find(std::string(name));
        it != tables_.end() && !tx_tables_.contains(it->first)) {
        return it->second;
    }
    auto exists = meta_exists();
    if (!exists) {
        return std::unexpected(exists.error());
    }
    bool registered = false;
    if (*exists) {
        auto st = stmts_.acquire("SELECT 1 FROM \"__crsql_tables\" WHERE tbl = ?1");
        if (!st) {
            return std::unexpected(st.error());
        }
        sqlite3_bind_text64(st->get(), 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        auto r = step(db_, st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        registered = *r;
    }
    if (!registered) {
        tables_.erase(std::string(name));
        return std::unexpected(
            invalid("table '" + std::string(name) + "' is not a replicated table"));
    }
    return reload_table(name);
}

void Connection::note_registration(const std::string& name) {
    tx_tables_.insert(name);
}

Result<std::shared_ptr<const TableInfo>> Connection::reload_table(std::string_view name) {
    auto info = read_table_info(*this, name);
    if (!info) {
        return info;
    }
    tables_[std::string(name)] = *info;
    return info;
}

// The result is the larger of the stored floor and the newest local_dv of the registered tables:
// floor 7 with tables at 5 and 9 gives 9. With no registered table it is 0.
Result<std::int64_t> Connection::db_version() {
    auto tables = registered_tables();
    if (!tables) {
        return std::unexpected(tables.error());
    }
    std::int64_t best = 0;
    if (!tables->empty()) {
        auto st = stmts_.acquire("SELECT version FROM \"__crsql_db_version\" WHERE id = 0");
        if (!st) {
            return std::unexpected(st.error());
        }
        auto r = step(db_, st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (*r) {
            best = sqlite3_column_int64(st->get(), 0);
        }
    }
    for (const auto& t : *tables) {
        auto info = table(t);
        if (!info) {
            return std::unexpected(info.error());
        }
        auto st = stmts_.acquire((*info)->sql_clock_max_local);
        if (!st) {
            return std::unexpected(st.error());
        }
        auto r = step(db_, st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (*r) {
            best = std::max<std::int64_t>(best, sqlite3_column_int64(st->get(), 0));
        }
    }
    return best;
}

// The first call in a transaction fixes the version and later calls return the same one; after
// version 41 it is 42 for the whole transaction.
Result<std::int64_t> Connection::pending_version() {
    if (!pending_) {
        // The file's data version moves by one with each commit of this connection, and on
        // any commit of another. When it moved exactly by our last commit, that commit's
        // version is still the newest and the clock tables need not be asked.
        unsigned int now = 0;
        const bool known =
            sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &now) == SQLITE_OK;
        std::int64_t v = 0;
        if (known && version_cache_ && version_cache_->first == now) {
            v = version_cache_->second;
        } else {
            auto r = db_version();
            if (!r) {
                return std::unexpected(r.error());
            }
            v = *r;
        }
        version_cache_.reset();
        pending_ = v + 1;
        pending_data_version_ = known ? std::optional<unsigned int>(now) : std::nullopt;
        seq_ = 0;
    }
    return *pending_;
}

// The order matters: the cache is built from the pending values before they are reset, and the tx_
// notes are cleared last because forget_transaction_entries reads them. If data version 10 was
// seen with pending version 42, the cache holds (11, 42): a next transaction that sees 11 gets 43,
// and one that sees 12 asks the clock tables.
void Connection::end_transaction(bool rolled_back) {
    version_cache_.reset();
    if (!rolled_back && pending_ && pending_data_version_) {
        version_cache_.emplace(*pending_data_version_ + 1, *pending_);
    }
    pending_.reset();
    pending_data_version_.reset();
    seq_ = 0;
    if (rolled_back) {
        forget_caches();
    } else {
        // A commit does not prove that each noted write survived, since ROLLBACK TO a savepoint
        // may have undone it; the entries are dropped and read again when needed.
        forget_transaction_entries();
    }
    tx_meta_ = false;
    tx_sites_.clear();
    tx_tables_.clear();
}

void Connection::forget_caches() {
    meta_ready_ = false;
    sites_.clear();
    site_ords_.clear();
    tables_.clear();
}

void Connection::forget_transaction_entries() {
    // If the bookkeeping tables or the local site id were written in this transaction, nothing
    // cached can be kept.
    if (tx_meta_) {
        forget_caches();
        return;
    }
    for (const std::int64_t ord : tx_sites_) {
        if (ord < 0 || static_cast<std::size_t>(ord) >= sites_.size()) {
            continue;
        }
        std::string& bytes = sites_[static_cast<std::size_t>(ord)];
        if (auto it = site_ords_.find(bytes); it != site_ords_.end() && it->second == ord) {
            site_ords_.erase(it);
        }
        // The slot stays, as removing it would shift later ordinals; being empty, it makes
        // site_bytes reload.
        bytes.clear();
    }
    for (const auto& name : tx_tables_) {
        tables_.erase(name);
    }
}

// Raises the stored floor and never lowers it: 5 after 9 leaves 9. db_version starts from it, so
// versions do not fall back even when no clock row carries the highest one any more.
Status Connection::keep_version_floor(std::int64_t dv) {
    auto st = stmts_.acquire(
        "INSERT INTO \"__crsql_db_version\" (id, version) VALUES (0, ?1) ON "
        "CONFLICT (id) DO UPDATE SET version = max(version, excluded.version)");
    if (!st) {
        return std::unexpected(st.error());
    }
    sqlite3_bind_int64(st->get(), 1, dv);
    return run(db_, st->get());
}

Status Connection::load_clock(const TableInfo& t, const std::string& pk, ClockRow& row) {
    auto st = stmts_.acquire(t.sql_clock_get);
    if (!st) {
        return std::unexpected(st.error());
    }
    sqlite3_bind_blob64(st->get(), 1, pk.data(), pk.size(), SQLITE_STATIC);
    auto r = step(db_, st->get());
    if (!r) {
        return std::unexpected(r.error());
    }
    if (!*r) {
        // A missing clock row is not an error: the caller gets a default row, replacing whatever
        // it held.
        row = ClockRow{};
        return {};
    }
    row.exists = true;
    row.cl = sqlite3_column_int64(st->get(), 0);
    const void* p = sqlite3_column_blob(st->get(), 1);
    const int n = sqlite3_column_bytes(st->get(), 1);
    return decode_entries(std::string_view(p != nullptr ? static_cast<const char*>(p) : "",
                                           static_cast<std::size_t>(n)),
                          row);
}

Status Connection::save_clock(const TableInfo& t, const std::string& pk, const ClockRow& row) {
    auto st = stmts_.acquire(t.sql_clock_put);
    if (!st) {
        return std::unexpected(st.error());
    }
    // Must live until run has finished, since it is bound without a copy.
    const std::string blob = encode_entries(row);
    sqlite3_bind_blob64(st->get(), 1, pk.data(), pk.size(), SQLITE_STATIC);
    sqlite3_bind_int64(st->get(), 2, row.cl);
    // Site 0 is the local one. Without a local entry the column is NULL, so sql_clock_max_local
    // passes over this row.
    if (auto local = row.max_dv_of_site(0)) {
        sqlite3_bind_int64(st->get(), 3, *local);
    } else {
        sqlite3_bind_null(st->get(), 3);
    }
    sqlite3_bind_int64(st->get(), 4, row.max_dv());
    sqlite3_bind_blob64(st->get(), 5, blob.data(), blob.size(), SQLITE_STATIC);
    return run(db_, st->get());
}

}  // namespace crsqlite
