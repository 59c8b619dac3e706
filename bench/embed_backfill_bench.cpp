// The embedding backfill at the two paces of the search upkeep, through the storage handle on a
// generated MiniLM-shaped model (6 layers, 384 wide, FFN 1536, random weights: the published
// model's cost): texts a second while the user is away (all cores but one, 16 texts a thread a
// turn, turn after turn) and the minutes that makes for a 100,000-text account (target: 30);
// and the storage work of a click (one contact written, one keyword search) in the same run:
// its latency while nothing runs (the texts queued), during the present pace (one thread, 8 texts a
// turn, then 500 ms) and during the away pace. The embedding threads run at SCHED_IDLE, the click
// at the normal priority. The model files are written into a scratch folder at start.

// GCC 12 at -O2 reports a false overlap in the std::string copies these fixtures build.
#pragma GCC diagnostic ignored "-Wrestrict"

#include "bench_util.hpp"
#include "corvanta/storage_handle.hpp"
#include "minilm_model.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::ModelFiles;
using Clock = std::chrono::steady_clock;

constexpr int kEntities = 2400;
// The account's texts: a median of about 34 tokens.
constexpr int kWordsPerText = 32;

void add_contacts(const corvanta_core::StorageHandle& handle, int round) {
    std::vector<corvanta_core::Contact> contacts;
    for (int e = 0; e < kEntities; ++e) {
        std::string notes;
        for (int w = 0; w < kWordsPerText; ++w) {
            notes += (w == 0 ? "w" : " w") + std::to_string(4 + (e * 131 + w * 17 + round) % 30000);
        }
        corvanta_core::Contact c;
        c.id = "c" + std::to_string(e);
        c.first_name = "w" + std::to_string(10 + e % 1000);
        c.notes = std::move(notes);
        contacts.push_back(std::move(c));
    }
    check(handle.upsert_contacts(contacts));
}

// Milliseconds of one click's storage work, sampled every 50 ms for `seconds`.
std::vector<double> clicks(const corvanta_core::StorageHandle& handle, double seconds) {
    std::vector<double> out;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int n = 0;
    while (Clock::now() < end) {
        const auto t0 = Clock::now();
        corvanta_core::Contact c;
        c.id = "click";
        c.first_name = "w" + std::to_string(20 + n++ % 100);
        check(handle.upsert_contact(c));
        check(handle.search_fts("w" + std::to_string(100 + n % 500), {"contact"}, 20));
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return out;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_EmbeddingBackfill(benchmark::State& state) {
    static ModelFiles files;
    AccountFile account("corvanta-backfill-bench-db");
    auto opened = corvanta_core::StorageHandle::open(account.path());
    check(opened);
    auto& handle = **opened;
    handle.attach_embedder(files.weights, files.tokenizer, files.config);
    check(handle.embed_text("w5"));  // loads the model outside the timing
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const unsigned threads = cores > 1 ? cores - 1 : 1;

    double away_rate = 0;
    std::vector<double> idle, present, away;
    int round = 0;
    for (auto _ : state) {
        // The account's texts queued; first nothing runs.
        add_contacts(handle, ++round);
        idle = clicks(handle, 4);

        // The present pace, with clicks beside it.
        std::atomic<bool> stop{false};
        std::jthread slow([&] {
            while (!stop.load()) {
                auto n = handle.embed_pending_batch(8, 1);
                check(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        present = clicks(handle, 8);
        stop = true;
        slow.join();

        // The away pace to the end of the queue, with clicks beside it.
        std::atomic<std::int64_t> stored{0};
        std::atomic<bool> done{false};
        const auto t0 = Clock::now();
        std::jthread fast([&] {
            for (;;) {
                auto n = handle.embed_pending_batch(16 * threads, threads);
                check(n);
                if (*n == 0) {
                    break;
                }
                stored += *n;
            }
            done = true;
        });
        std::vector<double> during;
        while (!done.load()) {
            auto some = clicks(handle, 0.5);
            during.insert(during.end(), some.begin(), some.end());
        }
        fast.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        away = std::move(during);
        away_rate = static_cast<double>(stored.load()) / seconds;
    }
    state.counters["threads_away"] = threads;
    state.counters["away_texts_per_s"] = away_rate;
    state.counters["minutes_for_100k"] = away_rate > 0 ? 100000.0 / away_rate / 60.0 : 0;
    state.counters["target_minutes"] = 30;
    state.counters["click_ms_idle_p50"] = percentile(idle, 0.5);
    state.counters["click_ms_idle_p95"] = percentile(idle, 0.95);
    state.counters["click_ms_present_p50"] = percentile(present, 0.5);
    state.counters["click_ms_present_p95"] = percentile(present, 0.95);
    state.counters["click_ms_away_p50"] = percentile(away, 0.5);
    state.counters["click_ms_away_p95"] = percentile(away, 0.95);
}

BENCHMARK(BM_EmbeddingBackfill)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
