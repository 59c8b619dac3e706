// Sampling speed over large vocabularies: draws per second of the sampler at 32k and 128k entries,
// with and without a nucleus cut-off, against the same draw done with a full sort of the
// vocabulary's weights (the whole-vocabulary stable sort, measured in the same run on the same
// logits). Logits are normal with deviation 3, temperature 0.8, top_p 0.9 where set.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "sampling/sampler.hpp"

namespace {

namespace ci = corvanta_inference;
using SamplerClock = std::chrono::steady_clock;

std::vector<float> sampler_bench_logits(size_t n) {
    std::mt19937 rng(11);
    std::normal_distribution<float> dist(0.0f, 3.0f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

// The draw with every weight sorted: softmax weights, a stable sort of the whole vocabulary by
// weight, the nucleus prefix, one uniform number.
class FullSortSampler {
  public:
    FullSortSampler(uint64_t seed, double temperature, std::optional<double> top_p)
        : rng_(seed), temperature_(temperature), top_p_(top_p) {}

    uint32_t sample(const std::vector<float>& logits) {
        const float max_logit = *std::max_element(logits.begin(), logits.end());
        std::vector<double> w(logits.size());
        double total = 0;
        for (size_t i = 0; i < logits.size(); ++i) {
            w[i] = std::exp((static_cast<double>(logits[i]) - max_logit) / temperature_);
            total += w[i];
        }
        const double bound = top_p_.value_or(1.0) * total;
        std::vector<uint32_t> order(w.size());
        std::iota(order.begin(), order.end(), 0U);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return w[a] > w[b]; });
        double kept = 0;
        size_t count = 0;
        while (count < order.size()) {
            kept += w[order[count++]];
            if (kept >= bound) {
                break;
            }
        }
        const double target = static_cast<double>(rng_() >> 11) * 0x1.0p-53 * kept;
        double acc = 0;
        for (size_t i = 0; i < count; ++i) {
            acc += w[order[i]];
            if (target < acc) {
                return order[i];
            }
        }
        return order[count - 1];
    }

  private:
    std::mt19937_64 rng_;
    double temperature_;
    std::optional<double> top_p_;
};

template <typename Sampler>
double seconds_per_draw(Sampler& s, const std::vector<float>& logits, int draws) {
    const auto t0 = SamplerClock::now();
    uint64_t sink = 0;
    for (int i = 0; i < draws; ++i) {
        if constexpr (std::is_same_v<Sampler, ci::LogitsSampler>) {
            sink += *s.sample(logits);
        } else {
            sink += s.sample(logits);
        }
    }
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(SamplerClock::now() - t0).count() / draws;
}

// range(0) entries; range(1) 1 with top_p 0.9, 0 without. Each iteration times a round of the
// sampler and a round of the full sort, alternately; the best round of each counts.
void BM_SampleDraw(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const std::optional<double> top_p =
        state.range(1) != 0 ? std::optional<double>(0.9) : std::nullopt;
    const auto logits = sampler_bench_logits(n);
    ci::LogitsSampler sampler(299792458, 0.8, top_p);
    FullSortSampler sorted(299792458, 0.8, top_p);
    double best = 1e30, best_sorted = 1e30;
    for (auto _ : state) {
        best = std::min(best, seconds_per_draw(sampler, logits, 50));
        best_sorted = std::min(best_sorted, seconds_per_draw(sorted, logits, 10));
    }
    state.counters["draws_per_s"] = 1.0 / best;
    state.counters["ms_per_draw"] = best * 1e3;
    state.counters["full_sort_ms_per_draw"] = best_sorted * 1e3;
    state.counters["speedup_vs_full_sort"] = best_sorted / best;
}

BENCHMARK(BM_SampleDraw)
    ->ArgNames({"entries", "top_p"})
    ->ArgsProduct({{32000, 128256}, {0, 1}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
