// One auto-scheduler pass over an account of 5,000 activities (1,500 one-hour events over the
// next two weeks, every other working hour, 3,000 auto-scheduled tasks waiting for a slot, 500
// completed tasks for the rhythm): listing, planning with title grouping, and the write of the
// placed tasks (at most 100) in one transaction with their history and the ledger run. Run with the
// generated MiniLM-shaped embedder attached and without one; the difference is the embedding.
// Counters: "prepare_ms" (list, embed, plan), "commit_ms" (the write), "placed". Before each pass
// the account is put back as it was (untimed). The embedder keeps the vectors of titles it has
// embedded, so a later pass over the same tasks embeds nothing: "first_prepare_ms" is the first
// pass, which embeds every title (in batches); "prepare_ms" the mean over all passes.

#include "api/services/scheduler.hpp"
#include "bench_util.hpp"
#include "corvanta/storage_handle.hpp"
#include "minilm_model.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using Clock = std::chrono::steady_clock;

// Monday 10 March 2025, 08:00 UTC.
constexpr double kNow = 1'741'593'600;
constexpr int kEvents = 1500;
constexpr int kTasks = 3000;
constexpr int kCompleted = 500;

std::vector<corvanta_core::Activity> account() {
    std::vector<corvanta_core::Activity> out;
    const std::string block = *corvanta_core::store::encode_metadata_block(
        std::string("Notes"), {"auto-scheduled", "this-week", std::nullopt, false});
    for (int i = 0; i < kEvents; ++i) {
        corvanta_core::Activity e;
        e.id = "event-" + std::to_string(i);
        e.type = "event";
        e.status = "ready";
        e.title = "w" + std::to_string(100 + i % 1000);
        // Over 14 days at 09:00, 11:00, 13:00 and 15:00, leaving the hours between free.
        e.start_time = kNow + 3600 + (i % 14) * 86'400.0 + ((i / 14) % 4) * 7200.0;
        e.end_time = e.start_time + 3600;
        out.push_back(std::move(e));
    }
    for (int i = 0; i < kTasks; ++i) {
        corvanta_core::Activity t;
        t.id = "task-" + std::to_string(i);
        t.type = "task";
        t.status = "ready";
        t.mode = i % 3 == 0 ? "active" : "background";
        t.priority = i % 5 == 0 ? "high" : "normal";
        for (int w = 0; w < 2 + i % 4; ++w) {
            t.title += (w == 0 ? "w" : " w") + std::to_string(4 + (i * 37 + w * 101) % 20000);
        }
        t.start_time = kNow - 86'400 + i;
        t.end_time = t.start_time + 1800;
        t.description = block;
        t.updated_at = 1;
        out.push_back(std::move(t));
    }
    for (int i = 0; i < kCompleted; ++i) {
        corvanta_core::Activity t;
        t.id = "done-" + std::to_string(i);
        t.type = "task";
        t.status = "completed";
        t.title = "w" + std::to_string(5000 + i);
        t.start_time = kNow - 30 * 86'400.0 + i * 3600.0;
        t.end_time = t.start_time + 1800;
        t.updated_at = kNow - 20 * 86'400.0 + (i % 20) * 86'400.0 + (10 + i % 3) * 3600.0;
        out.push_back(std::move(t));
    }
    return out;
}

void scheduler_pass(benchmark::State& state, bool with_embedder) {
    static corvanta_bench::ModelFiles files;
    AccountFile file("corvanta-scheduler-bench");
    auto opened = corvanta_core::StorageHandle::open(file.path());
    check(opened);
    const auto& handle = **opened;
    if (with_embedder) {
        (*opened)->attach_embedder(files.weights, files.tokenizer, files.config);
        check(handle.embed_text("w5"));  // loads the model outside the timing
    }
    const auto activities = account();
    double prepare = 0;
    double first_prepare = -1;
    double commit = 0;
    std::size_t placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        check(handle.upsert_activities(activities));
        state.ResumeTiming();
        const auto t0 = Clock::now();
        auto plan = corvanta_core::api::prepare_scheduler_pass(handle, {}, 0, kNow);
        check(plan);
        const auto t1 = Clock::now();
        auto outcome = corvanta_core::api::commit_scheduler_pass(handle, *plan, kNow);
        check(outcome);
        const auto t2 = Clock::now();
        prepare += std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (first_prepare < 0) {
            first_prepare = std::chrono::duration<double, std::milli>(t1 - t0).count();
        }
        commit += std::chrono::duration<double, std::milli>(t2 - t1).count();
        placed = outcome->placed.size();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["prepare_ms"] = prepare / n;
    state.counters["first_prepare_ms"] = first_prepare;
    state.counters["commit_ms"] = commit / n;
    state.counters["placed"] = static_cast<double>(placed);
}

void BM_SchedulerPassWithEmbedder(benchmark::State& state) {
    scheduler_pass(state, true);
}
void BM_SchedulerPassWithoutEmbedder(benchmark::State& state) {
    scheduler_pass(state, false);
}

BENCHMARK(BM_SchedulerPassWithoutEmbedder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SchedulerPassWithEmbedder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
