#include "api/llm/engine_arbiter.hpp"

#include <chrono>

namespace corvanta_core::api::llm {

namespace {

// How often a waiter with a cancel flag re-checks it without being woken.
constexpr auto kCancelPoll = std::chrono::milliseconds(10);

}  // namespace

EngineArbiter& EngineArbiter::shared() {
    // Leaked on purpose: engines held in static storage may still release at exit.
    static EngineArbiter* const arbiter = new EngineArbiter();
    return *arbiter;
}

bool EngineArbiter::admit_interactive(const GenerationCancel* cancel) {
    if (cancel != nullptr && cancel->is_cancelled()) {
        return false;
    }
    waiting_interactive_.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock lock(mu_);
    while (busy_) {
        if (cancel != nullptr) {
            if (cancel->is_cancelled()) {
                waiting_interactive_.fetch_sub(1, std::memory_order_acq_rel);
                lock.unlock();
                // Background waiters re-evaluate now that this request no longer waits.
                cv_.notify_all();
                return false;
            }
            cv_.wait_for(lock, kCancelPoll);
        } else {
            cv_.wait(lock);
        }
    }
    waiting_interactive_.fetch_sub(1, std::memory_order_acq_rel);
    busy_ = true;
    return true;
}

void EngineArbiter::admit_background() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] {
        return !busy_ && waiting_interactive_.load(std::memory_order_acquire) == 0;
    });
    busy_ = true;
}

void EngineArbiter::release() {
    {
        std::lock_guard lock(mu_);
        busy_ = false;
    }
    cv_.notify_all();
}

void EngineArbiter::wake_all() {
    // Taking the lock orders this wake after any waiter's check of its flag.
    { std::lock_guard lock(mu_); }
    cv_.notify_all();
}

}  // namespace corvanta_core::api::llm

namespace corvanta_core {

std::shared_ptr<GenerationCancel> GenerationCancel::create() {
    return std::shared_ptr<GenerationCancel>(new GenerationCancel());
}

void GenerationCancel::cancel() {
    cancelled_.store(true, std::memory_order_seq_cst);
    api::llm::EngineArbiter::shared().wake_all();
}

bool GenerationCancel::is_cancelled() const noexcept {
    return cancelled_.load(std::memory_order_acquire);
}

}  // namespace corvanta_core
