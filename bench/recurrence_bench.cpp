// Expanding recurrence rules: a daily rule over 1000 occurrences in a zone with daylight-saving
// changes, against the same expansion without a zone (UTC, no zone lookup or rules) as the
// baseline.

#include "planning/recurrence.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using corvanta_core::planning::kMaxWindowOccurrences;
using corvanta_core::planning::parse_recurrence_rule;
using corvanta_core::planning::recurrence_occurrences;

// 2025-01-01T08:00:00Z; the window runs for ten years, so the result limit ends the expansion.
constexpr std::int64_t kStart = 1'735'718'400'000;
constexpr std::int64_t kTenYears = 3653LL * 86'400'000;

void expand_daily(benchmark::State& state, const std::string& zone) {
    const auto rule = parse_recurrence_rule("FREQ=DAILY");
    if (!rule) {
        throw std::runtime_error("rule did not parse");
    }
    for (auto _ : state) {
        auto out = recurrence_occurrences(*rule, kStart, kStart, kStart + kTenYears, zone, 2);
        if (out.size() != kMaxWindowOccurrences) {
            throw std::runtime_error("unexpected number of occurrences");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kMaxWindowOccurrences));
}

void BM_ExpandDailyNoZone(benchmark::State& state) {
    expand_daily(state, "");
}
void BM_ExpandDailyUtc(benchmark::State& state) {
    expand_daily(state, "UTC");
}
void BM_ExpandDailyBerlin(benchmark::State& state) {
    expand_daily(state, "Europe/Berlin");
}
void BM_ExpandDailyNewYork(benchmark::State& state) {
    expand_daily(state, "America/New_York");
}

BENCHMARK(BM_ExpandDailyNoZone);
BENCHMARK(BM_ExpandDailyUtc);
BENCHMARK(BM_ExpandDailyBerlin);
BENCHMARK(BM_ExpandDailyNewYork);

}  // namespace

BENCHMARK_MAIN();
