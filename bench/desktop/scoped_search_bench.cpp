// The inbox's account-wide search over an account of 100k messages (5 channels, 3 messages per
// conversation, one conversation in a hundred about an "invoice"): the channel choice, the account
// fences, the ranked core search limited to 500 conversations and the load of those
// conversations with their messages, timed from the call until the future finishes.
//
// In the same iterations the same work is done bare: the core's scoped search with the same
// scope, then the data manager's load of the returned conversations, the two in alternating
// order; "ratio" is search / bare. One core search over this account takes tens of seconds, so
// each repetition is one iteration.

#include <benchmark/benchmark.h>
#include <chrono>
#include <corvanta/storage_handle.hpp>
#include <memory>
#include <string>
#include <vector>

#include "desktop_bench_account.hpp"
#include "filters/scoped_inbox_search.hpp"

namespace {

using corvanta::desktop::DataManager;
using corvanta::desktop::InboxSearchBinding;
using corvanta::desktop::InboxSearchEnvironment;
using corvanta::desktop::InboxSearchResult;
using corvanta::desktop::LocalDataService;
using corvanta::desktop::MessageFilter;
using corvanta::desktop::MessageThread;
using corvanta::desktop::ThreadsQueryScope;
using corvanta_desktop_bench::await;
using corvanta_desktop_bench::check;
namespace core = corvanta_core;

void searchShape(int i, core::Message& m) {
    const int conversation = i / 3;
    m.title = (conversation % 100 == 0 ? "Invoice " : "Subject ") + std::to_string(conversation);
}

void scopedSearch(benchmark::State& state) {
    corvanta_desktop_bench::Account& a = corvanta_desktop_bench::account(searchShape);
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    corvanta_desktop_bench::openAccount(dm, *service, false);
    const std::weak_ptr<core::StorageHandle> bound =
        dm.dbQueue().runSync([&] { return std::weak_ptr(service->core()); });
    InboxSearchEnvironment environment;
    environment.dataManager = &dm;
    environment.binding = [bound] { return InboxSearchBinding{bound, true}; };
    const MessageFilter all{MessageFilter::All{}};
    const ThreadsQueryScope scope = ThreadsQueryScope::forFilter(all, 500);
    const QString query = QStringLiteral("invoice");

    double searchSeconds = 0;
    double bareSeconds = 0;
    qsizetype found = 0;
    // The measured search and the bare calls, alternately first (a static count across the
    // repetitions), so that neither always finds the other's pages in the cache.
    static int round = 0;
    bool failed = false;
    const auto measured = [&](benchmark::State& s) {
        const auto start = std::chrono::steady_clock::now();
        const InboxSearchResult result =
            await(corvanta::desktop::searchInboxThreads(environment, query, scope, all, {}));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        s.SetIterationTime(elapsed);
        searchSeconds += elapsed;
        found = result.threads.size();
        failed = !result.indexReady || found == 0;
    };
    const auto bare = [&] {
        // The core's search with the same scope, then the same conversation load.
        const auto bareStart = std::chrono::steady_clock::now();
        std::vector<std::string> channels;
        for (const auto& c : dm.channels()) {
            channels.push_back(corvanta::desktop::uuidLower(c.id).toStdString());
        }
        const core::MessageThreadSearchScope coreScope = corvanta::desktop::coreSearchScope(
            channels, scope, all, corvanta::desktop::Instant{corvanta_desktop_bench::nowSeconds()});
        const std::vector<std::string> ids = dm.dbQueue().runSync([&] {
            auto hits =
                service->core()->search_message_thread_ids_scoped(query.toStdString(), coreScope);
            check(hits);
            return *hits;
        });
        ThreadsQueryScope byIds = scope;
        byIds.threadIds.emplace();
        for (const std::string& id : ids) {
            byIds.threadIds->push_back(QString::fromStdString(id));
        }
        // The load needs nothing of this thread, so it is waited for directly (no event would
        // wake the loop when it finishes).
        QFuture<QList<MessageThread>> loading = dm.queryInboxThreads(byIds, true);
        loading.waitForFinished();
        benchmark::DoNotOptimize(loading.result().size());
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
    };
    for (auto _ : state) {
        if (round++ % 2 == 0) {
            measured(state);
            bare();
        } else {
            bare();
            measured(state);
        }
        if (failed) {
            state.SkipWithError("the search found nothing");
            break;
        }
    }
    dm.dbQueue().run([&] { service->disconnect(); }).waitForFinished();
    corvanta_desktop_bench::reportAgainstBare(state, "search_ms", searchSeconds, bareSeconds);
    state.counters["threads"] = static_cast<double>(found);
}
BENCHMARK(scopedSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
