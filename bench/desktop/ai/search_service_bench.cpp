// The search service's hybrid search (the command palette's) over an account of 100k messages
// and 5,000 contacts, against the bare FTS5 statements of its keyword search on a read-only
// connection of their own (BareKeywordSearch): for each of messages, activities and contacts
// twice the limit, ranked by FTS5, fused by reciprocal rank fusion. The account has no
// embedder, as on a first launch, so both sides are keyword-only. "service_ms" and "bare_ms"
// are per pass of the queries, "ratio" is service / bare.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ai/search/search_service.hpp"
#include "desktop/desktop_bench_account.hpp"

namespace {

using namespace corvanta_desktop_bench;
using corvanta::desktop::SearchService;

constexpr int kContacts = 5000;
constexpr int kLimit = 10;

void searchBenchContacts(const core::StorageHandle& db, double now) {
    const char* names[] = {"Anna", "Bruno", "Carla", "Dmitri", "Elena", "Farid", "Greta"};
    for (int i = 0; i < kContacts; ++i) {
        core::Contact c;
        c.id = idText(9, i);
        c.first_name = names[i % 7];
        c.last_name = "Surname" + std::to_string(i);
        c.created_at = now;
        c.updated_at = now;
        check(db.upsert_contact(c));
    }
}

void HybridSearch(benchmark::State& state) {
    Account& a = account(nullptr, searchBenchContacts);
    LocalDataService service(a.options);
    service.connect(kUser);
    auto storage = service.core();
    SearchService search(SearchService::Options{});
    search.attach(storage);
    BareKeywordSearch floor(a.options);
    const std::vector<std::string> queries{"Subject 4242", "Anna", "Surname77"};
    double measured = 0.0;
    double bare = 0.0;
    std::size_t sink = 0;
    for (auto _ : state) {
        for (const auto& q : queries) {
            const auto t0 = std::chrono::steady_clock::now();
            const auto r = search.search(QString::fromStdString(q), kLimit);
            const auto t1 = std::chrono::steady_clock::now();
            sink += floor.search(q, kLimit);
            const auto t2 = std::chrono::steady_clock::now();
            sink += static_cast<std::size_t>(r.messages.size() + r.contacts.size());
            measured += std::chrono::duration<double>(t1 - t0).count();
            bare += std::chrono::duration<double>(t2 - t1).count();
        }
    }
    benchmark::DoNotOptimize(sink);
    reportAgainstBare(state, "service_ms", measured, bare);
    search.detach().waitForFinished();
    storage.reset();
    service.disconnect();
}
BENCHMARK(HybridSearch)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
