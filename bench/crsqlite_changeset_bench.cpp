// Change sets through the core: extraction of 100k local changes as JSON and their application
// to a fresh database, and writes to a replicated table against the same writes to a plain
// table, all on connections with the settings of the account database's write connection.

#include "replication/crsqlite.hpp"
#include "sqlite/sqlite.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

namespace crsqlite = corvanta_core::replication;
namespace sqlite = corvanta_core::sqlite;

// Unwraps a result or throws with `what` in front of the SQLite error text. The result is taken by
// value so that its content can be moved out, which also serves types that cannot be copied.
template <class T>
T must(std::expected<T, sqlite::SqliteError> r, const char* what) {
    if (!r) {
        throw std::runtime_error(std::string(what) + ": " + r.error().display());
    }
    return std::move(*r);
}
// Steps without a value need their own overload, because `*r` on a std::expected<void> gives
// nothing to move or return.
void must(std::expected<void, sqlite::SqliteError> r, const char* what) {
    if (!r) {
        throw std::runtime_error(std::string(what) + ": " + r.error().display());
    }
}

// Holds the database files of one benchmark run, with the process id in the name so that parallel
// processes do not share it. Both benchmarks declare it before their connections, so it is
// destroyed after them and the files are closed when the directory goes.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("crsqlite_changeset_bench_" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failure through `ec` instead of throwing, which out of
        // a destructor would end the process.
        std::filesystem::remove_all(path, ec);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// The replicated tables (one realistic shape, the others minimal) and a plain twin of
// activity_history.
constexpr std::string_view kSchema =
    "CREATE TABLE activity_history (id TEXT NOT NULL PRIMARY KEY, activity_id TEXT NOT NULL "
    "DEFAULT '', field_name TEXT NOT NULL DEFAULT '', old_value TEXT, new_value TEXT, "
    "created_at REAL NOT NULL DEFAULT 0);"
    "CREATE INDEX h_activity ON activity_history (activity_id);"
    "CREATE INDEX h_created ON activity_history (created_at);"
    "CREATE TABLE plain_history (id TEXT NOT NULL PRIMARY KEY, activity_id TEXT NOT NULL "
    "DEFAULT '', field_name TEXT NOT NULL DEFAULT '', old_value TEXT, new_value TEXT, "
    "created_at REAL NOT NULL DEFAULT 0);"
    "CREATE INDEX p_activity ON plain_history (activity_id);"
    "CREATE INDEX p_created ON plain_history (created_at);"
    "CREATE TABLE activity (id TEXT NOT NULL PRIMARY KEY, title TEXT);"
    "CREATE TABLE activity_group (id TEXT NOT NULL PRIMARY KEY, name TEXT);"
    "CREATE TABLE activity_resource (id TEXT NOT NULL PRIMARY KEY, url TEXT);"
    "CREATE TABLE activity_item (id TEXT NOT NULL PRIMARY KEY, title TEXT);"
    "CREATE TABLE contact (id TEXT NOT NULL PRIMARY KEY, name TEXT);"
    "CREATE TABLE contact_note (id TEXT NOT NULL PRIMARY KEY, content TEXT);"
    "CREATE TABLE contact_channel (id TEXT NOT NULL PRIMARY KEY, contact_id TEXT);"
    "CREATE TABLE focus_session (id TEXT NOT NULL PRIMARY KEY, started_at REAL);"
    "CREATE TABLE synced_pref (namespace TEXT NOT NULL, key TEXT NOT NULL, value TEXT, "
    "PRIMARY KEY (namespace, key));"
    "CREATE TABLE work_log (id TEXT NOT NULL PRIMARY KEY, description TEXT);";

// A write connection as the account database sets it up, with the extension loaded and the
// replicated tables registered.
sqlite::Connection open_write_connection(const std::string& path) {
    auto conn =
        must(sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), "open");
    // SQLite takes a change of auto_vacuum without a full VACUUM only while the database is still
    // empty, so this comes before the switch to WAL, which writes to the file, and before the
    // schema.
    must(conn.pragma_update("auto_vacuum", "INCREMENTAL"), "auto_vacuum");
    must(conn.pragma_update("journal_mode", "WAL"), "journal_mode");
    // In WAL mode NORMAL syncs at checkpoints and not at each commit, so even transactions of a
    // single write do not pay for a sync each.
    must(conn.pragma_update("synchronous", "NORMAL"), "synchronous");
    must(conn.pragma_update("foreign_keys", "ON"), "foreign_keys");
    must(conn.set_busy_timeout(std::chrono::milliseconds(5000)), "busy_timeout");
    // A negative cache_size counts KiB instead of pages, so this is about 8 MB. The two byte
    // values below are 256 MiB of mapped file and 64 MiB of journal kept on disk.
    must(conn.pragma_update("cache_size", "-8000"), "cache_size");
    must(conn.pragma_update("mmap_size", "268435456"), "mmap_size");
    must(conn.pragma_update("journal_size_limit", "67108864"), "journal_size_limit");
    must(conn.pragma_update("temp_store", "MEMORY"), "temp_store");
    // The order matters from here on: registration relies on the loaded extension and on tables
    // that exist, so the schema is created between the two.
    if (auto loaded = corvanta_core::replication::load_extension(conn, CRSQLITE_EXTENSION_PATH);
        !loaded) {
        throw std::runtime_error(loaded.error().display());
    }
    must(conn.exec(kSchema), "schema");
    if (auto registered = corvanta_core::replication::register_all_crrs(conn); !registered) {
        throw std::runtime_error(registered.error().display());
    }
    return conn;
}

// Rows of activity_history written in transactions of 1000. An insert writes the row marker and
// all five other columns (old_value as NULL), six changes a row: 16,667 rows give 100,002.
constexpr int kRows = 16'667;

void fill_source(sqlite::Connection& conn) {
    // With 16,667 rows this makes 17 transactions. The last one, b = 16, starts at row 16000 and
    // std::min ends it after row 16666, so it holds 667 rows.
    for (int b = 0; b * 1000 < kRows; ++b) {
        must(conn.exec("BEGIN"), "begin");
        for (int k = b * 1000; k < std::min(kRows, (b + 1) * 1000); ++k) {
            const std::string id = "row-" + std::to_string(k);
            // The remainder by 97 spreads the rows over 97 activity ids, about 172 rows each, so
            // the index on activity_id gets repeated keys.
            must(conn.execute("INSERT INTO activity_history (id, activity_id, field_name, "
                              "new_value, created_at) VALUES (?, ?, 'status', ?, ?)",
                              id, "act-" + std::to_string(k % 97), id + " new value", 1.7e9 + k),
                 "insert");
        }
        must(conn.exec("COMMIT"), "commit");
    }
}

// Times extraction, application and the canonical text separately with its own clock, since the
// library's timer gives one total for all three. The source is filled once and only read in the
// loop, so each round extracts the same changes.
void BM_ExtractAndApply100k(benchmark::State& state) {
    TempDir dir;
    auto src = open_write_connection((dir.path / "src.db").string());
    fill_source(src);
    using clock = std::chrono::steady_clock;
    double extract_s = 0;
    double apply_s = 0;
    double canonical_s = 0;
    std::size_t changes = 0;
    std::size_t bytes = 0;
    int run = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        // Starting from version 0 asks for the whole history, not just what a previous round left
        // over.
        auto out = corvanta_core::replication::extract_changes_since(src, 0);
        const auto t1 = clock::now();
        // Two cases end the run here: the extraction failed, or it succeeded without a change set.
        // Past this check `(*out)->data_json` can be read.
        if (!out || !out->has_value()) {
            state.SkipWithError("extraction failed");
            break;
        }
        // Opening and registering the destination is set-up, so it stays outside the library's
        // timer.
        state.PauseTiming();
        // Each round gets a new file (dst0.db, dst1.db, dst2.db), because a database that already
        // holds the changes would have little left to merge.
        const std::string path = (dir.path / ("dst" + std::to_string(run++) + ".db")).string();
        {
            // The enclosing block ends the life of this connection, and so closes the database,
            // before the file is removed below.
            auto dst = open_write_connection(path);
            state.ResumeTiming();
            const auto t2 = clock::now();
            auto applied = corvanta_core::replication::apply_changeset(dst, (*out)->data_json);
            const auto t3 = clock::now();
            if (!applied) {
                state.SkipWithError(applied.error().display().c_str());
                break;
            }
            auto text = corvanta_core::replication::canonical_full_state(dst);
            // `t3` closes the apply span and opens this one, so the two spans meet without a gap.
            const auto t4 = clock::now();
            state.PauseTiming();
            if (!text) {
                state.SkipWithError(text.error().display().c_str());
                break;
            }
            extract_s += std::chrono::duration<double>(t1 - t0).count();
            apply_s += std::chrono::duration<double>(t3 - t2).count();
            canonical_s += std::chrono::duration<double>(t4 - t3).count();
            // Counted in the destination, so it shows what arrived there; the full source gives
            // 100,002. This and `bytes` are overwritten each round and report the last one, while
            // the times are summed.
            changes = static_cast<std::size_t>(
                must(dst.query_one<std::int64_t>("SELECT count(*) FROM crsql_changes"), "count"));
            bytes = (*out)->data_json.size();
        }
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["json_bytes"] = static_cast<double>(bytes);
    // The sums become means per round.
    state.counters["extract_s"] = extract_s / n;
    state.counters["apply_s"] = apply_s / n;
    state.counters["canonical_s"] = canonical_s / n;
}
BENCHMARK(BM_ExtractAndApply100k)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kBatch = 1000;

// kBatch inserts of new rows, then kBatch updates of two columns of those rows, in transactions
// of `per_tx` writes (1: each write commits on its own).
void write_batch(sqlite::Connection& conn, std::string_view table, std::int64_t& next, int per_tx) {
    // A table name cannot be bound as a parameter, so it is joined into the SQL text; the values
    // are bound. Both tables have the same columns, so one text fits either.
    const std::string insert = "INSERT INTO " + std::string(table) +
                               " (id, activity_id, field_name, old_value, new_value, created_at) "
                               "VALUES (?, ?, 'status', 'open', 'done', ?)";
    const std::string update =
        "UPDATE " + std::string(table) + " SET new_value = ?, created_at = ? WHERE id = ?";
    int in_tx = 0;
    // Opens a transaction only when none is running. With `per_tx` of 1 neither helper does
    // anything and SQLite commits each statement by itself.
    auto begin = [&] {
        if (per_tx > 1 && in_tx == 0) {
            must(conn.exec("BEGIN"), "begin");
        }
    };
    auto end = [&] {
        // The test of `per_tx` comes first, so `in_tx` stays 0 in the single-write case and no
        // COMMIT is sent without a BEGIN.
        if (per_tx > 1 && ++in_tx == per_tx) {
            must(conn.exec("COMMIT"), "commit");
            in_tx = 0;
        }
    };
    // `next` belongs to the caller and keeps counting across calls, so keys never repeat in a
    // table: the first call writes row-0 to row-999, the second row-1000 to row-1999. `first`
    // marks where this call's rows begin for the updates.
    const std::int64_t first = next;
    for (int k = 0; k < kBatch; ++k, ++next) {
        begin();
        must(conn.execute(insert, "row-" + std::to_string(next), "act-" + std::to_string(next % 97),
                          1.7e9 + static_cast<double>(next)),
             "insert");
        end();
    }
    for (std::int64_t n = first; n < next; ++n) {
        begin();
        // The new created_at differs from the inserted one (1.8e9 + n against 1.7e9 + n), so the
        // update also has to move the row's entry in the index on that column.
        must(conn.execute(update, "closed", 1.8e9 + static_cast<double>(n),
                          "row-" + std::to_string(n)),
             "update");
        end();
    }
    // Commits a remainder when `per_tx` does not divide the 2000 writes: 300 would leave 200 open
    // after six full transactions. The registered sizes 10 and 1000 leave none.
    if (in_tx > 0) {
        must(conn.exec("COMMIT"), "commit");
    }
}

// Plain and replicated writes alternating in the same run, on two databases set up alike, with
// their cost ratio as a counter.
void BM_WriteCostRatio(benchmark::State& state) {
    TempDir dir;
    const int per_tx = static_cast<int>(state.range(0));
    // Separate files give each side its own page cache and WAL, so neither side's writes add to
    // the other's checkpoints.
    auto plain = open_write_connection((dir.path / "plain.db").string());
    auto repl = open_write_connection((dir.path / "repl.db").string());
    std::int64_t plain_next = 0;
    std::int64_t repl_next = 0;
    double plain_s = 0;
    double repl_s = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = clock::now();
        write_batch(plain, "plain_history", plain_next, per_tx);
        const auto t1 = clock::now();
        write_batch(repl, "activity_history", repl_next, per_tx);
        const auto t2 = clock::now();
        plain_s += std::chrono::duration<double>(t1 - t0).count();
        repl_s += std::chrono::duration<double>(t2 - t1).count();
    }
    // Each call makes kBatch inserts and kBatch updates, so ten iterations come to 20,000 writes
    // per side.
    const auto writes = static_cast<double>(state.iterations() * 2 * kBatch);
    // Both sides made the same number of writes, so the total times can be divided directly.
    state.counters["ratio"] = repl_s / plain_s;
    state.counters["plain_us_per_write"] = plain_s * 1e6 / writes;
    state.counters["replicated_us_per_write"] = repl_s * 1e6 / writes;
}
// Per call, the three sizes give 2000 single commits, 200 transactions of ten writes, or two
// transactions, one with the inserts and one with the updates.
BENCHMARK(BM_WriteCostRatio)
    ->Args({1})
    ->Args({10})
    ->Args({1000})
    ->ArgNames({"per_tx"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
