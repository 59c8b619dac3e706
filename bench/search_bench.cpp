// Keyword search over an account database of 100k messages whose bodies are indexed: the p50 of
// SearchRepository::search (sanitising, index query, body query, merge, snippets) against the
// p50 of the bare FTS5 MATCH statements of the same expression, measured alternately in the same
// run on a plain read-only connection. "ratio" = search p50 / p50 of the two bare MATCHes (the
// index and the body table, each ORDER BY rank LIMIT 2 x limit); "ratio_index_only" compares
// with the MATCH on search_index alone. Targets: search p50 under 10 ms, ratio under 2. Body
// indexing throughput is measured on batches of re-queued bodies.

#include "bench_util.hpp"
#include "db/database.hpp"
#include "store/search/search.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::open_or_throw;
using corvanta_core::db::Database;
using corvanta_core::db::DatabaseError;
using corvanta_core::db::DatabaseResult;
using corvanta_core::sqlite::Connection;
using corvanta_core::store::SearchRepository;

// 100k unless a scaling run asks for another size.
const int kMessages = corvanta_bench::account_messages(100000);
// Passed to search as its result limit; each bare statement gets twice this, so 40 rows at most.
constexpr std::uint32_t kLimit = 20;

// A vocabulary of 5000 made-up words drawn with a Zipf-like skew, so that queries range from
// very common to rare words.
class Words {
  public:
    // The fixed seed makes the generator start from the same state on each run, which keeps
    // message texts comparable between runs.
    Words() : rng_(12345) {
        for (int i = 0; i < 5000; ++i) {
            std::string w;
            int v = i;
            // Writes i in base 26 with the lowest digit first, so each index gives a different
            // word: 0 becomes "wax", 25 "wzx" and 26 "wabx". The do-while is what gives index 0
            // its one letter.
            do {
                w.push_back(static_cast<char>('a' + v % 26));
                v /= 26;
            } while (v > 0);
            words_.push_back("w" + w + "x");
        }
        std::vector<double> weights;
        for (int i = 0; i < 5000; ++i) {
            // The weight falls with the index: word 0 is drawn twice as often as word 1 and ten
            // times as often as word 9. The distribution normalises the weights itself, so they
            // need not add up to 1.
            weights.push_back(1.0 / (i + 1));
        }
        dist_ = std::discrete_distribution<int>(weights.begin(), weights.end());
    }
    // Each word drawn advances the shared generator, so a text depends on all the draws before it.
    // Adding or reordering calls changes the stored messages.
    std::string sentence(int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                out.push_back(' ');
            }
            out += words_[static_cast<std::size_t>(dist_(rng_))];
        }
        return out;
    }
    // A lower rank means a commoner word. The rank is not checked and must be below 5000.
    [[nodiscard]] const std::string& word(std::size_t rank) const { return words_[rank]; }

  private:
    std::mt19937 rng_;
    std::vector<std::string> words_;
    std::discrete_distribution<int> dist_;
};

// Members are destroyed in reverse order, so the repository and this handle to the database go
// before the account file they work on. Keep dir first.
struct Fixture {
    AccountFile dir{"corvanta-search-bench"};
    std::shared_ptr<Database> db;
    std::unique_ptr<SearchRepository> repo;
    Words words;
};

// Both benchmarks share this one account. The static initialiser fills and indexes it on the first
// call, which must come before a timed loop begins; later calls only return the reference.
Fixture& fixture() {
    static Fixture fixture_instance;
    static Fixture* f = [] {
        Fixture* fx = &fixture_instance;
        fx->db = open_or_throw(fx->dir.path());
        fx->repo = std::make_unique<SearchRepository>(fx->db);
        // One transaction holds all the inserts, which avoids a commit for every message.
        auto written = fx->db->scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
            for (int i = 0; i < kMessages; ++i) {
                const std::string body = "Hello,\n\n" + fx->words.sentence(60) + "\n\n" +
                                         fx->words.sentence(30) + "\n\nOn Mon, Someone wrote:\n> " +
                                         fx->words.sentence(20);
                std::string data = "{\"text\":\"";
                for (char c : body) {
                    // Only newlines are escaped, since the generated words and the fixed phrases
                    // hold no quotes, backslashes or other control characters. Text with any of
                    // those would need real JSON escaping here.
                    data += c == '\n' ? std::string("\\n") : std::string(1, c);
                }
                data += "\"}";
                // The index i supplies several columns: message 42 gets id m000042, channel ch2,
                // timestamp 1700000042 and Sender 42. The zero padding makes text order match
                // numeric order up to 999,999, which the re-queueing by id in BM_BodyIndexing
                // builds on.
                auto r = conn.execute(
                    "INSERT INTO message (id, channel_id, title, preview, data, type, timestamp, "
                    "status, sender) VALUES (printf('m%06d', ?1), 'ch' || (?1 % 5), ?2, ?3, ?4, "
                    "'email', 1700000000.0 + ?1, 'pending', 'Sender ' || (?1 % 1000))",
                    i, fx->words.sentence(6), fx->words.sentence(15), data);
                if (!r) {
                    return std::unexpected(DatabaseError::from_sqlite(r.error()));
                }
            }
            return {};
        });
        check(written);
        // Repeats until a call reports no bodies indexed, so the searches are not timed against a
        // half-filled body index.
        for (;;) {
            auto n = fx->repo->index_pending_message_bodies(5000);
            check(n);
            if (*n == 0) {
                break;
            }
        }
        return fx;
    }();
    return *f;
}

// A read-only connection with no wrapper: the baseline.
struct BareDb {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_stmt* body_stmt = nullptr;
    explicit BareDb(const std::string& path) {
        // Read-only mode does not create a missing file, so the fixture must exist first. NOMUTEX
        // leaves out SQLite's connection lock, so one thread at a time may use this object.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("bare open failed");
        }
        // The same cache and mapping sizes as the store's read connections.
        if (sqlite3_exec(db, "PRAGMA cache_size = -8000; PRAGMA mmap_size = 268435456;", nullptr,
                         nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        // The rank must stay the last column, because run() reads the last one whichever statement
        // it is given.
        if (sqlite3_prepare_v2(db,
                               "SELECT entity_type, entity_id, title, content, rank FROM "
                               "search_index WHERE search_index MATCH ?1 ORDER BY rank LIMIT ?2",
                               -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        if (sqlite3_prepare_v2(db,
                               "SELECT rowid, rank FROM message_body_index WHERE "
                               "message_body_index MATCH ?1 ORDER BY rank LIMIT ?2",
                               -1, &body_stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
    }
    // A copy would finalise the same statements and close the same connection twice.
    BareDb(const BareDb&) = delete;
    BareDb& operator=(const BareDb&) = delete;
    ~BareDb() {
        // Statements go first, because sqlite3_close refuses to close a connection that still has
        // unfinalised ones.
        sqlite3_finalize(stmt);
        sqlite3_finalize(body_stmt);
        sqlite3_close(db);
    }
    static int run(sqlite3_stmt* stmt, const std::string& expression, int limit) {
        sqlite3_bind_text(stmt, 1, expression.data(), static_cast<int>(expression.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 2, limit);
        int rows = 0;
        // Steps through the rows and reads each rank, so the timing covers producing the full
        // result and not just its first row.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_double(stmt, sqlite3_column_count(stmt) - 1));
            ++rows;
        }
        // SQLite rejects new bindings on a statement that has been stepped and not reset, so the
        // next call depends on this.
        sqlite3_reset(stmt);
        return rows;
    }
};

// Takes a copy because it sorts. For an even count it returns the upper middle value: with 300
// samples, the 151st smallest. No samples give 0.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Queries from common to rare words, one and two words.
std::vector<std::string> queries(const Words& w) {
    return {w.word(10),   w.word(60),   w.word(250),
            w.word(1000), w.word(3000), w.word(20) + " " + w.word(300)};
}

void BM_KeywordSearch100k(benchmark::State& state) {
    Fixture& f = fixture();
    BareDb bare(f.dir.path());
    const auto qs = queries(f.words);
    std::vector<double> search_ms;
    std::vector<double> bare_ms;
    std::vector<double> index_only_ms;
    std::size_t i = 0;
    for (auto _ : state) {
        // Cycles through the six queries, so 300 iterations run each one 50 times and the medians
        // describe the whole mix.
        const std::string& q = qs[i++ % qs.size()];
        const auto t0 = std::chrono::steady_clock::now();
        auto hits = f.repo->search(q, {}, kLimit);
        const auto t1 = std::chrono::steady_clock::now();
        if (!hits) {
            state.SkipWithError(hits.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(hits->data());
        // Falls between t1 and t2, so this extra sanitising counts towards neither side; the
        // search's own share is already inside its time.
        const std::string expression = corvanta_core::store::sanitize_fts_query(q);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(BareDb::run(bare.stmt, expression, static_cast<int>(kLimit * 2)));
        const auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            BareDb::run(bare.body_stmt, expression, static_cast<int>(kLimit * 2)));
        const auto t4 = std::chrono::steady_clock::now();
        search_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        // t2 to t4 spans both bare statements, while t2 to t3 spans only the one on search_index.
        bare_ms.push_back(std::chrono::duration<double, std::milli>(t4 - t2).count());
        index_only_ms.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        // Manual time is given in seconds, unlike the millisecond samples above.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double search_p50 = median(search_ms);
    const double bare_p50 = median(bare_ms);
    state.counters["search_p50_ms"] = search_p50;
    state.counters["bare_p50_ms"] = bare_p50;
    const double index_only_p50 = median(index_only_ms);
    // A zero baseline reports a ratio of 0 instead of dividing by it.
    state.counters["ratio"] = bare_p50 > 0 ? search_p50 / bare_p50 : 0;
    state.counters["index_only_p50_ms"] = index_only_p50;
    state.counters["ratio_index_only"] = index_only_p50 > 0 ? search_p50 / index_only_p50 : 0;
}
// With manual time the reported figure covers the search alone; otherwise the bare statements
// would be included.
BENCHMARK(BM_KeywordSearch100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

// Re-queues `batch` bodies, then times one indexing call over them (old rows are deleted with
// the stored text and the new text inserted).
void BM_BodyIndexing(benchmark::State& state) {
    Fixture& f = fixture();
    const auto batch = static_cast<std::uint32_t>(state.range(0));
    std::int64_t done = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto queued = f.db->scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
            // The offset moves on by one batch each round and wraps at the message count. With a
            // batch of 500 the rounds start at 0, 500, 1000 and so on, so successive rounds
            // re-index different messages.
            auto r = conn.execute(
                "UPDATE indexing SET body_status = 'pending', body_generation = body_generation "
                "+ 1 WHERE entity_type = 'message' AND entity_id IN (SELECT id FROM message "
                "ORDER BY id LIMIT ?1 OFFSET ?2)",
                batch, (round++ * batch) % kMessages);
            if (!r) {
                return std::unexpected(DatabaseError::from_sqlite(r.error()));
            }
            return {};
        });
        if (!queued) {
            state.SkipWithError(queued.error().display().c_str());
            return;
        }
        state.ResumeTiming();
        auto n = f.repo->index_pending_message_bodies(batch);
        if (!n) {
            state.SkipWithError(n.error().display().c_str());
            return;
        }
        // Adds what the call reports, not the batch size, so the items per second reflect bodies
        // really indexed.
        done += *n;
    }
    state.SetItemsProcessed(done);
}
BENCHMARK(BM_BodyIndexing)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// Benchmarks run in the order they are registered, so the searches are measured before
// BM_BodyIndexing rewrites part of the shared body index.
BENCHMARK_MAIN();
