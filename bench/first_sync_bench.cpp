// A first mailbox sync as the application runs it: the demo provider in-process (its grown
// mailbox, the development cloud's seed: a text and an HTML part a message, two years, 2,000
// senders) answers over loopback HTTP with its own catalogue's mail configuration, and the
// orchestrator's drain runs the queued "sync_channel" request pass after pass, with the drain's
// own pause between passes, into a fresh account database file on disk (bench_util.hpp's
// data_dir(); CORVANTA_BENCH_DIR moves it, e.g. to a memory file system for comparison).
// 10,000 messages, or CORVANTA_BENCH_MESSAGES (e.g. 100000).
//
// Counters of the sync: "msg_per_s" (messages stored per second from the request to the queue
// being empty), "paused_s" (the drain's pauses within that), "written_MB" (this process's
// /proc/self/io write_bytes over the sync and the closing of the file), "file_MB" (the account
// file after it closed) and "write_ratio" (written / file).
//
// Beside it, in the same iterations, the floor: the rows the sync stored, read from its file,
// written into a fresh file on the same disk through bare SQLite, the `message` table as the
// account schema declares it (its primary key, no other index, no trigger) and the schema's
// full-text table, one FTS5 insert a message, 200 messages a transaction, the same journal,
// durability and writer cache as the account's: "floor_msg_per_s", "floor_written_MB",
// "floor_file_MB", "floor_write_ratio"; "ratio" is floor_msg_per_s / msg_per_s.
//
// Growing the provider's mailbox and seeding the account's rows are not timed.
//
// CORVANTA_BENCH_BODIES=1 also indexes the stored messages' bodies once the sync ended (the
// body index's lane, 200 messages a transaction, until none is left), untimed but counted in
// what the sync wrote and in the write tally.
//
// CORVANTA_BENCH_WRITE_TALLY=1 prints, after each sync, where its writes went: per b-tree of the
// account file, the megabytes its pages put into the WAL and those the checkpoints copied into
// the file (write_tally.hpp). These count what SQLite hands the system; "written_MB" counts the
// page cache pages dirtied, which is less where a page is written again before the system writes
// it out (a WAL frame a transaction writes twice, a copy of a page still dirty).

#include "bench_util.hpp"
#include "demo/demo_provider.hpp"
#include "loopback_drain.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/orchestrator/orchestrator.hpp"
#include "store/catalogue/source_capability.hpp"
#include "store/search/search.hpp"
#include "write_tally.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace http = corvanta_core::provider_http;
namespace orchestrator = corvanta_core::provider_sync::orchestrator;
namespace demo = corvanta_cloud_dev::demo;
using corvanta_base::json::Value;

constexpr const char* kToken = "tok-bench";
constexpr int kFloorChunk = 200;

std::string text_of(const Value& object, std::string_view key) {
    const Value* v = object.if_object() != nullptr ? object.if_object()->find(key) : nullptr;
    return v != nullptr && v->if_string() != nullptr ? *v->if_string() : std::string();
}

// The demo provider of the process, its mailbox grown once, and its mail capability's
// configuration as the cloud's catalogue hands it to the application.
struct Provider {
    corvanta_bench::ScratchDir dir{"corvanta-first-sync-demo"};
    std::unique_ptr<demo::DemoProvider> provider;
    std::string mail_config;
    std::size_t messages = 0;

    Provider() {
        demo::DemoProviderOptions options;
        options.state_file = dir.path() / "demo.sqlite";
        options.seed_messages = static_cast<std::size_t>(corvanta_bench::account_messages(10000));
        provider = std::make_unique<demo::DemoProvider>(options);
        provider->set_token_check([](std::string_view bearer) { return bearer == kToken; });
        messages = provider->counts().messages;
        const Value sources = provider->sources();
        for (const Value& source : *sources.if_array()) {
            if (text_of(source, "slug") != "demo-mail") {
                continue;
            }
            for (const Value& c : *source.if_object()->find("capabilities")->if_array()) {
                if (text_of(c, "slug") == "email") {
                    mail_config =
                        *corvanta_base::json::write_sorted(*c.if_object()->find("configuration"));
                }
            }
        }
        if (mail_config.empty()) {
            throw std::runtime_error("the demo catalogue has no mail configuration");
        }
    }
};

Provider& provider() {
    static Provider p;
    return p;
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error != nullptr ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error(sql.substr(0, 60) + ": " + text);
    }
}

std::vector<std::string> texts(sqlite3* db, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(stmt, 0);
        out.emplace_back(t != nullptr ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(stmt);
    return out;
}

struct Figures {
    double seconds = 0;
    std::int64_t written = 0;
    std::int64_t file = 0;
    std::int64_t messages = 0;
};

// The first sync into a fresh account file at `path`; the drain's pauses add to `paused`.
Figures first_sync(const std::string& path, double& paused) {
    Provider& demo_provider = provider();
    const std::vector<std::uint8_t> key(32, 7);
    const auto blob = http::seal_token_blob(key, Value::object({{"accessToken", kToken}}));
    if (!blob) {
        throw std::runtime_error("sealing the token failed");
    }
    Figures figures;
    std::int64_t written_before = 0;
    std::chrono::steady_clock::time_point started;
    {
        auto db = corvanta_bench::open_or_throw(path);
        orchestrator::Repositories repos(db);
        {
            auto held = db->lock_conn();
            corvanta_bench::check(held->exec(
                "INSERT INTO source (id, slug) VALUES ('src-demo', 'demo-mail');"
                "INSERT INTO capability (id, slug) VALUES ('cap-email', 'email');"
                "INSERT INTO connection (id, source_id, name, status, tokens) VALUES ('k1',"
                " 'src-demo', 'Demo Mail', 'active', '" +
                *blob +
                "');"
                "INSERT INTO channel (id, connection_id, source_id, capability, name, "
                "external_id, status) VALUES ('ch-1', 'k1', 'src-demo', 'email', "
                "'dev@corvanta.test', 'dev@corvanta.test', 'active');"));
        }
        corvanta_core::SourceCapability configured;
        configured.id = "sc-1";
        configured.source_id = "src-demo";
        configured.capability_id = "cap-email";
        configured.configuration_json = demo_provider.mail_config;
        corvanta_bench::check(corvanta_core::store::SourceCapabilityTable::upsert(*db, configured));

        corvanta_core::provider_sync::DrainInputs inputs =
            corvanta_bench::loopback_drain_inputs(db, key);
        // The application's services (its write-back and its pause), loopback allowed.
        orchestrator::DrainServices services;
        services.config_read.allow_loopback_http = true;
        services.pause = [&paused](std::chrono::milliseconds delay) {
            const auto from = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(delay);
            paused +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        };

        written_before = corvanta_bench::written_bytes();
        started = std::chrono::steady_clock::now();
        // Connecting the account queues its channel's first sync.
        corvanta_bench::check(repos.action_queue.request_sync_channel(
            "ch-1", "k1", "{}", corvanta_base::clock::now_seconds()));
        for (int drains = 0;; ++drains) {
            const auto report =
                orchestrator::drain_queue_with_unsubscribe_mode(repos, inputs, services);
            if (!report.errors.empty()) {
                throw std::runtime_error(report.errors.front());
            }
            if (report.channels_failed != 0) {
                throw std::runtime_error("the channel's sync failed");
            }
            auto left = repos.action_queue.list({});
            corvanta_bench::check(left);
            if (left->empty()) {
                break;
            }
            if (drains > 1000) {
                throw std::runtime_error("the first sync does not end");
            }
        }
        figures.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const char* bodies = std::getenv("CORVANTA_BENCH_BODIES");
        if (bodies != nullptr && *bodies != '\0') {
            corvanta_core::store::SearchRepository search(db);
            for (;;) {
                auto indexed = search.index_pending_message_bodies(200);
                corvanta_bench::check(indexed);
                if (*indexed == 0) {
                    break;
                }
            }
        }
        auto held = db->lock_conn();
        auto count = held->query_one<std::int64_t>("SELECT count(*) FROM message");
        corvanta_bench::check(count);
        figures.messages = *count;
    }
    // The file is closed (its log checkpointed into it) before the bytes are read.
    figures.written = corvanta_bench::written_bytes() - written_before;
    figures.file = corvanta_bench::file_bytes(path);
    return figures;
}

// The floor's write of the rows in the synced file at `source` into a fresh file at `path`.
Figures bare_floor(const std::string& source, const std::string& path) {
    Figures figures;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        throw std::runtime_error("the floor's file did not open");
    }
    std::vector<std::string> bounds;
    try {
        exec(db,
             "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
             "PRAGMA cache_size = -8192;");
        sqlite3_stmt* attach = nullptr;
        sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS src", -1, &attach, nullptr);
        sqlite3_bind_text(attach, 1, source.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(attach) != SQLITE_DONE) {
            sqlite3_finalize(attach);
            throw std::runtime_error("the synced file did not attach");
        }
        sqlite3_finalize(attach);
        // The schema's own declarations of the two tables.
        for (const char* name : {"message", "search_index"}) {
            const auto sql = texts(
                db, std::string("SELECT sql FROM src.sqlite_master WHERE name = '") + name + "'");
            if (sql.size() != 1) {
                throw std::runtime_error(std::string("the schema has no ") + name);
            }
            exec(db, sql.front());
        }
        const auto rowids = texts(db, "SELECT rowid FROM src.message ORDER BY rowid");
        for (std::size_t i = 0; i < rowids.size(); i += kFloorChunk) {
            const std::size_t last = std::min(rowids.size(), i + kFloorChunk) - 1;
            bounds.push_back(rowids[i] + " AND " + rowids[last]);
        }
        const std::int64_t written_before = corvanta_bench::written_bytes();
        const auto started = std::chrono::steady_clock::now();
        for (const std::string& range : bounds) {
            exec(db,
                 "BEGIN IMMEDIATE;"
                 "INSERT INTO main.message SELECT * FROM src.message WHERE rowid BETWEEN " +
                     range +
                     ";"
                     "INSERT INTO main.search_index (entity_type, entity_id, title, content, "
                     "metadata) SELECT 'message', id, title, preview, sender FROM src.message "
                     "WHERE rowid BETWEEN " +
                     range + ";COMMIT;");
        }
        exec(db, "DETACH DATABASE src");
        figures.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        figures.messages = static_cast<std::int64_t>(rowids.size());
        sqlite3_close(db);
        db = nullptr;
        figures.written = corvanta_bench::written_bytes() - written_before;
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    figures.file = corvanta_bench::file_bytes(path);
    return figures;
}

void FirstSyncThroughTheDrain(benchmark::State& state) {
    const std::size_t expected = provider().messages;
    Figures sync;
    Figures floor;
    double paused = 0;
    constexpr double kMB = 1024.0 * 1024.0;
    const char* tally_set = std::getenv("CORVANTA_BENCH_WRITE_TALLY");
    const bool tally = tally_set != nullptr && *tally_set != '\0';
    if (tally) {
        corvanta_bench::WriteTally::install("/account.db");
    }
    for (auto _ : state) {
        corvanta_bench::ScratchDir dir("corvanta-first-sync");
        if (tally) {
            corvanta_bench::WriteTally::install().reset();
        }
        const Figures one = first_sync(dir.file("account.db"), paused);
        if (tally) {
            corvanta_bench::WriteTally::install().report(dir.file("account.db"));
        }
        if (one.messages != static_cast<std::int64_t>(expected)) {
            throw std::runtime_error("stored " + std::to_string(one.messages) + " of " +
                                     std::to_string(expected) + " messages");
        }
        state.SetIterationTime(one.seconds);
        const Figures bare = bare_floor(dir.file("account.db"), dir.file("floor.db"));
        for (auto [into, from] : {std::pair{&sync, &one}, std::pair{&floor, &bare}}) {
            into->seconds += from->seconds;
            into->written += from->written;
            into->file += from->file;
            into->messages += from->messages;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["messages"] = static_cast<double>(expected);
    state.counters["msg_per_s"] = static_cast<double>(sync.messages) / sync.seconds;
    state.counters["paused_s"] = paused / n;
    state.counters["written_MB"] = static_cast<double>(sync.written) / n / kMB;
    state.counters["file_MB"] = static_cast<double>(sync.file) / n / kMB;
    state.counters["write_ratio"] =
        static_cast<double>(sync.written) / static_cast<double>(sync.file);
    state.counters["floor_msg_per_s"] = static_cast<double>(floor.messages) / floor.seconds;
    state.counters["floor_written_MB"] = static_cast<double>(floor.written) / n / kMB;
    state.counters["floor_file_MB"] = static_cast<double>(floor.file) / n / kMB;
    state.counters["floor_write_ratio"] =
        static_cast<double>(floor.written) / static_cast<double>(floor.file);
    state.counters["ratio"] = state.counters["floor_msg_per_s"] / state.counters["msg_per_s"];
}

BENCHMARK(FirstSyncThroughTheDrain)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
