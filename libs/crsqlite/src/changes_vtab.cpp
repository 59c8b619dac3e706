// crsql_changes: the eponymous virtual table through which changes leave and enter.
//
// Reading yields the clock state of every replicated table: per row, its marker (cid "-1",
// val NULL, col_version = causal length) and one row per column entry of the current causal
// length, with the column's current value. A deleted row is its marker alone, with an even cl.
// Constraints on db_version (>, >=, =), site_id (=) and table (=) are used by xBestIndex: a
// db_version bound with this database's site reads the clock tables through their local_dv
// index; any other bound scans them, decoding only the rows whose max_dv reaches it.
//
// Inserting merges one change. Per row the state is ordered by causal length first; the row
// takes any change with a higher cl (dropping the column entries of the lower one and deleting
// the row when the new cl is even), and ignores any change with a lower one. At equal cl:
//   - a column entry wins over the present one when (col_version, value, site_id, db_version,
//     seq) is greater, values in the total order of compare_values, site ids as bytes;
//   - the marker wins when (col_version, site_id, db_version, seq) is greater. A column change
//     also carries an unknown marker (empty site id, versions 0) for its cl, so the state after
//     any set of changes does not depend on their order: merge is a join.
// Incoming versions, site ids and sequence numbers are stored exactly as they came. While a
// merge runs the capture triggers are idle, so merged writes are never re-captured (the table's
// other triggers do fire).
// Peer input is checked before anything is written, and refused with the extension's own error
// (which names schema tables and columns, never text of the change):
//   - the table must be registered and the column must exist;
//   - the key must be a canonical packed key of the table's key width, without NULL, each value
//     of a storage class its key column keeps unchanged (KeyRule in connection.hpp);
//   - col_version, db_version and seq must be integers from 0, cl from 1, all at most
//     kMaxPeerCounter, so that local increments on top of them never overflow;
//   - a REAL value must be finite, TEXT valid UTF-8, TEXT and BLOB (and the key) at most
//     kMaxValueBytes;
//   - a site id must have 16 bytes (an empty one only on a marker).
// A change under this database's own site id is accepted only when it changes nothing (its own
// changes, coming back in another device's full change set); one that would change something was
// not made here and is refused, so that nobody else can move this database's versions.
// The merge first decides everything from the clock row and the current values (plan_merge),
// then writes. Names used in statements are the schema's, quoted; values are bound.

#include "functions.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace crsqlite {

namespace {

enum Col { kTable, kPk, kCid, kVal, kColVersion, kDbVersion, kSiteId, kCl, kSeq };

constexpr int kDvGt = 1;
constexpr int kDvGe = 2;
constexpr int kDvEq = 4;
constexpr int kSite = 8;
constexpr int kTbl = 16;

struct ChangesVtab {
    sqlite3_vtab base{};
    std::shared_ptr<Connection> conn;
};

struct Row {
    std::size_t table = 0;  // index into the cursor's table list
    std::size_t key = 0;    // index into the cursor's packed keys
    std::string cid;
    std::optional<Value> val;
    Entry e;
    std::string site;
    std::int64_t cl = 0;
};

struct Cursor {
    sqlite3_vtab_cursor base{};
    Connection* conn = nullptr;
    std::vector<std::shared_ptr<const TableInfo>> tables;
    std::size_t table_pos = 0;
    std::optional<StmtPool::Lease> clock;
    std::vector<std::string> keys;  // packed keys of the current clock row batch
    std::vector<Row> rows;
    std::size_t pos = 0;
    std::int64_t rowid = 0;
    bool eof = true;

    // Filters (supersets are fine: SQLite checks every constraint again).
    bool empty = false;
    bool has_dv = false;
    std::int64_t dv_min = 0;
    bool dv_eq = false;
    bool use_local_index = false;
    std::optional<std::int64_t> site;  // ordinal
};

void set_error(sqlite3_vtab* vtab, const Error& e) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", e.message.c_str());
}

int x_connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char** err) {
    try {
        const int rc = sqlite3_declare_vtab(
            db,
            "CREATE TABLE x([table] TEXT, [pk] BLOB, [cid] TEXT, [val], [col_version] INTEGER, "
            "[db_version] INTEGER, [site_id] BLOB, [cl] INTEGER, [seq] INTEGER)");
        if (rc != SQLITE_OK) {
            return rc;
        }
        auto* v = new ChangesVtab();
        v->conn = *static_cast<std::shared_ptr<Connection>*>(aux);
        *out = &v->base;
        return SQLITE_OK;
    } catch (...) {
        *err = sqlite3_mprintf("crsql_changes: cannot connect");
        return SQLITE_NOMEM;
    }
}

int x_disconnect(sqlite3_vtab* vtab) {
    auto* v = reinterpret_cast<ChangesVtab*>(vtab);
    // Called while the connection closes: the cached statements must go before it can.
    v->conn->stmts().finalize_all();
    delete v;
    return SQLITE_OK;
}

int x_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
    int dv = -1, site = -1, tbl = -1;
    int dv_bit = 0;
    for (int k = 0; k < info->nConstraint; ++k) {
        const auto& c = info->aConstraint[k];
        if (c.usable == 0) {
            continue;
        }
        if (c.iColumn == kDbVersion && dv < 0) {
            if (c.op == SQLITE_INDEX_CONSTRAINT_GT) {
                dv_bit = kDvGt;
            } else if (c.op == SQLITE_INDEX_CONSTRAINT_GE) {
                dv_bit = kDvGe;
            } else if (c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
                dv_bit = kDvEq;
            } else {
                continue;
            }
            dv = k;
        } else if (c.iColumn == kSiteId && c.op == SQLITE_INDEX_CONSTRAINT_EQ && site < 0) {
            site = k;
        } else if (c.iColumn == kTable && c.op == SQLITE_INDEX_CONSTRAINT_EQ && tbl < 0) {
            tbl = k;
        }
    }
    int argv = 1;
    int num = 0;
    if (dv >= 0) {
        info->aConstraintUsage[dv].argvIndex = argv++;
        num |= dv_bit;
    }
    if (site >= 0) {
        info->aConstraintUsage[site].argvIndex = argv++;
        num |= kSite;
    }
    if (tbl >= 0) {
        info->aConstraintUsage[tbl].argvIndex = argv++;
        num |= kTbl;
    }
    info->idxNum = num;
    double cost = dv >= 0 ? 100.0 : 1'000'000.0;
    if (site >= 0) {
        cost /= 2;
    }
    if (tbl >= 0) {
        cost /= 10;
    }
    info->estimatedCost = cost;
    info->estimatedRows = static_cast<sqlite3_int64>(cost);
    info->idxStr = const_cast<char*>(dv >= 0 ? "clock db_version bound" : "clock full scan");
    info->needToFreeIdxStr = 0;
    return SQLITE_OK;
}

int x_open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    try {
        auto* cur = new Cursor();
        cur->conn = reinterpret_cast<ChangesVtab*>(vtab)->conn.get();
        *out = &cur->base;
        return SQLITE_OK;
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int x_close(sqlite3_vtab_cursor* cur) {
    delete reinterpret_cast<Cursor*>(cur);
    return SQLITE_OK;
}

std::string blob_of(sqlite3_stmt* st, int col) {
    const void* p = sqlite3_column_blob(st, col);
    return std::string(p != nullptr ? static_cast<const char*>(p) : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
}

bool keep(const Cursor& cur, const Entry& e) {
    if (cur.has_dv && (e.dv < cur.dv_min || (cur.dv_eq && e.dv != cur.dv_min))) {
        return false;
    }
    if (cur.site && e.site != *cur.site) {
        return false;
    }
    return true;
}

// Expands one clock row into output rows.
Status expand(Cursor& cur, const TableInfo& t, std::string pk, ClockRow& row) {
    Connection& c = *cur.conn;
    cur.keys.clear();
    cur.keys.push_back(std::move(pk));
    cur.rows.clear();
    cur.pos = 0;
    auto add = [&](const std::string& cid, const Entry& e) -> Status {
        auto site = c.site_bytes(e.site);
        if (!site) {
            return std::unexpected(site.error());
        }
        Row r;
        r.table = cur.table_pos;
        r.key = 0;
        r.cid = cid;
        r.e = e;
        r.site = std::move(*site);
        r.cl = row.cl;
        cur.rows.push_back(std::move(r));
        return {};
    };
    if (keep(cur, row.marker)) {
        if (auto r = add(std::string(kMarkerCid), row.marker); !r) {
            return r;
        }
    }
    const std::size_t first_col = cur.rows.size();
    for (const auto& [cid, e] : row.cols) {
        if (!t.col_pos.contains(cid) || !keep(cur, e)) {
            continue;
        }
        if (auto r = add(cid, e); !r) {
            return r;
        }
    }
    if (cur.rows.size() == first_col) {
        return {};
    }
    // The current values of the row, read once for all its column entries.
    auto st = c.stmts().acquire(t.sql_row_get);
    if (!st) {
        return std::unexpected(st.error());
    }
    auto keyvals = unpack_pk(cur.keys[0], t.pk_cols.size());
    if (!keyvals) {
        return std::unexpected(keyvals.error());
    }
    for (std::size_t k = 0; k < keyvals->size(); ++k) {
        (*keyvals)[k].bind(st->get(), static_cast<int>(k) + 1);
    }
    auto found = step(c.db(), st->get());
    if (!found) {
        return std::unexpected(found.error());
    }
    for (std::size_t k = first_col; k < cur.rows.size(); ++k) {
        Row& r = cur.rows[k];
        if (*found) {
            r.val = Value::from_column(st->get(), static_cast<int>(t.col_pos.at(r.cid)));
        } else {
            r.val = Value{};
        }
    }
    return {};
}

Status open_table(Cursor& cur) {
    const TableInfo& t = *cur.tables[cur.table_pos];
    const std::string cq = quote_ident(t.clock_table());
    std::string sql = "SELECT pk, cl, entries FROM " + cq;
    if (cur.has_dv) {
        sql += cur.use_local_index ? " WHERE local_dv >= ?1" : " WHERE max_dv >= ?1";
    }
    auto st = cur.conn->stmts().acquire(sql);
    if (!st) {
        return std::unexpected(st.error());
    }
    if (cur.has_dv) {
        sqlite3_bind_int64(st->get(), 1, cur.dv_min);
    }
    cur.clock.emplace(std::move(*st));
    return {};
}

// Moves to the next output row at or after pos, reading clock rows and tables as needed.
Status fill(Cursor& cur) {
    while (cur.pos >= cur.rows.size()) {
        cur.rows.clear();
        cur.pos = 0;
        if (!cur.clock) {
            if (cur.table_pos >= cur.tables.size()) {
                cur.eof = true;
                return {};
            }
            if (auto r = open_table(cur); !r) {
                return r;
            }
        }
        auto r = step(cur.conn->db(), cur.clock->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (!*r) {
            cur.clock.reset();
            ++cur.table_pos;
            continue;
        }
        sqlite3_stmt* st = cur.clock->get();
        ClockRow row;
        row.exists = true;
        row.cl = sqlite3_column_int64(st, 1);
        if (auto d = decode_entries(blob_of(st, 2), row); !d) {
            return d;
        }
        if (auto e = expand(cur, *cur.tables[cur.table_pos], blob_of(st, 0), row); !e) {
            return e;
        }
    }
    ++cur.rowid;
    return {};
}

Status advance(Cursor& cur) {
    ++cur.pos;
    return fill(cur);
}

Status filter(Cursor& cur, int num, sqlite3_value** argv) {
    Connection& c = *cur.conn;
    cur.clock.reset();
    cur.tables.clear();
    cur.rows.clear();
    cur.keys.clear();
    cur.pos = 0;
    cur.table_pos = 0;
    cur.rowid = 0;
    cur.eof = false;
    cur.empty = false;
    cur.has_dv = false;
    cur.dv_eq = false;
    cur.use_local_index = false;
    cur.site.reset();
    int arg = 0;
    if ((num & (kDvGt | kDvGe | kDvEq)) != 0) {
        sqlite3_value* v = argv[arg++];
        const int type = sqlite3_value_type(v);
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            std::int64_t bound = 0;
            bool exact = type == SQLITE_INTEGER;
            if (exact) {
                bound = sqlite3_value_int64(v);
            } else {
                const double d = sqlite3_value_double(v);
                if (d >= 9.2e18) {
                    cur.empty = true;
                } else {
                    bound = d <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                         : static_cast<std::int64_t>(std::floor(d));
                }
            }
            cur.has_dv = true;
            if ((num & kDvGt) != 0) {
                if (bound == std::numeric_limits<std::int64_t>::max()) {
                    cur.empty = true;
                }
                cur.dv_min = exact ? bound + (cur.empty ? 0 : 1) : bound;
            } else {
                cur.dv_min = bound;
                cur.dv_eq = (num & kDvEq) != 0 && exact;
            }
        } else if (type == SQLITE_NULL) {
            cur.empty = true;  // comparisons with NULL are never true
        }
    }
    if ((num & kSite) != 0) {
        sqlite3_value* v = argv[arg++];
        if (sqlite3_value_type(v) == SQLITE_BLOB) {
            const Value site = Value::from(v);
            if (auto ready = c.meta_exists(); !ready) {
                return std::unexpected(ready.error());
            } else if (!*ready) {
                cur.empty = true;
            }
            if (!cur.empty) {
                auto local = c.local_site_id();
                if (!local) {
                    return std::unexpected(local.error());
                }
                if (site.bytes == *local) {
                    cur.site = 0;
                } else {
                    // Look the site up without adding it: an unknown site has no rows.
                    auto st = c.stmts().acquire(
                        "SELECT ordinal FROM \"__crsql_sites\" WHERE site_id = ?1");
                    if (!st) {
                        return std::unexpected(st.error());
                    }
                    site.bind(st->get(), 1);
                    auto r = step(c.db(), st->get());
                    if (!r) {
                        return std::unexpected(r.error());
                    }
                    if (*r) {
                        cur.site = sqlite3_column_int64(st->get(), 0);
                    } else if (site.bytes.empty()) {
                        cur.site = -1;
                    } else {
                        cur.empty = true;
                    }
                }
            }
        } else if (sqlite3_value_type(v) == SQLITE_NULL) {
            cur.empty = true;
        }
    }
    cur.use_local_index = cur.has_dv && cur.site && *cur.site == 0;
    std::optional<std::string> only;
    if ((num & kTbl) != 0) {
        sqlite3_value* v = argv[arg++];
        if (sqlite3_value_type(v) == SQLITE_TEXT) {
            only = Value::from(v).bytes;
        } else if (sqlite3_value_type(v) == SQLITE_NULL) {
            cur.empty = true;
        }
    }
    if (cur.empty) {
        cur.eof = true;
        return {};
    }
    auto names = c.registered_tables();
    if (!names) {
        return std::unexpected(names.error());
    }
    for (const auto& n : *names) {
        if (only && *only != n) {
            continue;
        }
        auto t = c.table(n);
        if (!t) {
            return std::unexpected(t.error());
        }
        cur.tables.push_back(*t);
    }
    return fill(cur);
}

int x_filter(sqlite3_vtab_cursor* base, int num, const char*, int, sqlite3_value** argv) {
    auto* cur = reinterpret_cast<Cursor*>(base);
    try {
        auto r = filter(*cur, num, argv);
        if (!r) {
            set_error(base->pVtab, r.error());
            return r.error().code;
        }
        return SQLITE_OK;
    } catch (const std::exception& e) {
        set_error(base->pVtab, internal(e.what()));
        return SQLITE_ERROR;
    }
}

int x_next(sqlite3_vtab_cursor* base) {
    auto* cur = reinterpret_cast<Cursor*>(base);
    try {
        auto r = advance(*cur);
        if (!r) {
            set_error(base->pVtab, r.error());
            return r.error().code;
        }
        return SQLITE_OK;
    } catch (const std::exception& e) {
        set_error(base->pVtab, internal(e.what()));
        return SQLITE_ERROR;
    }
}

int x_eof(sqlite3_vtab_cursor* base) {
    return reinterpret_cast<Cursor*>(base)->eof ? 1 : 0;
}

int x_column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int col) {
    auto* cur = reinterpret_cast<Cursor*>(base);
    if (cur->eof || cur->pos >= cur->rows.size()) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    const Row& r = cur->rows[cur->pos];
    switch (col) {
        case kTable: {
            const std::string& n = cur->tables[r.table]->name;
            sqlite3_result_text64(ctx, n.data(), n.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case kPk: {
            const std::string& k = cur->keys[r.key];
            sqlite3_result_blob64(ctx, k.data(), k.size(), SQLITE_TRANSIENT);
            break;
        }
        case kCid:
            sqlite3_result_text64(ctx, r.cid.data(), r.cid.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case kVal:
            if (r.val) {
                r.val->result(ctx);
            } else {
                sqlite3_result_null(ctx);
            }
            break;
        case kColVersion:
            sqlite3_result_int64(ctx, r.e.cv);
            break;
        case kDbVersion:
            sqlite3_result_int64(ctx, r.e.dv);
            break;
        case kSiteId:
            sqlite3_result_blob64(ctx, r.site.data(), r.site.size(), SQLITE_TRANSIENT);
            break;
        case kCl:
            sqlite3_result_int64(ctx, r.cl);
            break;
        case kSeq:
            sqlite3_result_int64(ctx, r.e.seq);
            break;
        default:
            sqlite3_result_null(ctx);
            break;
    }
    return SQLITE_OK;
}

int x_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
    *out = reinterpret_cast<Cursor*>(base)->rowid;
    return SQLITE_OK;
}

// ---- merge ----

Result<int> compare_sites(Connection& c, std::int64_t a, std::int64_t b) {
    if (a == b) {
        return 0;
    }
    auto sa = c.site_bytes(a);
    if (!sa) {
        return std::unexpected(sa.error());
    }
    auto sb = c.site_bytes(b);
    if (!sb) {
        return std::unexpected(sb.error());
    }
    const int r = sa->compare(*sb);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Marker order at equal causal length: (col_version, site_id, db_version, seq).
Result<bool> marker_wins(Connection& c, const Entry& in, const Entry& cur) {
    if (in.cv != cur.cv) {
        return in.cv > cur.cv;
    }
    auto s = compare_sites(c, in.site, cur.site);
    if (!s) {
        return std::unexpected(s.error());
    }
    if (*s != 0) {
        return *s > 0;
    }
    if (in.dv != cur.dv) {
        return in.dv > cur.dv;
    }
    return in.seq > cur.seq;
}

void bind_key(sqlite3_stmt* st, const std::vector<Value>& key) {
    for (std::size_t k = 0; k < key.size(); ++k) {
        key[k].bind(st, static_cast<int>(k) + 1);
    }
}

// One incoming change, checked and decoded. Error texts name the schema's tables and columns
// only, never text of the change itself.
struct Change {
    std::shared_ptr<const TableInfo> table;
    std::string pk;
    std::vector<Value> key;
    std::string cid;
    bool is_marker = false;
    std::size_t col = 0;  // position among the table's columns (not for the marker)
    sqlite3_value* val = nullptr;
    std::string site;
    Entry in;  // in.site is set once the site is resolved
    std::int64_t cl = 0;

    [[nodiscard]] bool alive() const { return cl % 2 == 1; }
};

// A version, causal length or sequence number of a change: an integer from min to
// kMaxPeerCounter.
Result<std::int64_t> counter_arg(sqlite3_value* v, const char* what, std::int64_t min) {
    if (sqlite3_value_type(v) != SQLITE_INTEGER) {
        return std::unexpected(
            invalid(std::string("crsql_changes: [") + what + "] must be an integer"));
    }
    const std::int64_t n = sqlite3_value_int64(v);
    if (n < min) {
        return std::unexpected(invalid(std::string("crsql_changes: [") + what + "] must be " +
                                       (min > 0 ? "positive" : "zero or more")));
    }
    if (n > kMaxPeerCounter) {
        return std::unexpected(invalid(std::string("crsql_changes: [") + what +
                                       "] is above the limit of " +
                                       std::to_string(kMaxPeerCounter)));
    }
    return n;
}

const char* class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

// Every key value must be one its column stores unchanged (KeyRule): otherwise the row would be
// stored under another key than its clock, or SQLite would refuse it halfway through the merge.
Status check_key(const TableInfo& t, const std::vector<Value>& key) {
    for (std::size_t k = 0; k < key.size(); ++k) {
        const std::string col = t.name + "." + t.pk_cols[k];
        if (key[k].type == SQLITE_NULL) {
            return std::unexpected(invalid("crsql_changes: NULL value for key column " + col));
        }
        if (!t.pk_rules[k].keeps(key[k])) {
            return std::unexpected(invalid("crsql_changes: key column " + col +
                                           " does not take this " + class_name(key[k].type) +
                                           " value"));
        }
    }
    return {};
}

// The value must travel between devices unchanged: a finite REAL, TEXT that is valid UTF-8,
// TEXT and BLOB of at most kMaxValueBytes.
Status check_change_value(sqlite3_value* val) {
    switch (sqlite3_value_type(val)) {
        case SQLITE_FLOAT:
            if (!std::isfinite(sqlite3_value_double(val))) {
                return std::unexpected(invalid("crsql_changes: non-finite REAL value"));
            }
            return {};
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(val));
            const auto n = static_cast<std::size_t>(sqlite3_value_bytes(val));
            if (n > kMaxValueBytes) {
                return std::unexpected(
                    invalid("crsql_changes: [val] is larger than 4194304 bytes"));
            }
            if (!is_valid_utf8(std::string_view(p != nullptr ? p : "", n))) {
                return std::unexpected(invalid("crsql_changes: TEXT value is not valid UTF-8"));
            }
            return {};
        }
        case SQLITE_BLOB:
            if (static_cast<std::size_t>(sqlite3_value_bytes(val)) > kMaxValueBytes) {
                return std::unexpected(
                    invalid("crsql_changes: [val] is larger than 4194304 bytes"));
            }
            return {};
        default:
            return {};
    }
}

// Reads and checks the nine columns of an inserted change. Writes nothing.
Result<Change> read_change(Connection& c, sqlite3_value** a) {
    Change ch;
    if (sqlite3_value_type(a[kTable]) != SQLITE_TEXT) {
        return std::unexpected(invalid("crsql_changes: [table] must be text"));
    }
    auto tinfo = c.table(Value::from(a[kTable]).bytes);
    if (!tinfo) {
        if (tinfo.error().kind == Error::Kind::Invalid) {
            return std::unexpected(invalid("crsql_changes: [table] is not a replicated table"));
        }
        return std::unexpected(tinfo.error());
    }
    ch.table = *tinfo;
    const TableInfo& t = *ch.table;
    if (sqlite3_value_type(a[kPk]) != SQLITE_BLOB) {
        return std::unexpected(invalid("crsql_changes: [pk] must be a blob"));
    }
    if (static_cast<std::size_t>(sqlite3_value_bytes(a[kPk])) > kMaxValueBytes) {
        return std::unexpected(invalid("crsql_changes: [pk] is larger than 4194304 bytes"));
    }
    ch.pk = Value::from(a[kPk]).bytes;
    auto key = unpack_pk(ch.pk, t.pk_cols.size());
    if (!key) {
        return std::unexpected(key.error());
    }
    if (auto r = check_key(t, *key); !r) {
        return std::unexpected(r.error());
    }
    ch.key = std::move(*key);
    if (sqlite3_value_type(a[kCid]) != SQLITE_TEXT) {
        return std::unexpected(invalid("crsql_changes: [cid] must be text"));
    }
    ch.cid = Value::from(a[kCid]).bytes;
    ch.is_marker = ch.cid == kMarkerCid;
    if (!ch.is_marker) {
        auto it = t.col_pos.find(ch.cid);
        if (it == t.col_pos.end()) {
            return std::unexpected(
                invalid("crsql_changes: [cid] names no column of table " + t.name));
        }
        ch.col = it->second;
    }
    ch.val = a[kVal];
    if (auto r = check_change_value(ch.val); !r) {
        return std::unexpected(r.error());
    }
    auto cv = counter_arg(a[kColVersion], "col_version", 0);
    if (!cv) {
        return std::unexpected(cv.error());
    }
    auto dv = counter_arg(a[kDbVersion], "db_version", 0);
    if (!dv) {
        return std::unexpected(dv.error());
    }
    auto cl = counter_arg(a[kCl], "cl", 1);
    if (!cl) {
        return std::unexpected(cl.error());
    }
    auto seq = counter_arg(a[kSeq], "seq", 0);
    if (!seq) {
        return std::unexpected(seq.error());
    }
    if (sqlite3_value_type(a[kSiteId]) != SQLITE_BLOB) {
        return std::unexpected(invalid("crsql_changes: [site_id] must be a blob"));
    }
    ch.site = Value::from(a[kSiteId]).bytes;
    if (ch.site.size() != kSiteIdBytes && !(ch.site.empty() && ch.is_marker)) {
        return std::unexpected(invalid("crsql_changes: [site_id] must have 16 bytes"));
    }
    ch.in = Entry{*cv, *dv, 0, *seq};
    ch.cl = *cl;
    return ch;
}

// What merging a change does: the clock row afterwards, and the writes to the table.
struct MergePlan {
    ClockRow row;
    bool dirty = false;  // the clock row changes
    enum class RowOp { None, Delete, InsertKey } row_op = RowOp::None;
    bool put_value = false;  // the change's value goes into its column
};

// Causal length and marker. A higher causal length starts a new life of the row (dropping the
// column entries of the old one, deleting the row when the new length is even, creating it when
// the change is a live marker); at equal length the greater marker wins. A column change carries
// an unknown marker (empty site id, versions 0) for its causal length.
Status plan_life(Connection& c, const Change& ch, MergePlan& p) {
    const Entry marker = ch.is_marker ? ch.in : Entry{ch.cl, 0, -1, 0};
    if (!p.row.exists || ch.cl > p.row.cl) {
        p.row.exists = true;
        p.row.cl = ch.cl;
        p.row.cols.clear();
        p.row.marker = marker;
        p.dirty = true;
        if (!ch.alive()) {
            p.row_op = MergePlan::RowOp::Delete;
        } else if (ch.is_marker) {
            p.row_op = MergePlan::RowOp::InsertKey;
        }
        return {};
    }
    auto wins = marker_wins(c, marker, p.row.marker);
    if (!wins) {
        return std::unexpected(wins.error());
    }
    if (*wins) {
        p.row.marker = marker;
        p.dirty = true;
    }
    return {};
}

// Column order at equal causal length: (col_version, value, site_id, db_version, seq), values
// in the total order of compare_values, read from the table as they are now.
Result<bool> column_wins(Connection& c, const Change& ch, const ClockRow& row) {
    const Entry* cur = row.find(ch.cid);
    if (cur == nullptr) {
        return true;
    }
    if (ch.in.cv != cur->cv) {
        return ch.in.cv > cur->cv;
    }
    const TableInfo& t = *ch.table;
    auto st = c.stmts().acquire(t.sql_col_get[ch.col]);
    if (!st) {
        return std::unexpected(st.error());
    }
    bind_key(st->get(), ch.key);
    auto found = step(c.db(), st->get());
    if (!found) {
        return std::unexpected(found.error());
    }
    const Value present = *found ? Value::from_column(st->get(), 0) : Value{};
    const int v = -compare_values(present, Value::from(ch.val));
    if (v != 0) {
        return v > 0;
    }
    auto s = compare_sites(c, ch.in.site, cur->site);
    if (!s) {
        return std::unexpected(s.error());
    }
    if (*s != 0) {
        return *s > 0;
    }
    if (ch.in.dv != cur->dv) {
        return ch.in.dv > cur->dv;
    }
    return ch.in.seq > cur->seq;
}

// Decides the merge from the row's clock; reads, writes nothing.
Result<MergePlan> plan_merge(Connection& c, const Change& ch, ClockRow row) {
    MergePlan p;
    p.row = std::move(row);
    if (p.row.exists && ch.cl < p.row.cl) {
        return p;  // from an earlier life of the row
    }
    if (auto r = plan_life(c, ch, p); !r) {
        return std::unexpected(r.error());
    }
    if (!ch.is_marker && ch.alive()) {
        auto wins = column_wins(c, ch, p.row);
        if (!wins) {
            return std::unexpected(wins.error());
        }
        if (*wins) {
            p.put_value = true;
            p.row.upsert(ch.cid) = ch.in;
            p.dirty = true;
        }
    }
    return p;
}

Status run_keyed(Connection& c, const std::string& sql, const Change& ch) {
    auto st = c.stmts().acquire(sql);
    if (!st) {
        return std::unexpected(st.error());
    }
    bind_key(st->get(), ch.key);
    return run(c.db(), st->get());
}

// The planned writes to the replicated table itself.
Status apply_to_table(Connection& c, const Change& ch, const MergePlan& p) {
    const TableInfo& t = *ch.table;
    switch (p.row_op) {
        case MergePlan::RowOp::Delete:
            if (auto r = run_keyed(c, t.sql_row_delete, ch); !r) {
                return r;
            }
            break;
        case MergePlan::RowOp::InsertKey:
            if (auto r = run_keyed(c, t.sql_row_insert_pk, ch); !r) {
                return r;
            }
            break;
        case MergePlan::RowOp::None:
            break;
    }
    if (!p.put_value) {
        return {};
    }
    auto st = c.stmts().acquire(t.sql_col_put[ch.col]);
    if (!st) {
        return std::unexpected(st.error());
    }
    bind_key(st->get(), ch.key);
    sqlite3_bind_value(st->get(), static_cast<int>(ch.key.size()) + 1, ch.val);
    return run(c.db(), st->get());
}

// Stores the clock row. When this site's newest entry of the row is gone, its version is kept
// as the floor of db_version, so that it is never handed out again.
Status save_merged_clock(Connection& c, const Change& ch, const ClockRow& row,
                         std::optional<std::int64_t> local_before) {
    if (const auto local_after = row.max_dv_of_site(0);
        local_before && (!local_after || *local_after < *local_before)) {
        if (auto r = c.keep_version_floor(*local_before); !r) {
            return r;
        }
    }
    return c.save_clock(*ch.table, ch.pk, row);
}

Status merge(Connection& c, sqlite3_value** a) {
    auto ch = read_change(c, a);
    if (!ch) {
        return std::unexpected(ch.error());
    }
    auto site = c.site_ordinal(ch->site);
    if (!site) {
        return std::unexpected(site.error());
    }
    ch->in.site = *site;
    ClockRow row;
    if (auto r = c.load_clock(*ch->table, ch->pk, row); !r) {
        return r;
    }
    const auto local_before = row.exists ? row.max_dv_of_site(0) : std::nullopt;
    auto plan = plan_merge(c, *ch, std::move(row));
    if (!plan) {
        return std::unexpected(plan.error());
    }
    if (!plan->dirty) {
        return {};
    }
    // This database's own changes come back in full change sets; they change nothing here. One
    // under its site id that would change something was never made here.
    if (ch->in.site == 0) {
        return std::unexpected(
            invalid("crsql_changes: change under this database's own site id does not match "
                    "its state"));
    }
    if (auto r = apply_to_table(c, *ch, *plan); !r) {
        return r;
    }
    return save_merged_clock(c, *ch, plan->row, local_before);
}

int x_update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    auto* v = reinterpret_cast<ChangesVtab*>(vtab);
    try {
        if (argc == 1 || sqlite3_value_type(argv[0]) != SQLITE_NULL) {
            set_error(vtab, invalid("crsql_changes: only INSERT is supported"));
            return SQLITE_MISUSE;
        }
        if (argc != 2 + 9) {
            set_error(vtab, internal("crsql_changes: unexpected column count"));
            return SQLITE_ERROR;
        }
        Connection& c = *v->conn;
        struct Merging {
            Connection& c;
            explicit Merging(Connection& conn) : c(conn) { ++c.merging; }
            ~Merging() { --c.merging; }
            Merging(const Merging&) = delete;
            Merging& operator=(const Merging&) = delete;
        } guard(c);
        const auto saved_rowid = sqlite3_last_insert_rowid(c.db());
        auto r = merge(c, argv + 2);
        sqlite3_set_last_insert_rowid(c.db(), saved_rowid);
        if (!r) {
            set_error(vtab, r.error());
            return r.error().code;
        }
        *rowid = 0;
        return SQLITE_OK;
    } catch (const std::exception& e) {
        set_error(vtab, internal(e.what()));
        return SQLITE_ERROR;
    }
}

// The table takes part in every transaction that writes to it, so that it hears of a ROLLBACK
// TO that may undo sites a merge registered (see Connection::forget_transaction_entries).
int x_begin(sqlite3_vtab*) {
    return SQLITE_OK;
}

int x_savepoint(sqlite3_vtab*, int) {
    return SQLITE_OK;
}

int x_rollback_to(sqlite3_vtab* vtab, int) {
    reinterpret_cast<ChangesVtab*>(vtab)->conn->forget_transaction_entries();
    return SQLITE_OK;
}

sqlite3_module make_module() {
    sqlite3_module m{};
    m.iVersion = 2;
    m.xCreate = nullptr;  // eponymous only
    m.xConnect = x_connect;
    m.xBestIndex = x_best_index;
    m.xDisconnect = x_disconnect;
    m.xDestroy = x_disconnect;
    m.xOpen = x_open;
    m.xClose = x_close;
    m.xFilter = x_filter;
    m.xNext = x_next;
    m.xEof = x_eof;
    m.xColumn = x_column;
    m.xRowid = x_rowid;
    m.xUpdate = x_update;
    m.xBegin = x_begin;
    m.xSavepoint = x_savepoint;
    m.xRelease = x_savepoint;
    m.xRollbackTo = x_rollback_to;
    return m;
}

const sqlite3_module kModule = make_module();

void drop_conn(void* p) {
    delete static_cast<std::shared_ptr<Connection>*>(p);
}

}  // namespace

int register_changes_module(sqlite3* db, const std::shared_ptr<Connection>& conn) {
    return sqlite3_create_module_v2(db, "crsql_changes", &kModule,
                                    new std::shared_ptr<Connection>(conn), drop_conn);
}

}  // namespace crsqlite
