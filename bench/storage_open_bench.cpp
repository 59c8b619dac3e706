// Opening an existing account database of 100k messages: the whole set-up of Database::open
// (pragmas, the schema procedure with its column probes, trigger re-issues and migration checks,
// the four read-only companion connections) against a bare sqlite3_open_v2 of the same file
// with the same pragmas (closing is not timed). Both are measured in the same run, alternating;
// "ratio" is open / bare. Target: an open well under 100 ms.

#include "bench_util.hpp"
#include "db/database.hpp"
#include "schema/account_database.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::open_or_throw;
using corvanta_core::db::Database;

constexpr int kMessages = 100000;

// Builds the database once per process: the schema through Database::open, then 100k messages
// written through the message triggers (full-text index, indexing queue, cross-links, labels).
const std::string& populated_path() {
    static AccountFile file{"corvanta-open-bench"};
    static const std::string path = [] {
        auto db = corvanta_core::schema::open_account_database(file.path());
        check(db);
        auto written = (*db)->scoped_transaction(
            [](corvanta_core::sqlite::Connection& conn) -> corvanta_core::db::DatabaseResult<> {
                auto n = conn.execute(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                    "INSERT INTO message (id, channel_id, key, title, preview, metadata, type, "
                    "timestamp, status, created_at, updated_at, is_read, thread_id, sender) "
                    "SELECT printf('m%06d', i), 'ch' || (i % 5), 'ch:' || i, 'Subject ' || i, "
                    "'Preview text of message ' || i, "
                    "'{\"to\":\"a' || (i % 300) || '@example.com\",\"label_ids\":[\"INBOX\"]}', "
                    "'email', 1700000000.0 + i, 'pending', 1700000000.0 + i, 1700000000.0 + i, "
                    "i % 2, 't' || (i / 3), 'Sender ' || (i % 1000) || ' <s' || (i % 1000) || "
                    "'@example.com>' FROM n",
                    kMessages);
                if (!n) {
                    return std::unexpected(
                        corvanta_core::db::DatabaseError::from_sqlite(n.error()));
                }
                return {};
            });
        check(written);
        return file.path();
    }();
    return path;
}

// A bare connection with the write connection's pragmas; closed when dropped.
struct BareDb {
    sqlite3* db = nullptr;
    BareDb(const BareDb&) = delete;
    BareDb& operator=(const BareDb&) = delete;
    explicit BareDb(const std::string& path) {
        if (sqlite3_open_v2(
                path.c_str(), &db,
                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            throw std::runtime_error("bare open failed");
        }
        sqlite3_busy_timeout(db, 5000);
        const char* pragmas =
            "SELECT NOT EXISTS(SELECT 1 FROM sqlite_schema WHERE type = 'table');"
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
            "PRAGMA cache_size = -8000; PRAGMA mmap_size = 268435456;"
            "PRAGMA journal_size_limit = 67108864;";
        if (sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            throw std::runtime_error("bare pragmas failed");
        }
    }
    ~BareDb() { sqlite3_close(db); }
};

void BM_OpenExisting100k(benchmark::State& state) {
    const std::string& path = populated_path();
    double open_s = 0;
    double bare_s = 0;
    for (auto _ : state) {
        // Only the opens are timed: closing checkpoints the log the schema step wrote.
        const auto t0 = std::chrono::steady_clock::now();
        auto db = open_or_throw(path);
        const auto t1 = std::chrono::steady_clock::now();
        db.reset();
        const auto t2 = std::chrono::steady_clock::now();
        {
            BareDb bare(path);
            const auto t3 = std::chrono::steady_clock::now();
            bare_s += std::chrono::duration<double>(t3 - t2).count();
        }
        open_s += std::chrono::duration<double>(t1 - t0).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["open_ms"] = open_s * 1e3 / n;
    state.counters["bare_ms"] = bare_s * 1e3 / n;
    state.counters["ratio"] = open_s / bare_s;
}
BENCHMARK(BM_OpenExisting100k)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BareOpen(benchmark::State& state) {
    const std::string& path = populated_path();
    for (auto _ : state) {
        BareDb bare(path);
        benchmark::DoNotOptimize(bare.db);
    }
}
BENCHMARK(BM_BareOpen)->Unit(benchmark::kMillisecond);

void BM_DatabaseOpen(benchmark::State& state) {
    const std::string& path = populated_path();
    for (auto _ : state) {
        auto db = open_or_throw(path);
        benchmark::DoNotOptimize(db.get());
    }
}
BENCHMARK(BM_DatabaseOpen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
