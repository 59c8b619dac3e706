#include "kernels/thread_pool.hpp"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVANTA_CPU_RELAX() _mm_pause()
#else
#define CORVANTA_CPU_RELAX() std::this_thread::yield()
#endif

namespace corvanta_inference::kernels {

namespace {
constexpr int kSpinIterations = 1 << 12;
constexpr int kYieldIterations = 1 << 8;

// The processors this process may run on (its affinity mask, which a container or `taskset`
// narrows), not every processor of the machine: more spinning workers than processors only take
// turns with the ones computing.
size_t available_processors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<size_t>(CPU_COUNT(&set));
    }
#endif
    return std::max(1U, std::thread::hardware_concurrency());
}
}  // namespace

ThreadPool::ThreadPool(size_t threads) {
    if (threads == 0) {
        threads = available_processors();
    }
    threads = std::min<size_t>(threads, 64);
    workers_.reserve(threads - 1);
    shares_ = std::vector<Share>(threads);
    // Workers start from the generation seen here, so a job submitted before a worker first
    // runs is still picked up. The caller of a job takes share 0.
    const uint64_t start = generation_.load(std::memory_order_relaxed);
    for (size_t i = 0; i + 1 < threads; ++i) {
        workers_.emplace_back([this, i, start] { worker_loop(i + 1, start); });
    }
}

ThreadPool::~ThreadPool() {
    stop_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    for (auto& t : workers_) {
        t.join();
    }
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool(0);
    return pool;
}

void ThreadPool::work_chunks(size_t self) {
    const size_t parts = shares_.size();
    for (size_t k = 0; k < parts; ++k) {
        Share& share = shares_[(self + k) % parts];
        for (;;) {
            const size_t at = share.next.load(std::memory_order_relaxed);
            if (at >= share.end) {
                break;
            }
            const size_t take = std::max(grain_, (share.end - at) / 2 / grain_ * grain_);
            const size_t begin = share.next.fetch_add(take, std::memory_order_relaxed);
            if (begin >= share.end) {
                break;
            }
            call_(ctx_, begin, std::min(share.end, begin + take));
        }
    }
}

void ThreadPool::worker_loop(size_t self, uint64_t seen) {
    uint64_t chores = 0;
    for (;;) {
        int spins = 0;
        uint64_t g = 0;
        while ((g = generation_.load(std::memory_order_acquire)) == seen) {
            ++spins;
            if (spins < kSpinIterations) {
                CORVANTA_CPU_RELAX();
            } else if (spins < kSpinIterations + kYieldIterations) {
                std::this_thread::yield();
            } else {
                generation_.wait(seen, std::memory_order_acquire);
            }
        }
        seen = g;
        if (stop_.load(std::memory_order_acquire)) {
            return;
        }
        if (const uint64_t asked = chores_.load(std::memory_order_acquire); asked != chores) {
            chores = asked;
            chore_();
            chores_done_.fetch_add(1, std::memory_order_acq_rel);
        }
        // Join the open job, if any. A worker that arrives after the caller closed the job (or
        // before it opened the next one) leaves without touching the job's fields.
        active_.fetch_add(1, std::memory_order_seq_cst);
        if (!closed_.load(std::memory_order_seq_cst)) {
            work_chunks(self);
        }
        active_.fetch_sub(1, std::memory_order_release);
    }
}

namespace {

thread_local bool t_run_alone = false;

}  // namespace

ThreadPool::RunAlone::RunAlone() : before_(t_run_alone) {
    t_run_alone = true;
}

ThreadPool::RunAlone::~RunAlone() {
    t_run_alone = before_;
}

void ThreadPool::run(size_t n, size_t grain, CallFn call, void* ctx) {
    if (n == 0) {
        return;
    }
    bool expected = false;
    if (t_run_alone || workers_.empty() || n <= grain ||
        !busy_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        call(ctx, 0, n);
        return;
    }
    n_ = n;
    grain_ = grain;
    call_ = call;
    ctx_ = ctx;
    // Shares of whole chunks, as even as the chunks allow.
    const size_t parts = shares_.size();
    const size_t chunks = (n + grain - 1) / grain;
    for (size_t i = 0; i < parts; ++i) {
        shares_[i].next.store(std::min(n, chunks * i / parts * grain), std::memory_order_relaxed);
        shares_[i].end = std::min(n, chunks * (i + 1) / parts * grain);
    }
    closed_.store(false, std::memory_order_seq_cst);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    work_chunks(0);
    // Every chunk is claimed; wait only for workers still running one (or checking in).
    closed_.store(true, std::memory_order_seq_cst);
    int spins = 0;
    while (active_.load(std::memory_order_seq_cst) != 0) {
        if (++spins < kSpinIterations) {
            CORVANTA_CPU_RELAX();
        } else {
            std::this_thread::yield();
        }
    }
    busy_.store(false, std::memory_order_release);
}

void ThreadPool::run_on_each_worker(void (*fn)()) {
    if (workers_.empty()) {
        return;
    }
    bool expected = false;
    while (!busy_.compare_exchange_weak(expected, true, std::memory_order_acq_rel)) {
        expected = false;
        std::this_thread::yield();
    }
    chore_ = fn;
    chores_done_.store(0, std::memory_order_relaxed);
    chores_.fetch_add(1, std::memory_order_release);
    // No job is open: every worker wakes, does the chore and checks in and out of no job.
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    while (chores_done_.load(std::memory_order_acquire) < workers_.size()) {
        std::this_thread::yield();
    }
    busy_.store(false, std::memory_order_release);
}

}  // namespace corvanta_inference::kernels
