// Registration of replicated tables, the alter bracket and the capture of local writes.
//
// Each replicated table t gets a clock table "t__crsql_clock" with one row per primary key:
//   pk        the packed primary key (see codec.hpp)
//   cl        causal length: odd while the row is alive, even once deleted; every delete and
//             every re-insert after a delete adds one
//   local_dv  the highest db_version among the row's entries written by this database (NULL
//             when none); indexed, it serves "db_version > ? AND site_id = crsql_site_id()"
//   max_dv    the highest db_version among all entries; not indexed (no query of the sync
//             layer bounds db_version without this site), it lets a scan bounded by
//             db_version skip rows without decoding them. Databases registered before carry
//             an index on it, which registration drops.
//   entries   the row marker and the column entries of the current causal length (codec.hpp)
// and three AFTER triggers that hand every local write to the capture functions below. The
// capture functions do nothing while a merge into crsql_changes runs, so merged writes fire the
// table's other triggers but are never captured as local changes.
//
// Values that cannot be carried between devices unchanged are refused at the write: a local
// write into a replicated column of a non-finite REAL (infinities; SQLite stores NaN as NULL),
// of TEXT that is not valid UTF-8 (the change-set text would replace it) or of a TEXT or BLOB
// larger than kMaxValueBytes (peers refuse it) fails with an error and the statement is aborted.

#include "functions.hpp"

#include <cmath>
#include <limits>

namespace crsqlite {

namespace {

Connection& conn_of(sqlite3_context* ctx) {
    return **static_cast<std::shared_ptr<Connection>*>(sqlite3_user_data(ctx));
}

std::int64_t bump(std::int64_t v) {
    return v == std::numeric_limits<std::int64_t>::max() ? v : v + 1;
}

Result<std::string> text_arg(sqlite3_value* v, const char* fn) {
    if (sqlite3_value_type(v) != SQLITE_TEXT) {
        return std::unexpected(invalid(std::string(fn) + ": the table name must be text"));
    }
    return std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                       static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

std::string trigger_name(const TableInfo& t, const char* kind) {
    return t.name + "__crsql_" + kind + "trig";
}

std::vector<std::pair<std::string, std::string>> trigger_sql(const TableInfo& t) {
    const std::string tq = quote_ident(t.name);
    const std::string lit = quote_literal(t.name);
    std::string ins = "SELECT crsql_capture_insert(" + lit;
    std::string upd = "SELECT crsql_capture_update(" + lit;
    std::string del = "SELECT crsql_capture_delete(" + lit;
    for (const auto& p : t.pk_cols) {
        ins += ", NEW." + quote_ident(p);
        del += ", OLD." + quote_ident(p);
        upd += ", OLD." + quote_ident(p);
    }
    for (const auto& p : t.pk_cols) {
        upd += ", NEW." + quote_ident(p);
    }
    for (const auto& c : t.cols) {
        ins += ", NEW." + quote_ident(c);
        upd += ", OLD." + quote_ident(c) + ", NEW." + quote_ident(c);
    }
    auto make = [&](const char* kind, const char* event, const std::string& body) {
        const std::string name = trigger_name(t, kind);
        return std::make_pair(name, "CREATE TRIGGER " + quote_ident(name) + " AFTER " + event +
                                        " ON " + tq + " BEGIN " + body + "); END");
    };
    return {make("i", "INSERT", ins), make("u", "UPDATE", upd), make("d", "DELETE", del)};
}

Status check_value(const TableInfo& t, std::size_t col, sqlite3_value* v) {
    auto refuse = [&](const char* what) {
        return std::unexpected(invalid(std::string(what) + " written to replicated column " +
                                       t.name + "." + t.cols[col]));
    };
    switch (sqlite3_value_type(v)) {
        case SQLITE_FLOAT:
            if (!std::isfinite(sqlite3_value_double(v))) {
                return refuse("non-finite REAL value");
            }
            return {};
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            const auto n = static_cast<std::size_t>(sqlite3_value_bytes(v));
            if (n > kMaxValueBytes) {
                return refuse("TEXT value larger than 4194304 bytes");
            }
            if (!is_valid_utf8(std::string_view(p != nullptr ? p : "", n))) {
                return refuse("TEXT value that is not valid UTF-8");
            }
            return {};
        }
        case SQLITE_BLOB:
            if (static_cast<std::size_t>(sqlite3_value_bytes(v)) > kMaxValueBytes) {
                return refuse("BLOB value larger than 4194304 bytes");
            }
            return {};
        default:
            return {};
    }
}

// Checks the new values of every column; argv[first + k * stride] is column k's.
Status check_values(const TableInfo& t, sqlite3_value** argv, int first, int stride) {
    for (std::size_t k = 0; k < t.cols.size(); ++k) {
        if (auto r = check_value(t, k, argv[first + static_cast<int>(k) * stride]); !r) {
            return r;
        }
    }
    return {};
}

// A capture function's table, checked against the number of arguments its trigger passes
// (another connection may have altered the table since this one read it).
Result<std::shared_ptr<const TableInfo>> capture_table(Connection& c, sqlite3_value* name, int argc,
                                                       int pk_mult, int col_mult) {
    auto tname = text_arg(name, "crsql_capture");
    if (!tname) {
        return std::unexpected(tname.error());
    }
    auto want = [&](const TableInfo& t) {
        return argc == 1 + pk_mult * static_cast<int>(t.pk_cols.size()) +
                           col_mult * static_cast<int>(t.cols.size());
    };
    auto t = c.table(*tname);
    if (!t) {
        return t;
    }
    if (want(**t)) {
        return t;
    }
    t = c.reload_table(*tname);
    if (!t) {
        return t;
    }
    if (want(**t)) {
        return t;
    }
    return std::unexpected(internal("capture trigger of " + *tname +
                                    " does not match the table; run crsql_as_crr again"));
}

Status local_insert(Connection& c, const TableInfo& t, const std::string& pk) {
    ClockRow row;
    if (auto r = c.load_clock(t, pk, row); !r) {
        return r;
    }
    auto dv = c.pending_version();
    if (!dv) {
        return std::unexpected(dv.error());
    }
    if (!row.exists || row.cl % 2 == 0) {
        row.cl = row.exists ? bump(row.cl) : 1;
        row.cols.clear();
        row.marker = Entry{row.cl, *dv, 0, c.next_seq()};
    }
    for (const auto& col : t.cols) {
        Entry& e = row.upsert(col);
        e = Entry{bump(e.cv), *dv, 0, c.next_seq()};
    }
    row.exists = true;
    return c.save_clock(t, pk, row);
}

Status local_delete(Connection& c, const TableInfo& t, const std::string& pk) {
    ClockRow row;
    if (auto r = c.load_clock(t, pk, row); !r) {
        return r;
    }
    if (row.exists && row.cl % 2 == 0) {
        return {};  // already a tombstone
    }
    auto dv = c.pending_version();
    if (!dv) {
        return std::unexpected(dv.error());
    }
    row.cl = row.exists ? bump(row.cl) : 2;
    row.cols.clear();
    row.marker = Entry{row.cl, *dv, 0, c.next_seq()};
    row.exists = true;
    return c.save_clock(t, pk, row);
}

void fn_capture_insert(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&]() -> Status {
        Connection& c = conn_of(ctx);
        if (c.merging > 0) {
            return {};
        }
        auto t = capture_table(c, argv[0], argc, 1, 1);
        if (!t) {
            return std::unexpected(t.error());
        }
        const auto& info = **t;
        const int npk = static_cast<int>(info.pk_cols.size());
        if (auto r = check_values(info, argv, 1 + npk, 1); !r) {
            return r;
        }
        return local_insert(c, info, pack_pk(argv + 1, npk));
    });
}

void fn_capture_update(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&]() -> Status {
        Connection& c = conn_of(ctx);
        if (c.merging > 0) {
            return {};
        }
        auto t = capture_table(c, argv[0], argc, 2, 2);
        if (!t) {
            return std::unexpected(t.error());
        }
        const auto& info = **t;
        const int npk = static_cast<int>(info.pk_cols.size());
        const int ncol = static_cast<int>(info.cols.size());
        const int first_col = 1 + 2 * npk;
        if (auto r = check_values(info, argv, first_col + 1, 2); !r) {
            return r;
        }
        const std::string old_pk = pack_pk(argv + 1, npk);
        const std::string new_pk = pack_pk(argv + 1 + npk, npk);
        if (old_pk != new_pk) {
            // A changed key is the old row's delete and the new row's insert.
            if (auto r = local_delete(c, info, old_pk); !r) {
                return r;
            }
            return local_insert(c, info, new_pk);
        }
        ClockRow row;
        if (auto r = c.load_clock(info, new_pk, row); !r) {
            return r;
        }
        if (!row.exists || row.cl % 2 == 0) {
            return local_insert(c, info, new_pk);
        }
        bool changed = false;
        for (int k = 0; k < ncol; ++k) {
            if (same_value(argv[first_col + 2 * k], argv[first_col + 2 * k + 1])) {
                continue;
            }
            auto dv = c.pending_version();
            if (!dv) {
                return std::unexpected(dv.error());
            }
            Entry& e = row.upsert(info.cols[static_cast<std::size_t>(k)]);
            e = Entry{bump(e.cv), *dv, 0, c.next_seq()};
            changed = true;
        }
        if (!changed) {
            return {};
        }
        return c.save_clock(info, new_pk, row);
    });
}

void fn_capture_delete(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&]() -> Status {
        Connection& c = conn_of(ctx);
        if (c.merging > 0) {
            return {};
        }
        auto t = capture_table(c, argv[0], argc, 1, 0);
        if (!t) {
            return std::unexpected(t.error());
        }
        const auto& info = **t;
        return local_delete(c, info, pack_pk(argv + 1, static_cast<int>(info.pk_cols.size())));
    });
}

Result<bool> exists_in_schema(Connection& c, const char* type, const std::string& name) {
    auto st = c.stmts().acquire("SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2");
    if (!st) {
        return std::unexpected(st.error());
    }
    sqlite3_bind_text(st->get(), 1, type, -1, SQLITE_STATIC);
    sqlite3_bind_text64(st->get(), 2, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return step(c.db(), st->get());
}

// The shape a replicated table must have: a primary key, no other unique index (two devices
// could each write a row the other's index refuses), and a default for every NOT NULL column
// outside the key (a merge may create a row from one column).
Status check_shape(Connection& c, const TableInfo& t) {
    if (t.pk_cols.empty()) {
        return std::unexpected(invalid("table " + t.name + " has no primary key"));
    }
    if (t.col_pos.contains(std::string(kMarkerCid))) {
        return std::unexpected(invalid("table " + t.name + " has a column named -1"));
    }
    {
        auto st = c.stmts().acquire(
            "SELECT name FROM pragma_index_list(?1) WHERE \"unique\" = 1 AND origin <> 'pk'");
        if (!st) {
            return std::unexpected(st.error());
        }
        sqlite3_bind_text64(st->get(), 1, t.name.data(), t.name.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
        auto r = step(c.db(), st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (*r) {
            return std::unexpected(
                invalid("table " + t.name + " has a unique index besides " + "its primary key"));
        }
    }
    auto st = c.stmts().acquire(
        "SELECT name FROM pragma_table_xinfo(?1) WHERE hidden = 0 AND pk = 0 AND \"notnull\" "
        "<> 0 AND dflt_value IS NULL");
    if (!st) {
        return std::unexpected(st.error());
    }
    sqlite3_bind_text64(st->get(), 1, t.name.data(), t.name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    auto r = step(c.db(), st->get());
    if (!r) {
        return std::unexpected(r.error());
    }
    if (*r) {
        return std::unexpected(
            invalid("column " + t.name + "." +
                    reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0)) +
                    " is NOT NULL without a default"));
    }
    return {};
}

// Gives every row of a newly registered table its clock: alive, every column at version 1.
Status backfill(Connection& c, const TableInfo& t) {
    std::string cols;
    for (std::size_t k = 0; k < t.pk_cols.size(); ++k) {
        if (k > 0) {
            cols += ", ";
        }
        cols += quote_ident(t.pk_cols[k]);
    }
    auto st = c.stmts().acquire("SELECT " + cols + " FROM " + quote_ident(t.name));
    if (!st) {
        return std::unexpected(st.error());
    }
    const int npk = static_cast<int>(t.pk_cols.size());
    std::vector<sqlite3_value*> vals(static_cast<std::size_t>(npk));
    for (;;) {
        auto r = step(c.db(), st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (!*r) {
            return {};
        }
        for (int k = 0; k < npk; ++k) {
            vals[static_cast<std::size_t>(k)] = sqlite3_column_value(st->get(), k);
        }
        const std::string pk = pack_pk(vals.data(), npk);
        ClockRow row;
        if (auto l = c.load_clock(t, pk, row); !l) {
            return l;
        }
        if (row.exists) {
            continue;
        }
        if (auto l = local_insert(c, t, pk); !l) {
            return l;
        }
    }
}

Status as_crr(Connection& c, const std::string& name) {
    if (auto r = c.ensure_meta(); !r) {
        return r;
    }
    if (name.starts_with("sqlite_") || name.starts_with("__crsql_") ||
        name.ends_with(kClockSuffix)) {
        return std::unexpected(invalid("table " + name + " cannot be replicated"));
    }
    {
        auto st =
            c.stmts().acquire("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
        if (!st) {
            return std::unexpected(st.error());
        }
        sqlite3_bind_text64(st->get(), 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        auto r = step(c.db(), st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (!*r) {
            return std::unexpected(invalid("no such table: " + name));
        }
        const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0));
        if (sql != nullptr && sqlite3_strnicmp(sql, "CREATE VIRTUAL", 14) == 0) {
            return std::unexpected(invalid("virtual table " + name + " cannot be replicated"));
        }
    }
    auto info = read_table_info(c, name);
    if (!info) {
        return std::unexpected(info.error());
    }
    const TableInfo& t = **info;
    if (auto r = check_shape(c, t); !r) {
        return r;
    }

    auto has_clock = exists_in_schema(c, "table", t.clock_table());
    if (!has_clock) {
        return std::unexpected(has_clock.error());
    }
    if (!*has_clock) {
        const std::string cq = quote_ident(t.clock_table());
        auto r = exec(c.db(),
                      "CREATE TABLE " + cq +
                          " (pk BLOB NOT NULL PRIMARY KEY, cl INTEGER NOT NULL, local_dv INTEGER, "
                          "max_dv INTEGER NOT NULL, entries BLOB NOT NULL) WITHOUT ROWID;"
                          "CREATE INDEX " +
                          quote_ident(t.clock_table() + "_local_dv") + " ON " + cq +
                          " (local_dv) WHERE local_dv IS NOT NULL;");
        if (!r) {
            return r;
        }
    } else {
        // Earlier registrations also indexed max_dv; the index only cost writes.
        auto r =
            exec(c.db(), "DROP INDEX IF EXISTS " + quote_ident(t.clock_table() + "_max_dv") + ";");
        if (!r) {
            return r;
        }
    }
    {
        auto st = c.stmts().acquire(
            "INSERT INTO \"__crsql_tables\" (tbl) VALUES (?1) ON CONFLICT DO NOTHING");
        if (!st) {
            return std::unexpected(st.error());
        }
        sqlite3_bind_text64(st->get(), 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        if (auto r = run(c.db(), st->get()); !r) {
            return r;
        }
        if (sqlite3_changes(c.db()) > 0) {
            c.note_registration(name);
        }
    }
    if (!*has_clock) {
        if (auto r = backfill(c, t); !r) {
            return r;
        }
    }
    if (auto r = sync_triggers(c, t); !r) {
        return r;
    }
    auto cached = c.reload_table(name);
    if (!cached) {
        return std::unexpected(cached.error());
    }
    return {};
}

// Drops the entries of columns the table no longer has (after a column was dropped or renamed).
Status compact(Connection& c, const TableInfo& t) {
    auto st = c.stmts().acquire("SELECT pk FROM " + quote_ident(t.clock_table()));
    if (!st) {
        return std::unexpected(st.error());
    }
    std::vector<std::string> pks;
    for (;;) {
        auto r = step(c.db(), st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (!*r) {
            break;
        }
        const void* p = sqlite3_column_blob(st->get(), 0);
        pks.emplace_back(p != nullptr ? static_cast<const char*>(p) : "",
                         static_cast<std::size_t>(sqlite3_column_bytes(st->get(), 0)));
    }
    for (const auto& pk : pks) {
        ClockRow row;
        if (auto r = c.load_clock(t, pk, row); !r) {
            return r;
        }
        const auto before = row.cols.size();
        const auto local_before = row.max_dv_of_site(0);
        std::erase_if(row.cols, [&](const auto& e) { return !t.col_pos.contains(e.first); });
        if (row.cols.size() == before) {
            continue;
        }
        if (const auto local_after = row.max_dv_of_site(0);
            local_before && (!local_after || *local_after < *local_before)) {
            if (auto r = c.keep_version_floor(*local_before); !r) {
                return r;
            }
        }
        if (auto r = c.save_clock(t, pk, row); !r) {
            return r;
        }
    }
    return {};
}

// Runs body inside a savepoint, so that its statements land together: called from a SELECT in
// autocommit mode, each nested statement would otherwise commit on its own. A failure takes
// back everything the body did, the caches of the connection included.
template <class F>
Status in_savepoint(Connection& c, F&& body) {
    if (auto r = exec(c.db(), "SAVEPOINT crsql_schema"); !r) {
        return r;
    }
    Status r = body();
    if (!r) {
        (void)exec(c.db(), "ROLLBACK TO crsql_schema; RELEASE crsql_schema");
        c.forget_caches();
        return r;
    }
    return exec(c.db(), "RELEASE crsql_schema");
}

Status drop_triggers(Connection& c, const TableInfo& t) {
    std::string sql;
    for (const char* kind : {"i", "u", "d"}) {
        sql += "DROP TRIGGER IF EXISTS " + quote_ident(trigger_name(t, kind)) + ";";
    }
    return exec(c.db(), sql);
}

void fn_as_crr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&]() -> Status {
        auto name = text_arg(argv[0], "crsql_as_crr");
        if (!name) {
            return std::unexpected(name.error());
        }
        Connection& c = conn_of(ctx);
        if (auto r = in_savepoint(c, [&] { return as_crr(c, *name); }); !r) {
            return r;
        }
        sqlite3_result_int(ctx, 1);
        return {};
    });
}

void fn_begin_alter(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&]() -> Status {
        auto name = text_arg(argv[0], "crsql_begin_alter");
        if (!name) {
            return std::unexpected(name.error());
        }
        Connection& c = conn_of(ctx);
        if (auto registered = c.table(*name); !registered) {
            return std::unexpected(registered.error());
        }
        auto t = c.reload_table(*name);
        if (!t) {
            return std::unexpected(t.error());
        }
        // Without its capture triggers the table can also drop or rename columns; they come
        // back with crsql_commit_alter (or the next crsql_as_crr).
        if (auto r = drop_triggers(c, **t); !r) {
            return r;
        }
        c.altering[*name] = (*t)->cols;
        sqlite3_result_int(ctx, 1);
        return {};
    });
}

void fn_commit_alter(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&]() -> Status {
        auto name = text_arg(argv[0], "crsql_commit_alter");
        if (!name) {
            return std::unexpected(name.error());
        }
        Connection& c = conn_of(ctx);
        c.forget_tables();
        auto t = c.table(*name);
        if (!t) {
            return std::unexpected(t.error());
        }
        auto r = in_savepoint(c, [&]() -> Status {
            if (auto s = check_shape(c, **t); !s) {
                return s;
            }
            if (auto s = sync_triggers(c, **t); !s) {
                return s;
            }
            if (auto it = c.altering.find(*name); it != c.altering.end()) {
                bool lost = false;
                for (const auto& col : it->second) {
                    lost = lost || !(*t)->col_pos.contains(col);
                }
                c.altering.erase(it);
                if (lost) {
                    return compact(c, **t);
                }
            }
            return {};
        });
        if (!r) {
            return r;
        }
        sqlite3_result_int(ctx, 1);
        return {};
    });
}

void fn_site_id(sqlite3_context* ctx, int, sqlite3_value**) {
    guarded(ctx, [&]() -> Status {
        auto site = conn_of(ctx).local_site_id();
        if (!site) {
            return std::unexpected(site.error());
        }
        sqlite3_result_blob64(ctx, site->data(), site->size(), SQLITE_TRANSIENT);
        return {};
    });
}

void fn_db_version(sqlite3_context* ctx, int, sqlite3_value**) {
    guarded(ctx, [&]() -> Status {
        auto v = conn_of(ctx).db_version();
        if (!v) {
            return std::unexpected(v.error());
        }
        sqlite3_result_int64(ctx, *v);
        return {};
    });
}

void drop_conn(void* p) {
    delete static_cast<std::shared_ptr<Connection>*>(p);
}

}  // namespace

Status sync_triggers(Connection& c, const TableInfo& t) {
    for (const auto& [name, sql] : trigger_sql(t)) {
        auto st =
            c.stmts().acquire("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
        if (!st) {
            return std::unexpected(st.error());
        }
        sqlite3_bind_text64(st->get(), 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        auto r = step(c.db(), st->get());
        if (!r) {
            return std::unexpected(r.error());
        }
        if (*r) {
            const auto* cur = reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0));
            if (cur != nullptr && sql == cur) {
                continue;
            }
        }
        if (auto e = exec(c.db(), "DROP TRIGGER IF EXISTS " + quote_ident(name) + ";" + sql); !e) {
            return e;
        }
    }
    return {};
}

int register_functions(sqlite3* db, const std::shared_ptr<Connection>& conn) {
    struct Fn {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    static constexpr Fn kFns[] = {
        {"crsql_as_crr", 1, fn_as_crr},
        {"crsql_begin_alter", 1, fn_begin_alter},
        {"crsql_commit_alter", 1, fn_commit_alter},
        {"crsql_site_id", 0, fn_site_id},
        {"crsql_db_version", 0, fn_db_version},
        {"crsql_capture_insert", -1, fn_capture_insert},
        {"crsql_capture_update", -1, fn_capture_update},
        {"crsql_capture_delete", -1, fn_capture_delete},
    };
    for (const auto& f : kFns) {
        const int rc = sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8,
                                                  new std::shared_ptr<Connection>(conn), f.fn,
                                                  nullptr, nullptr, drop_conn);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    return SQLITE_OK;
}

}  // namespace crsqlite
