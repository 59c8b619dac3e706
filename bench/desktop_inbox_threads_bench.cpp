// The desktop data manager's inbox query on an account of 100k messages: `queryInboxThreads` in
// summary mode with a limit of 1000 (the thread rows, then each conversation's newest message,
// converted, hydrated and folded into conversations), timed from the call until its future has
// finished. In the same iterations the same core calls are made bare (`list_threads`, then one
// `list_messages` per row with the same filters); "ratio" is query / bare reads.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop_bench_account.hpp"

namespace {

using namespace corvanta_desktop_bench;

constexpr std::uint32_t kThreadLimit = 1000;

// The bare reads of the summary query: the thread rows, then each conversation's newest message.
std::size_t bareSummary(const core::StorageHandle& db) {
    core::ThreadFilter threads;
    threads.exclude_deleted = true;
    threads.limit = kThreadLimit;
    auto rows = db.list_threads(threads);
    check(rows);
    std::size_t found = 0;
    for (const core::Thread& row : *rows) {
        if (!row.external_id) {
            continue;
        }
        core::MessageFilter newest;
        newest.channel_id = row.channel_id;
        newest.exclude_deleted = true;
        newest.exclude_drafts = true;
        newest.limit = 1;
        newest.effective_thread_ids = std::vector<std::string>{*row.external_id};
        auto messages = db.list_messages(newest);
        check(messages);
        found += messages->size();
    }
    return found;
}

void InboxThreadsSummary(benchmark::State& state) {
    Account& a = account();
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    openAccount(dm, *service, false);
    corvanta::desktop::ThreadsQueryScope scope;
    scope.limit = kThreadLimit;
    double querySeconds = 0;
    double bareSeconds = 0;
    qsizetype threads = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        threads = await(dm.queryInboxThreads(scope, false)).size();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        querySeconds += elapsed;
        dm.dbQueue().runSync([&] {
            const auto bareStart = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(bareSummary(*service->core()));
            bareSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        });
    }
    dm.dbQueue().runSync([&] { service->disconnect(); });
    const auto n = static_cast<double>(state.iterations());
    state.counters["query_ms"] = querySeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = querySeconds / bareSeconds;
    state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(InboxThreadsSummary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
