// Cost of the replicated-table extension: local writes to a replicated table against the same
// writes to a plain table, and extraction plus merge of 100k changes into a fresh database.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Owns one SQLite connection with the replication extension loaded, so plain and replicated tables
// are measured under the same connection settings. Copying is deleted because two owners would
// close the same handle twice.
class Db {
  public:
    explicit Db(const std::string& path, bool temp_in_memory = false) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            throw std::runtime_error("open");
        }
        if (temp_in_memory) {
            exec("PRAGMA temp_store = MEMORY");
        }
        // The settings of the application's write connection.
        exec(
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -8000; "
            "PRAGMA mmap_size = 268435456; PRAGMA journal_size_limit = 67108864; PRAGMA "
            "recursive_triggers = OFF");
        // This switch permits the C call sqlite3_load_extension without enabling the SQL function
        // load_extension(). It is turned off again once the library is in.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
        char* err = nullptr;
        if (sqlite3_load_extension(db_, CRSQLITE_EXTENSION_PATH, nullptr, &err) != SQLITE_OK) {
            const std::string msg = err != nullptr ? err : "load failed";
            // SQLite allocated the message, so it is copied into msg first and then released with
            // sqlite3_free; passing null there does nothing.
            sqlite3_free(err);
            throw std::runtime_error(msg);
        }
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one or more statements and discards any rows, which is why SELECT crsql_as_crr('t') can
    // go through it. The exception text carries the SQL as well as SQLite's message.
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string msg = err != nullptr ? err : "exec failed";
            sqlite3_free(err);
            throw std::runtime_error(msg + ": " + sql);
        }
    }
    // The caller owns the returned statement and has to finalize it before this Db goes, since
    // sqlite3_close refuses to close a connection that still has prepared statements.
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        return st;
    }
    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// The name holds the process id, so concurrent runs do not share a directory. Within one process
// the path is the same each time, and a benchmark starts empty because the previous one removed
// it. Declare it before the databases inside it: locals are destroyed in reverse order, so the
// connections close before the files go.
struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("crsqlite_bench_" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::filesystem::remove_all(path, ec);
    }
};

// The shape of a typical replicated table: text key, a handful of columns, two indexes.
const char* kTable =
    "CREATE TABLE t (id TEXT NOT NULL PRIMARY KEY, activity_id TEXT NOT NULL DEFAULT '', "
    "field_name TEXT NOT NULL DEFAULT '', old_value TEXT, new_value TEXT, created_at REAL NOT "
    "NULL DEFAULT 0, updated_at REAL NOT NULL DEFAULT 0);"
    "CREATE INDEX t_activity ON t (activity_id); CREATE INDEX t_created ON t (created_at);";

constexpr int kBatch = 1000;

// kBatch inserts of new rows, then kBatch updates of two columns; in transactions of `per_tx`
// writes (1: every write commits on its own, as most of the application's writes do).
void write_batch(Db& db, sqlite3_stmt* ins, sqlite3_stmt* upd, std::int64_t& next, int per_tx) {
    // Writes made so far in the open transaction; 0 means that none is open. With per_tx 1 it
    // stays 0 and no BEGIN is sent, so SQLite commits each statement by itself.
    int in_tx = 0;
    auto begin = [&] {
        if (per_tx > 1 && in_tx == 0) {
            db.exec("BEGIN");
        }
    };
    auto end = [&] {
        if (per_tx > 1 && ++in_tx == per_tx) {
            db.exec("COMMIT");
            in_tx = 0;
        }
    };
    // Marks where this batch's keys start, so the update loop revisits exactly the rows just
    // inserted. The caller's counter moves on by kBatch: the first batch covers row-0 to row-999,
    // the second row-1000 to row-1999, and no key repeats.
    const std::int64_t first = next;
    for (int k = 0; k < kBatch; ++k, ++next) {
        const std::string id = "row-" + std::to_string(next);
        // The remainder gives 97 distinct values, so entries in the activity_id index repeat:
        // row-5 and row-102 both get act-5.
        const std::string act = "act-" + std::to_string(next % 97);
        // SQLITE_TRANSIENT makes SQLite copy the text, as the strings die at the end of the
        // iteration while the binding outlives it. The literals below live for the whole program
        // and can be bound without a copy.
        sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, act.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, "status", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, "open", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, "done", -1, SQLITE_STATIC);
        sqlite3_bind_double(ins, 6, 1.7e9 + static_cast<double>(next));
        begin();
        sqlite3_step(ins);
        // A statement that has been stepped must be reset before new values can be bound to it;
        // the next iteration relies on this.
        sqlite3_reset(ins);
        end();
    }
    for (std::int64_t n = first; n < next; ++n) {
        const std::string id = "row-" + std::to_string(n);
        // Differs from the inserted 'done', so the update really changes the value. Neither
        // updated column is indexed, so on the plain table the two secondary indexes are left
        // alone.
        sqlite3_bind_text(upd, 1, "closed", -1, SQLITE_STATIC);
        sqlite3_bind_double(upd, 2, 1.8e9 + static_cast<double>(n));
        sqlite3_bind_text(upd, 3, id.c_str(), -1, SQLITE_TRANSIENT);
        begin();
        sqlite3_step(upd);
        sqlite3_reset(upd);
        end();
    }
    // Commits a last group smaller than per_tx. A batch makes 2000 writes: with per_tx 300, six
    // transactions fill up and the remaining 200 writes are committed here. Transactions may also
    // span both loops; in that case the fourth holds 100 inserts and 200 updates.
    if (in_tx > 0) {
        db.exec("COMMIT");
    }
}

// A database with its table and two prepared statements, kept open across batches so that
// preparation is not part of the measured cost. The table grows by kBatch rows with each batch.
struct Writer {
    Db db;
    sqlite3_stmt* ins;
    sqlite3_stmt* upd;
    std::int64_t next = 0;
    Writer(const std::string& path, bool replicated, bool temp_in_memory = false)
        : db(path, temp_in_memory) {
        db.exec(kTable);
        if (replicated) {
            // Converts the still empty table into a replicated one before the statements are
            // prepared and any row is written.
            db.exec("SELECT crsql_as_crr('t')");
        }
        ins = db.prepare(
            "INSERT INTO t (id, activity_id, field_name, old_value, new_value, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?)");
        upd = db.prepare("UPDATE t SET new_value = ?, updated_at = ? WHERE id = ?");
    }
    ~Writer() {
        // The destructor body runs before the member db is destroyed, so both statements are gone
        // by the time the connection closes.
        sqlite3_finalize(ins);
        sqlite3_finalize(upd);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void batch(int per_tx) { write_batch(db, ins, upd, next, per_tx); }
};

// Set-up happens before the loop and is not timed. One iteration is one batch, on a table that
// keeps the rows of earlier iterations.
void BM_Writes(benchmark::State& state) {
    TempDir dir;
    const bool replicated = state.range(0) != 0;
    Writer w((dir.path / "w.db").string(), replicated);
    for (auto _ : state) {
        w.batch(static_cast<int>(state.range(1)));
    }
    // A batch is kBatch inserts plus kBatch updates, hence the factor 2.
    state.SetItemsProcessed(state.iterations() * 2 * kBatch);
    state.SetLabel(replicated ? "replicated" : "plain");
}
// Registers all six combinations; the first argument selects the kind of table, the second the
// writes per transaction.
BENCHMARK(BM_Writes)
    ->ArgsProduct({{0, 1}, {1, 10, 1000}})
    ->ArgNames({"replicated", "per_tx"})
    ->Unit(benchmark::kMillisecond);

// Both kinds of writes in the same run, alternating, with their cost ratio as a counter.
void BM_WriteCostRatio(benchmark::State& state) {
    TempDir dir;
    // Second argument 1: statement journals kept in memory (temp_store = MEMORY) on both.
    const bool temp_in_memory = state.range(1) != 0;
    Writer plain((dir.path / "plain.db").string(), false, temp_in_memory);
    Writer repl((dir.path / "repl.db").string(), true, temp_in_memory);
    double plain_s = 0;
    double repl_s = 0;
    using clock = std::chrono::steady_clock;
    // Alternating the two within each iteration lets slow drift in machine load fall on both
    // sides. The time the library reports is their sum; the counters below separate them.
    for (auto _ : state) {
        const auto t0 = clock::now();
        plain.batch(static_cast<int>(state.range(0)));
        const auto t1 = clock::now();
        repl.batch(static_cast<int>(state.range(0)));
        const auto t2 = clock::now();
        plain_s += std::chrono::duration<double>(t1 - t0).count();
        repl_s += std::chrono::duration<double>(t2 - t1).count();
    }
    // For example, 10 iterations are 20,000 writes per side: 0.2 s plain and 0.6 s replicated give
    // a ratio of 3, at 10 and 30 microseconds per write.
    state.counters["ratio"] = repl_s / plain_s;
    state.counters["plain_us_per_write"] =
        plain_s * 1e6 / static_cast<double>(state.iterations() * 2 * kBatch);
    state.counters["replicated_us_per_write"] =
        repl_s * 1e6 / static_cast<double>(state.iterations() * 2 * kBatch);
}
// The fixed iteration count makes every argument set end with the same table size, 10,000 rows on
// each side.
BENCHMARK(BM_WriteCostRatio)
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->ArgNames({"per_tx", "temp_in_memory"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// One row of crsql_changes, copied out of SQLite because column pointers are valid only until the
// next step. The strings double as byte buffers with a length, so zero bytes in pk, site or a blob
// value survive.
struct Change {
    std::string table, pk, cid, site;
    // Tells which of the value fields counts: val_bytes for text and blobs, val_int for integers,
    // val_real for floats, none for null.
    int val_type;
    std::string val_bytes;
    std::int64_t val_int;
    double val_real;
    std::int64_t cv, dv, cl, seq;
};

// Extraction of 100k local changes (20k rows: marker + 4 columns each) and their merge into a
// fresh database, timed separately.
void BM_ExtractMerge100k(benchmark::State& state) {
    TempDir dir;
    Db src((dir.path / "src.db").string());
    src.exec(kTable);
    src.exec("SELECT crsql_as_crr('t')");
    {
        sqlite3_stmt* ins = src.prepare(
            "INSERT INTO t (id, activity_id, field_name, new_value) "
            "VALUES (?, ?, ?, ?)");
        // 20k rows, and with the marker and six columns each that is 140k entries; the
        // extraction below takes the 100k newest.
        for (int b = 0; b < 20; ++b) {
            src.exec("BEGIN");
            for (int k = 0; k < 1000; ++k) {
                const std::string id = "row-" + std::to_string(b * 1000 + k);
                sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins, 2, "act", -1, SQLITE_STATIC);
                sqlite3_bind_text(ins, 3, "status", -1, SQLITE_STATIC);
                // The row's own id serves as new_value, so this column differs from row to row.
                sqlite3_bind_text(ins, 4, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
            src.exec("COMMIT");
        }
        sqlite3_finalize(ins);
    }
    using clock = std::chrono::steady_clock;
    double extract_s = 0;
    double merge_s = 0;
    std::size_t changes = 0;
    int run = 0;
    // The source is only read here, so each iteration extracts the same changes and merges them
    // into a new file.
    for (auto _ : state) {
        const auto t0 = clock::now();
        std::vector<Change> out;
        out.reserve(100'000);
        sqlite3_stmt* q = src.prepare(
            "SELECT [table], [pk], [cid], [val], [col_version], [db_version], [site_id], [cl], "
            "[seq] FROM crsql_changes WHERE [db_version] > ? AND [site_id] = crsql_site_id() "
            "ORDER BY [db_version], [seq] LIMIT 100000");
        // The lower bound 0 lets the query start from the first database version; the site filter
        // keeps to changes made in this database.
        sqlite3_bind_int64(q, 1, 0);
        while (sqlite3_step(q) == SQLITE_ROW) {
            Change c;
            c.table = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            c.pk.assign(static_cast<const char*>(sqlite3_column_blob(q, 1)),
                        static_cast<std::size_t>(sqlite3_column_bytes(q, 1)));
            c.cid = reinterpret_cast<const char*>(sqlite3_column_text(q, 2));
            // The type is read before the value, because sqlite3_column_type is undefined once
            // another accessor has converted the column.
            c.val_type = sqlite3_column_type(q, 3);
            c.val_int = sqlite3_column_int64(q, 3);
            c.val_real = sqlite3_column_double(q, 3);
            if (c.val_type == SQLITE_TEXT || c.val_type == SQLITE_BLOB) {
                const void* p = c.val_type == SQLITE_TEXT
                                    ? static_cast<const void*>(sqlite3_column_text(q, 3))
                                    : sqlite3_column_blob(q, 3);
                c.val_bytes.assign(static_cast<const char*>(p),
                                   static_cast<std::size_t>(sqlite3_column_bytes(q, 3)));
            }
            c.cv = sqlite3_column_int64(q, 4);
            c.dv = sqlite3_column_int64(q, 5);
            c.site.assign(static_cast<const char*>(sqlite3_column_blob(q, 6)),
                          static_cast<std::size_t>(sqlite3_column_bytes(q, 6)));
            c.cl = sqlite3_column_int64(q, 7);
            c.seq = sqlite3_column_int64(q, 8);
            out.push_back(std::move(c));
        }
        sqlite3_finalize(q);
        const auto t1 = clock::now();

        // Creating the destination and its schema belongs to neither phase, so it is kept out of
        // the library's timing and lies between t1 and t2.
        state.PauseTiming();
        const std::string path = (dir.path / ("dst" + std::to_string(run++) + ".db")).string();
        {
            Db dst(path);
            dst.exec(kTable);
            dst.exec("SELECT crsql_as_crr('t')");
            state.ResumeTiming();
            const auto t2 = clock::now();
            sqlite3_stmt* ins = dst.prepare(
                "INSERT INTO crsql_changes ([table], [pk], [cid], [val], [col_version], "
                "[db_version], [site_id], [cl], [seq]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // One transaction holds the whole merge, so the measured time has one commit rather
            // than one for each change.
            dst.exec("BEGIN DEFERRED");
            for (const auto& c : out) {
                // SQLITE_STATIC avoids copies here: out is not modified during the merge and
                // outlives the statement.
                sqlite3_bind_text(ins, 1, c.table.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_blob(ins, 2, c.pk.data(), static_cast<int>(c.pk.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_text(ins, 3, c.cid.c_str(), -1, SQLITE_STATIC);
                // Binds the value with the type it had in the source, so an integer 5 arrives as
                // an integer and not as the text '5'. Null takes the default branch.
                switch (c.val_type) {
                    case SQLITE_INTEGER:
                        sqlite3_bind_int64(ins, 4, c.val_int);
                        break;
                    case SQLITE_FLOAT:
                        sqlite3_bind_double(ins, 4, c.val_real);
                        break;
                    case SQLITE_TEXT:
                        sqlite3_bind_text(ins, 4, c.val_bytes.data(),
                                          static_cast<int>(c.val_bytes.size()), SQLITE_STATIC);
                        break;
                    case SQLITE_BLOB:
                        sqlite3_bind_blob(ins, 4, c.val_bytes.data(),
                                          static_cast<int>(c.val_bytes.size()), SQLITE_STATIC);
                        break;
                    default:
                        sqlite3_bind_null(ins, 4);
                        break;
                }
                sqlite3_bind_int64(ins, 5, c.cv);
                sqlite3_bind_int64(ins, 6, c.dv);
                sqlite3_bind_blob(ins, 7, c.site.data(), static_cast<int>(c.site.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_int64(ins, 8, c.cl);
                sqlite3_bind_int64(ins, 9, c.seq);
                // An insert returns no rows, so a result other than SQLITE_DONE is an error. The
                // break leaves the loop over the changes, and the statement is still finalized
                // below.
                if (sqlite3_step(ins) != SQLITE_DONE) {
                    state.SkipWithError(sqlite3_errmsg(dst.get()));
                    break;
                }
                sqlite3_reset(ins);
            }
            sqlite3_finalize(ins);
            dst.exec("COMMIT");
            const auto t3 = clock::now();
            extract_s += std::chrono::duration<double>(t1 - t0).count();
            merge_s += std::chrono::duration<double>(t3 - t2).count();
            changes = out.size();
            // Paused before the scope ends, so closing dst and deleting its file are not timed.
            // The connection has to be closed before the file is removed.
            state.PauseTiming();
        }
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    // The two times are averages over the iterations, while changes is the count from the last
    // one.
    const auto n = static_cast<double>(state.iterations());
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["extract_s"] = extract_s / n;
    state.counters["merge_s"] = merge_s / n;
}
BENCHMARK(BM_ExtractMerge100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
