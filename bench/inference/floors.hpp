#pragma once

// The hardware floors the inference benchmarks report their figures against: memory bandwidth
// (what a decode step that reads every weight once cannot beat) and OpenBLAS sgemm (what the
// matrix work of a prefill cannot beat). Each is measured once per process and kept.

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "kernels/thread_pool.hpp"

namespace corvanta_bench_floors {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A multi-threaded memcpy of 256 MiB on the inference pool, in bytes read plus written per
// second (GB/s), best of six.
inline double stream_copy_gbs() {
    static const double gbs = [] {
        const size_t n = size_t{256} << 20;
        std::vector<uint8_t> a(n, 1), c(n, 0);
        auto& pool = corvanta_inference::kernels::ThreadPool::shared();
        const size_t chunk = size_t{1} << 20;
        double best = 0;
        for (int rep = 0; rep < 6; ++rep) {
            const auto t0 = Clock::now();
            pool.parallel_for(n / chunk, 4, [&](size_t b, size_t e) {
                std::memcpy(c.data() + b * chunk, a.data() + b * chunk, (e - b) * chunk);
            });
            best = std::max(best, 2.0 * static_cast<double>(n) / seconds_since(t0) / 1e9);
        }
        benchmark::DoNotOptimize(c.data());
        return best;
    }();
    return gbs;
}

// OpenBLAS sgemm at 2048³ on `threads` threads (its own threading), best of four, in GFLOP/s.
// OpenBLAS is left single-threaded afterwards: the models run single-threaded sgemm tiles in
// their own pool.
inline double sgemm_gflops(int threads) {
    static std::map<int, double> cache;
    if (const auto it = cache.find(threads); it != cache.end()) {
        return it->second;
    }
    const int n = 2048;
    std::vector<float> a(size_t(n) * n, 0.5f), b(size_t(n) * n, 0.25f), c(size_t(n) * n);
    openblas_set_num_threads(threads);
    double best = 0;
    for (int rep = 0; rep < 4; ++rep) {
        const auto t0 = Clock::now();
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, n, 1.0f, a.data(), n, b.data(),
                    n, 0.0f, c.data(), n);
        best = std::max(best, 2.0 * n * double(n) * n / seconds_since(t0) / 1e9);
    }
    openblas_set_num_threads(1);
    cache[threads] = best;
    return best;
}

}  // namespace corvanta_bench_floors
