// The data manager's inbox read in summary form: the newest 1000 threads of an account of 100k
// messages (over 5 channels, 3 messages per conversation), each with its newest message and the
// keys of its mirrored copies, timed from the call until the future finishes.
//
// In the same iterations the same core calls are made bare (the 1000 thread rows, then one
// newest-message read per thread), with no conversion, hydration or mirror grouping; "ratio" is
// query / bare calls.

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "data/thread_rows.hpp"
#include "desktop_bench_account.hpp"

namespace {

using corvanta::desktop::DataManager;
using corvanta::desktop::LocalDataService;
using corvanta::desktop::MessageThread;
using corvanta::desktop::ThreadRows;
using corvanta::desktop::ThreadsQueryScope;
using corvanta_desktop_bench::check;
using corvanta_desktop_bench::kUser;
namespace core = corvanta_core;

constexpr int kThreadLimit = 1000;

// A conversation stays in one channel, under one subject; replies name its first message.
void inboxThreadsShape(int i, core::Message& m) {
    const int conversation = i / 3;
    m.channel_id =
        corvanta_desktop_bench::idText(3, conversation % corvanta_desktop_bench::kChannels);
    m.title = "Subject " + std::to_string(conversation);
    m.metadata = R"({"label_ids":["INBOX"],"references":"<c)" + std::to_string(conversation) +
                 R"(@example.com>"})";
    m.sender =
        "Sender " + std::to_string(i % 1000) + " <s" + std::to_string(i % 1000) + "@example.com>";
}

corvanta_desktop_bench::Account& account() {
    return corvanta_desktop_bench::account(inboxThreadsShape);
}

// The same core calls, bare.
double bareCalls(const core::StorageHandle& db) {
    const auto start = std::chrono::steady_clock::now();
    core::ThreadFilter filter;
    filter.exclude_deleted = true;
    filter.limit = kThreadLimit;
    auto threads = db.list_threads(filter);
    check(threads);
    std::size_t found = 0;
    for (const core::Thread& thread : *threads) {
        if (!thread.external_id) {
            continue;
        }
        core::MessageFilter newest;
        newest.channel_id = thread.channel_id;
        newest.exclude_deleted = true;
        newest.exclude_drafts = true;
        newest.limit = 1;
        newest.effective_thread_ids = std::vector<std::string>{*thread.external_id};
        auto message = db.list_messages(newest);
        check(message);
        found += message->size();
    }
    benchmark::DoNotOptimize(found);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void InboxThreadsSummary(benchmark::State& state) {
    corvanta_desktop_bench::Account& a = account();
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    dm.dbQueue().run([&] { service->connect(kUser); }).waitForFinished();
    ThreadsQueryScope scope;
    scope.limit = kThreadLimit;

    double querySeconds = 0;
    double bareSeconds = 0;
    qsizetype listed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QFuture<QList<MessageThread>> threads =
            ThreadRows::over(dm)->queryInboxThreads(scope, false);
        // The block needs nothing of this thread, so it is waited for directly rather than by
        // polling the event loop, whose timeout would be timed with it.
        threads.waitForFinished();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        querySeconds += elapsed;
        listed = threads.result().size();

        dm.dbQueue().run([&] { bareSeconds += bareCalls(*service->core()); }).waitForFinished();
    }
    dm.dbQueue().run([&] { service->disconnect(); }).waitForFinished();
    corvanta_desktop_bench::reportAgainstBare(state, "query_ms", querySeconds, bareSeconds);
    state.counters["threads"] = static_cast<double>(listed);
}
BENCHMARK(InboxThreadsSummary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
