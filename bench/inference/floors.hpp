#pragma once

// The hardware floors the inference benchmarks report their figures against: memory bandwidth
// (what a decode step that reads every weight once cannot beat: a plain read's, and a memcpy's) and
// OpenBLAS sgemm (what the matrix work of a prefill cannot beat). Each is measured once per process
// and kept.

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace detail {

// Σ of the 64-bit words of [p, p + bytes), bytes a multiple of 256, with four independent sums
// and, when `ahead` is not 0, software prefetches that many bytes ahead of the loads.
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline uint64_t read_sum(const uint8_t* p, size_t bytes,
                                                         size_t ahead) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    for (size_t i = 0; i < bytes; i += 128) {
        if (ahead != 0) {
            _mm_prefetch(reinterpret_cast<const char*>(p + i + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(p + i + ahead + 64), _MM_HINT_T0);
        }
        s0 = _mm256_add_epi64(s0, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i)));
        s1 = _mm256_add_epi64(s1, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        s2 = _mm256_add_epi64(s2, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
        s3 = _mm256_add_epi64(s3, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                       _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3)));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#else
inline uint64_t read_sum(const uint8_t* p, size_t bytes, size_t) {
    uint64_t s[4] = {};
    for (size_t i = 0; i < bytes; i += 32) {
        for (size_t k = 0; k < 4; ++k) {
            uint64_t v;
            std::memcpy(&v, p + i + 8 * k, 8);
            s[k] += v;
        }
    }
    return s[0] + s[1] + s[2] + s[3];
}
#endif

// A buffer of `bytes` in private memory, optionally offered huge pages, kept for the process.
inline const uint8_t* read_buffer(size_t bytes, bool huge) {
    static uint8_t* buffers[2] = {nullptr, nullptr};
    uint8_t*& b = buffers[huge ? 1 : 0];
    if (b == nullptr) {
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return nullptr;
        }
        (void)::madvise(p, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        std::memset(p, 1, bytes);
        b = static_cast<uint8_t*>(p);
    }
    return b;
}

}  // namespace detail

// A multi-threaded read of 256 MiB (far past the last-level cache) on the inference pool, the way
// a decode step reads its weights, in bytes read per second (GB/s): the best of eight passes,
// from 4 KiB pages and from huge pages, each with and without software prefetches. Measured
// afresh at every call, so that on a shared machine a figure can stand beside the run it is the
// floor of.
inline double stream_read_gbs() {
    const size_t n = size_t{256} << 20;
    const size_t chunk = size_t{1} << 20;
    auto& pool = corvanta_inference::kernels::ThreadPool::shared();
    double best = 0;
    std::atomic<uint64_t> sink{0};
    for (int rep = 0; rep < 8; ++rep) {
        const uint8_t* base = detail::read_buffer(n, rep % 4 >= 2);
        if (base == nullptr) {
            continue;
        }
        const size_t ahead = rep % 2 == 0 ? 0 : 2048;
        const auto t0 = Clock::now();
        pool.parallel_for(n / chunk, 4, [&](size_t b, size_t e) {
            sink.fetch_add(detail::read_sum(base + b * chunk, (e - b) * chunk, ahead),
                           std::memory_order_relaxed);
        });
        best = std::max(best, static_cast<double>(n) / seconds_since(t0) / 1e9);
    }
    benchmark::DoNotOptimize(sink.load());
    return best;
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
