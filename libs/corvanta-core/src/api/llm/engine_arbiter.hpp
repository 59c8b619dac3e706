#pragma once

// The one gate of generation in the process, shared by every engine (an old and a new engine
// never generate at the same time either): at most one admitted request at a time, with an
// interactive lane that goes first and a background lane that waits while any interactive
// request is waiting.

#include "corvanta/llm_engine.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace corvanta_core::api::llm {

class EngineArbiter {
  public:
    // Created on first use; never destroyed, so it outlives every engine.
    [[nodiscard]] static EngineArbiter& shared();

    // Waits for admission ahead of background work. With `cancel`, gives up (false) when it is
    // set before or while waiting, re-checking it at least every 10 ms and whenever a cancel is
    // called; without it, waits for as long as it takes (never false).
    [[nodiscard]] bool admit_interactive(const GenerationCancel* cancel);
    // Waits while a request is admitted or any interactive request waits. Never gives up.
    void admit_background();
    // Ends an admission and wakes every waiter.
    void release();
    // Wakes every waiter so that they re-check their cancel flags.
    void wake_all();

    // Whether an interactive request waits for admission: one atomic load, taken without the
    // lock, for the preemption check between tokens.
    [[nodiscard]] bool interactive_waiting() const noexcept {
        return waiting_interactive_.load(std::memory_order_acquire) != 0;
    }

    EngineArbiter(const EngineArbiter&) = delete;
    EngineArbiter& operator=(const EngineArbiter&) = delete;

  private:
    EngineArbiter() = default;

    std::mutex mu_;
    std::condition_variable cv_;
    // Guarded by mu_.
    bool busy_ = false;
    // Changed with mu_ held except the increment on entry, read without it.
    std::atomic<std::size_t> waiting_interactive_{0};
};

// One admission: released exactly once when it goes out of scope, on every path (exceptions
// included).
class Admission {
  public:
    explicit Admission(EngineArbiter& arbiter) noexcept : arbiter_(&arbiter) {}
    ~Admission() {
        if (arbiter_ != nullptr) {
            arbiter_->release();
        }
    }
    Admission(Admission&& other) noexcept : arbiter_(std::exchange(other.arbiter_, nullptr)) {}
    Admission& operator=(Admission&&) = delete;
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

  private:
    EngineArbiter* arbiter_;
};

}  // namespace corvanta_core::api::llm
