#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace corvanta_inference::kernels {

// A small persistent pool for data-parallel loops. Workers spin briefly between jobs (decoding
// issues many short jobs per token) and then sleep. The caller takes part in every job and waits
// only for workers that joined it, so a descheduled or sleeping worker never delays a job. One job
// runs at a time: a call made while another job runs, including a nested call from inside a job,
// runs on the calling thread alone.
class ThreadPool {
  public:
    // `threads` counts the calling thread; 0 means one per processor the process may run on.
    explicit ThreadPool(size_t threads = 0);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    [[nodiscard]] size_t size() const { return workers_.size() + 1; }

    // Calls fn(begin, end) over [0, n), on the caller and the workers: each range is a run of
    // whole chunks of `grain` items (the job's last chunk may be short), in order within a call.
    template <typename F>
    void parallel_for(size_t n, size_t grain, F&& fn) {
        auto call = [](void* ctx, size_t b, size_t e) { (*static_cast<F*>(ctx))(b, e); };
        run(n, grain == 0 ? 1 : grain, call, const_cast<void*>(static_cast<const void*>(&fn)));
    }

    // Calls fn() once on every worker thread (not the caller) and returns when each has: for what
    // a worker keeps of its own between jobs. Waits for a running job to end first, and no job
    // starts meanwhile (one started elsewhere runs on its caller alone); never call it from
    // inside a job of this pool.
    void run_on_each_worker(void (*fn)());

    // The process-wide pool used by the models unless they are given another.
    static ThreadPool& shared();

    // While one lives, every job the thread that made it starts, on any pool, runs on that
    // thread alone (a background thread of low priority keeps its work to itself).
    class RunAlone {
      public:
        RunAlone();
        ~RunAlone();
        RunAlone(const RunAlone&) = delete;
        RunAlone& operator=(const RunAlone&) = delete;

      private:
        bool before_;
    };

  private:
    using CallFn = void (*)(void*, size_t, size_t);

    void run(size_t n, size_t grain, CallFn call, void* ctx);
    void work_chunks(size_t self);
    void worker_loop(size_t self, uint64_t seen);

    // Each participant owns a contiguous share of a job and claims runs of it in order, so its
    // core streams adjacent memory and its counter stays in its own cache; when its share runs out
    // it takes runs from the others' shares (including those of workers that never joined). A
    // claim takes half of what is left of a share, in whole chunks and at least one: a job costs
    // a few claims, and the last ones, a chunk each, end the threads' work close together.
    struct alignas(64) Share {
        std::atomic<size_t> next{0};
        size_t end = 0;
    };

    std::vector<std::thread> workers_;
    std::vector<Share> shares_;
    std::atomic<bool> busy_{false};
    // The open job, on one cache line: the caller writes it before it moves the generation on, so
    // a worker that sees the new generation has the job in the same read.
    alignas(64) std::atomic<uint64_t> generation_{0};
    std::atomic<bool> closed_{true};
    std::atomic<bool> stop_{false};
    size_t n_ = 0;
    size_t grain_ = 1;
    CallFn call_ = nullptr;
    void* ctx_ = nullptr;
    // Workers check in and out on a line of their own, which the job's line does not share.
    alignas(64) std::atomic<size_t> active_{0};
    // run_on_each_worker's call: written before `chores_` moves on, which a waking worker compares
    // with the count it has done.
    void (*chore_)() = nullptr;
    std::atomic<uint64_t> chores_{0};
    std::atomic<size_t> chores_done_{0};
};

}  // namespace corvanta_inference::kernels
