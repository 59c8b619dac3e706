// crsql_changes: the eponymous virtual table through which changes leave and enter.
//
// Reading yields the clock state of every replicated table: per row, its marker (cid "-1",
// val NULL, col_version = causal length) and one row per column entry of the current causal
// length, with the column's current value. A deleted row is its marker alone, with an even cl.
// Constraints on db_version (>, >=, =), site_id (=) and table (=) are used by xBestIndex: a
// db_version bound reads the clock tables through their local_dv index (when the site is this
// database's) or their max_dv index, never the whole table.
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
// Peer input is checked before anything is written: the table must be registered, the column
// must exist, the key must be a canonical packed key of the table's key width, versions must be
// integers, a REAL value must be finite and a site id must have 16 bytes (an empty one only on a
// marker). Names used in statements are the schema's, quoted; values are bound.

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
    info->idxStr = const_cast<char*>(dv >= 0 ? "clock db_version index" : "clock full scan");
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

Result<std::int64_t> int_arg(sqlite3_value* v, const char* what) {
    if (sqlite3_value_type(v) != SQLITE_INTEGER) {
        return std::unexpected(
            invalid(std::string("crsql_changes: [") + what + "] must be an integer"));
    }
    return sqlite3_value_int64(v);
}

template <class T>
int cmp3(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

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

Status merge(Connection& c, sqlite3_value** a) {
    if (sqlite3_value_type(a[kTable]) != SQLITE_TEXT) {
        return std::unexpected(invalid("crsql_changes: [table] must be text"));
    }
    const std::string tname = Value::from(a[kTable]).bytes;
    auto tinfo = c.table(tname);
    if (!tinfo) {
        return std::unexpected(tinfo.error());
    }
    const TableInfo& t = **tinfo;
    if (sqlite3_value_type(a[kPk]) != SQLITE_BLOB) {
        return std::unexpected(invalid("crsql_changes: [pk] must be a blob"));
    }
    const std::string pk = Value::from(a[kPk]).bytes;
    auto key = unpack_pk(pk, t.pk_cols.size());
    if (!key) {
        return std::unexpected(key.error());
    }
    if (sqlite3_value_type(a[kCid]) != SQLITE_TEXT) {
        return std::unexpected(invalid("crsql_changes: [cid] must be text"));
    }
    const std::string cid = Value::from(a[kCid]).bytes;
    const bool is_marker = cid == kMarkerCid;
    std::size_t col = 0;
    if (!is_marker) {
        auto it = t.col_pos.find(cid);
        if (it == t.col_pos.end()) {
            return std::unexpected(
                invalid("crsql_changes: table " + t.name + " has no column '" + cid + "'"));
        }
        col = it->second;
    }
    sqlite3_value* val = a[kVal];
    if (sqlite3_value_type(val) == SQLITE_FLOAT && !std::isfinite(sqlite3_value_double(val))) {
        return std::unexpected(invalid("crsql_changes: non-finite REAL value"));
    }
    auto cv = int_arg(a[kColVersion], "col_version");
    if (!cv) {
        return std::unexpected(cv.error());
    }
    auto dv = int_arg(a[kDbVersion], "db_version");
    if (!dv) {
        return std::unexpected(dv.error());
    }
    auto cl = int_arg(a[kCl], "cl");
    if (!cl) {
        return std::unexpected(cl.error());
    }
    auto seq = int_arg(a[kSeq], "seq");
    if (!seq) {
        return std::unexpected(seq.error());
    }
    if (*cl < 1) {
        return std::unexpected(invalid("crsql_changes: [cl] must be positive"));
    }
    if (sqlite3_value_type(a[kSiteId]) != SQLITE_BLOB) {
        return std::unexpected(invalid("crsql_changes: [site_id] must be a blob"));
    }
    const std::string site = Value::from(a[kSiteId]).bytes;
    if (site.size() != kSiteIdBytes && !(site.empty() && is_marker)) {
        return std::unexpected(invalid("crsql_changes: [site_id] must have 16 bytes"));
    }

    auto site_ord = c.site_ordinal(site);
    if (!site_ord) {
        return std::unexpected(site_ord.error());
    }
    const Entry in{*cv, *dv, *site_ord, *seq};
    const Entry marker = is_marker ? in : Entry{*cl, 0, -1, 0};
    const bool alive = *cl % 2 == 1;

    ClockRow row;
    if (auto r = c.load_clock(t, pk, row); !r) {
        return r;
    }
    if (row.exists && *cl < row.cl) {
        return {};  // from an earlier life of the row
    }
    const auto local_before = row.exists ? row.max_dv_of_site(0) : std::nullopt;
    bool dirty = false;
    if (!row.exists || *cl > row.cl) {
        row.exists = true;
        row.cl = *cl;
        row.cols.clear();
        row.marker = marker;
        dirty = true;
        if (!alive) {
            auto st = c.stmts().acquire(t.sql_row_delete);
            if (!st) {
                return std::unexpected(st.error());
            }
            bind_key(st->get(), *key);
            if (auto r = run(c.db(), st->get()); !r) {
                return r;
            }
        } else if (is_marker) {
            auto st = c.stmts().acquire(t.sql_row_insert_pk);
            if (!st) {
                return std::unexpected(st.error());
            }
            bind_key(st->get(), *key);
            if (auto r = run(c.db(), st->get()); !r) {
                return r;
            }
        }
    } else {
        auto wins = marker_wins(c, marker, row.marker);
        if (!wins) {
            return std::unexpected(wins.error());
        }
        if (*wins) {
            row.marker = marker;
            dirty = true;
        }
    }
    if (!is_marker && alive) {
        bool wins = true;
        if (const Entry* cur = row.find(cid)) {
            if (in.cv != cur->cv) {
                wins = in.cv > cur->cv;
            } else {
                auto st = c.stmts().acquire(t.sql_col_get[col]);
                if (!st) {
                    return std::unexpected(st.error());
                }
                bind_key(st->get(), *key);
                auto found = step(c.db(), st->get());
                if (!found) {
                    return std::unexpected(found.error());
                }
                const Value present = *found ? Value::from_column(st->get(), 0) : Value{};
                const int v = -compare_values(present, Value::from(val));
                if (v != 0) {
                    wins = v > 0;
                } else {
                    auto s = compare_sites(c, in.site, cur->site);
                    if (!s) {
                        return std::unexpected(s.error());
                    }
                    if (*s != 0) {
                        wins = *s > 0;
                    } else if (in.dv != cur->dv) {
                        wins = in.dv > cur->dv;
                    } else {
                        wins = in.seq > cur->seq;
                    }
                }
            }
        }
        if (wins) {
            auto st = c.stmts().acquire(t.sql_col_put[col]);
            if (!st) {
                return std::unexpected(st.error());
            }
            bind_key(st->get(), *key);
            sqlite3_bind_value(st->get(), static_cast<int>(key->size()) + 1, val);
            if (auto r = run(c.db(), st->get()); !r) {
                return r;
            }
            row.upsert(cid) = in;
            dirty = true;
        }
    }
    if (!dirty) {
        return {};
    }
    if (const auto local_after = row.max_dv_of_site(0);
        local_before && (!local_after || *local_after < *local_before)) {
        // This site's newest entry of the row is gone: keep its version from being reused.
        if (auto r = c.keep_version_floor(*local_before); !r) {
            return r;
        }
    }
    return c.save_clock(t, pk, row);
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

sqlite3_module make_module() {
    sqlite3_module m{};
    m.iVersion = 0;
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
