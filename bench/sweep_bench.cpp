// A bulk sweep through the storage handle: archiving the 10k pending messages of one channel
// (2,500 conversations) with a confirmed count, which in one transaction selects and updates
// the rows (the message triggers included), writes 10k triage events, queues the provider
// actions and journals the sweep, then re-derives the 2,500 thread rows and notifies.
//
// - SweepBatchChannel: the channel's source declares "batch_archive" (10 batch actions).
// - SweepPerMessageChannel: it does not (10k actions, one per message).
// In the same iterations the same rows are archived with the bare UPDATE (one statement in one
// transaction, no actions, events, journal or threads); "ratio" is sweep / bare UPDATE. The rows
// are put back untimed after each step.

#include "bench_util.hpp"
#include "corvanta/storage_handle.hpp"
#include "db/database.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::open_or_throw;
using corvanta_core::db::DatabaseResult;
using corvanta_core::sqlite::Connection;

constexpr int kMessages = 10000;
constexpr double kBaseTime = 1700000000.0;

struct Account {
    AccountFile file{"corvanta-sweep-bench"};
    std::shared_ptr<corvanta_core::db::Database> side;
    std::shared_ptr<corvanta_core::StorageHandle> handle;

    Account() {
        auto opened = corvanta_core::StorageHandle::open(file.path());
        check(opened);
        handle = *opened;
        side = open_or_throw(file.path());
        check(side->scoped_transaction([](Connection& conn) -> DatabaseResult<> {
            check(conn.exec(
                "INSERT INTO source (id, slug) VALUES ('s-batch', 'batchmail'), "
                "('s-plain', 'plainmail');"
                "INSERT INTO capability (id, slug) VALUES ('cap-mail', 'email');"
                "INSERT INTO source_capability (id, source_id, capability_id, configuration) "
                "VALUES ('sc1', 's-batch', 'cap-mail', "
                "'{\"actions\":{\"archive\":{},\"batch_archive\":{}}}'), "
                "('sc2', 's-plain', 'cap-mail', '{\"actions\":{\"archive\":{}}}');"
                "INSERT INTO connection (id, source_id, status) VALUES "
                "('k-batch', 's-batch', 'active'), ('k-plain', 's-plain', 'active');"
                "INSERT INTO channel (id, connection_id, capability) VALUES "
                "('cb', 'k-batch', 'email'), ('cp', 'k-plain', 'email');"));
            for (const char* channel : {"cb", "cp"}) {
                check(conn.execute(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                    "INSERT INTO message (id, channel_id, key, title, preview, metadata, type, "
                    "timestamp, status, created_at, updated_at, is_read, thread_id, sender) "
                    "SELECT ?2 || printf('-%06d', i), ?2, ?2 || ':' || i, 'Subject ' || i, "
                    "'Preview ' || i, '{\"label_ids\":[\"INBOX\"]}', 'email', ?3 + i, "
                    "'pending', ?3 + i, ?3 + i, i % 2, 't' || (i / 4), "
                    "'Sender ' || (i % 200) || ' <s' || (i % 200) || '@example.com>' FROM n",
                    kMessages, channel, kBaseTime));
            }
            return {};
        }));
    }

    // Puts the channel's rows back into the inbox and drops what sweeps left behind.
    void reset(const std::string& channel) const {
        check(side->scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
            check(conn.execute("UPDATE message SET status = 'pending' WHERE channel_id = ?1",
                               channel));
            check(conn.exec(
                "DELETE FROM action_queue; DELETE FROM triage_event; DELETE FROM sweep_journal;"));
            return {};
        }));
    }

    void bare_update(const std::string& channel) const {
        check(side->scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
            check(conn.execute(
                "UPDATE message SET status = 'archived', updated_at = ?1 WHERE channel_id = ?2 "
                "AND status = 'pending'",
                kBaseTime, channel));
            return {};
        }));
    }
};

Account& account() {
    static Account a;
    return a;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void sweep_channel(benchmark::State& state, const std::string& channel) {
    Account& a = account();
    corvanta_core::MessageFilter filter;
    filter.channel_id = channel;
    double sweep_seconds = 0;
    double bare_seconds = 0;
    for (auto _ : state) {
        a.reset(channel);
        const auto bare_start = std::chrono::steady_clock::now();
        a.bare_update(channel);
        bare_seconds += seconds_since(bare_start);
        a.reset(channel);

        const auto start = std::chrono::steady_clock::now();
        auto receipt =
            a.handle->sweep_messages_confirmed(filter, corvanta_core::SweepOp::Archive, kMessages);
        const double elapsed = seconds_since(start);
        check(receipt);
        if (receipt->affected != kMessages) {
            state.SkipWithError("the sweep did not archive every row");
            break;
        }
        sweep_seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    const auto n = static_cast<double>(state.iterations());
    if (n > 0 && bare_seconds > 0) {
        state.counters["sweep_ms"] = sweep_seconds / n * 1e3;
        state.counters["bare_update_ms"] = bare_seconds / n * 1e3;
        state.counters["ratio"] = sweep_seconds / bare_seconds;
    }
}

void SweepBatchChannel(benchmark::State& state) {
    sweep_channel(state, "cb");
}
BENCHMARK(SweepBatchChannel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void SweepPerMessageChannel(benchmark::State& state) {
    sweep_channel(state, "cp");
}
BENCHMARK(SweepPerMessageChannel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
