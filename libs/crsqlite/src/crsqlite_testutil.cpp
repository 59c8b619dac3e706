/*
 * Gives the tests a thin layer over a SQLite connection that can load the extension, plus helpers
 * that move change rows between databases. Results travel from query through read_cell into Rows,
 * which compare with ==, and go back through bind_cell when changes are inserted. full_state,
 * local_changes and insert_changes share one order of nine columns, so rows read from one database
 * can be merged into another as they are. Db methods mostly report failures as test expectations,
 * while try_exec and the insert helpers return the error text, so that a test can expect a
 * refusal.
 */
#include "crsqlite_testutil.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace crsqlite_test {

namespace {

// Fills only the field that belongs to the type; the others keep their defaults, so the defaulted
// == on Cell compares just type and value.
Cell read_cell(sqlite3_stmt* st, int col) {
    Cell c;
    c.type = sqlite3_column_type(st, col);
    switch (c.type) {
        case SQLITE_INTEGER:
            c.i = sqlite3_column_int64(st, col);
            break;
        case SQLITE_FLOAT:
            c.d = sqlite3_column_double(st, col);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void* p = c.type == SQLITE_TEXT
                                ? static_cast<const void*>(sqlite3_column_text(st, col))
                                : sqlite3_column_blob(st, col);
            // SQLite returns a null pointer for a zero-length blob, hence the "" fallback. The
            // explicit length keeps embedded zero bytes.
            c.bytes.assign(p != nullptr ? static_cast<const char*>(p) : "",
                           static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
            break;
        }
        default:
            break;
    }
    return c;
}

// The reverse of read_cell. idx counts from 1, as SQLite parameters do.
void bind_cell(sqlite3_stmt* st, int idx, const Cell& c) {
    switch (c.type) {
        case SQLITE_INTEGER:
            sqlite3_bind_int64(st, idx, c.i);
            break;
        case SQLITE_FLOAT:
            sqlite3_bind_double(st, idx, c.d);
            break;
        case SQLITE_TEXT:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the cell need not outlive the call.
            sqlite3_bind_text(st, idx, c.bytes.data(), static_cast<int>(c.bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        case SQLITE_BLOB:
            sqlite3_bind_blob(st, idx, c.bytes.data(), static_cast<int>(c.bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        default:
            sqlite3_bind_null(st, idx);
            break;
    }
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup when a failed comparison prints a Cell.
void PrintTo(const Cell& c, std::ostream* out) {
    *out << describe({{c}});
}

std::string describe(const Rows& rows) {
    std::ostringstream out;
    for (const auto& r : rows) {
        for (const auto& c : r) {
            switch (c.type) {
                case SQLITE_INTEGER:
                    out << c.i;
                    break;
                case SQLITE_FLOAT:
                    // The suffix tells REAL 1.0, printed as 1f, from INTEGER 1.
                    out << c.d << "f";
                    break;
                case SQLITE_TEXT:
                    out << "'" << c.bytes << "'";
                    break;
                case SQLITE_BLOB:
                    out << "x'";
                    for (unsigned char ch : c.bytes) {
                        // Two separate digits keep leading zeros: byte 10 prints as 0a. std::dec
                        // restores the stream for later integers.
                        out << std::hex << (ch >> 4) << (ch & 15) << std::dec;
                    }
                    out << "'";
                    break;
                default:
                    out << "NULL";
                    break;
            }
            out << " ";
        }
        out << "\n";
    }
    return out.str();
}

Db::Db(const std::string& path, bool load) {
    const int rc = sqlite3_open_v2(
        path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    // A constructor cannot use ASSERT_, which returns from the function, so a failure is recorded
    // and construction goes on.
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db_);
    sqlite3_exec(db_, "PRAGMA recursive_triggers = OFF", nullptr, nullptr, nullptr);
    if (!load) {
        return;
    }
    // This switch allows loading through the C API only, not through the SQL function
    // load_extension().
    EXPECT_EQ(sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr), SQLITE_OK);
    char* err = nullptr;
    const int lrc = sqlite3_load_extension(db_, CRSQLITE_EXTENSION_PATH, nullptr, &err);
    EXPECT_EQ(lrc, SQLITE_OK) << (err != nullptr ? err : "");
    sqlite3_free(err);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
}

// The expectation also checks each test for leftover statements, since sqlite3_close fails while
// one is unfinalized.
Db::~Db() {
    if (db_ != nullptr) {
        EXPECT_EQ(close(), SQLITE_OK);
    }
}

int Db::close() {
    const int rc = sqlite3_close(db_);
    // On SQLITE_BUSY the handle stays open and usable, so it is kept. Clearing it on success stops
    // the destructor from closing twice.
    if (rc == SQLITE_OK) {
        db_ = nullptr;
    }
    return rc;
}

void Db::exec(const std::string& sql) {
    const std::string err = try_exec(sql);
    // ASSERT_ returns from exec only; the calling test carries on.
    ASSERT_EQ(err, "") << sql;
}

// Execution stops at the first failing statement. What earlier statements did stays, including a
// transaction they opened.
std::string Db::try_exec(const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    std::string out = rc == SQLITE_OK ? "" : (err != nullptr ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    return out;
}

// Only the first statement in sql is compiled and run. On an error the rows read so far are
// returned.
Rows Db::query(const std::string& sql) {
    Rows rows;
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    if (rc != SQLITE_OK) {
        return rows;
    }
    int s = 0;
    while ((s = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<Cell> row;
        for (int k = 0; k < sqlite3_column_count(st); ++k) {
            row.push_back(read_cell(st, k));
        }
        rows.push_back(std::move(row));
    }
    EXPECT_EQ(s, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return rows;
}

// Returns -1 without a row; a value of another type fails the expectation and yields 0.
std::int64_t Db::scalar_int(const std::string& sql) {
    const Rows r = query(sql);
    EXPECT_EQ(r.size(), 1u) << sql;
    if (r.empty() || r[0].empty()) {
        return -1;
    }
    EXPECT_EQ(r[0][0].type, SQLITE_INTEGER) << sql;
    return r[0][0].i;
}

std::string Db::scalar_blob(const std::string& sql) {
    const Rows r = query(sql);
    EXPECT_EQ(r.size(), 1u) << sql;
    if (r.empty() || r[0].empty()) {
        return {};
    }
    EXPECT_EQ(r[0][0].type, SQLITE_BLOB) << sql;
    return r[0][0].bytes;
}

Rows full_state(Db& db) {
    return db.query(
        "SELECT [table], [pk], [cid], [val], [col_version], [db_version], [site_id], [cl], "
        "[seq] FROM crsql_changes ORDER BY [table], [pk], [cid], [site_id], [db_version], [seq]");
}

// The bound is exclusive: since 0 returns everything local from version 1 on.
Rows local_changes(Db& db, std::int64_t since) {
    return db.query(
        "SELECT [table], [pk], [cid], [val], [col_version], [db_version], [site_id], [cl], "
        "[seq] FROM crsql_changes WHERE [db_version] > " +
        std::to_string(since) + " AND [site_id] = crsql_site_id() ORDER BY [db_version], [seq]");
}

namespace {

// Each row must hold nine cells, as the index is not checked. It stops at the first refused row;
// undoing the earlier ones is left to the caller.
std::string insert_changes(Db& db, const Rows& changes) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.get(),
                       "INSERT INTO crsql_changes ([table], [pk], [cid], [val], [col_version], "
                       "[db_version], [site_id], [cl], [seq]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &st, nullptr);
    std::string err;
    for (const auto& row : changes) {
        for (int k = 0; k < 9; ++k) {
            bind_cell(st, k + 1, row[static_cast<std::size_t>(k)]);
        }
        if (sqlite3_step(st) != SQLITE_DONE) {
            err = sqlite3_errmsg(db.get());
            break;
        }
        // A statement must be reset before it can take new bindings.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return err;
}

}  // namespace

// Fails if a transaction is already open, because BEGIN does not nest. A refused row rolls back
// the whole batch.
std::string merge_changes(Db& db, const Rows& changes) {
    if (auto e = db.try_exec("BEGIN DEFERRED"); !e.empty()) {
        return e;
    }
    if (std::string err = insert_changes(db, changes); !err.empty()) {
        (void)db.try_exec("ROLLBACK");
        return err;
    }
    if (auto e = db.try_exec("COMMIT"); !e.empty()) {
        return e;
    }
    return {};
}

std::string insert_change(Db& db, const std::vector<Cell>& change) {
    return insert_changes(db, {change});
}

TempDir::TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("crsqlite_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

// The error_code overload keeps the destructor from throwing. Declare the TempDir before any Db
// that uses it, so that the connections close first.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace crsqlite_test
