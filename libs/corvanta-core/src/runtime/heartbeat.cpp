/*
 * Runs a counting loop on a thread of its own and gives the caller a handle that can end it.
 * Handle and loop hold the same `State` through a shared pointer, so the flag, mutex and condition
 * variable last until both have let go. Stopping sets the flag and wakes the loop; destroying or
 * overwriting a handle does the same and then stops the executor.
 */
#include "runtime/heartbeat.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

namespace corvanta_core::runtime {

namespace {

// Waits longer than this are this long: a wait must stay representable on the steady clock.
constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(24 * 365 * 100);

}  // namespace

struct HeartbeatHandle::State {
    std::atomic<bool> stopped{false};
    // Wakes the ticker's wait when the flag is set.
    std::mutex mu;
    std::condition_variable wake;
};

HeartbeatHandle::HeartbeatHandle(std::shared_ptr<State> state, Executor thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

HeartbeatHandle& HeartbeatHandle::operator=(HeartbeatHandle&& other) noexcept {
    if (this != &other) {
        stop_and_join();
        // The old ticker is shut down before its state is replaced. `other` is left with a null
        // `state_`, so it reports itself stopped.
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

HeartbeatHandle::~HeartbeatHandle() {
    stop_and_join();
}

void HeartbeatHandle::stop() noexcept {
    if (state_ == nullptr) {
        return;
    }
    state_->stopped.store(true, std::memory_order_seq_cst);
    // Under the lock, so a ticker between its flag check and its wait cannot miss the wake-up.
    std::lock_guard lock(state_->mu);
    state_->wake.notify_all();
}

bool HeartbeatHandle::is_stopped() const noexcept {
    return state_ == nullptr || state_->stopped.load(std::memory_order_seq_cst);
}

void HeartbeatHandle::stop_and_join() noexcept {
    // The flag goes first: the loop runs until it sees it, so waiting for the thread before
    // setting it could last forever.
    stop();
    thread_.stop();
}

std::expected<HeartbeatHandle, ExecutorError> Heartbeat::start(
    std::uint64_t interval_ms, std::shared_ptr<HeartbeatObserver> observer) const {
    auto state = std::make_shared<HeartbeatHandle::State>();
    // Compared as unsigned, before the cast: UINT64_MAX would otherwise turn into -1 ms. The cap
    // is 876,000 hours, or 3,153,600,000,000 ms.
    const auto interval =
        interval_ms >= static_cast<std::uint64_t>(kLongestWait.count())
            ? kLongestWait
            : std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(interval_ms));
    Executor thread("corvanta-heartbeat", 1);
    auto started = thread.try_run([state, interval, observer = std::move(observer)]() mutable {
        std::uint64_t counter = 0;
        while (!state->stopped.load(std::memory_order_acquire)) {
            if (counter < std::numeric_limits<std::uint64_t>::max()) {
                ++counter;
            }
            if (observer != nullptr) {
                observer->on_tick(counter);
            }
            // Taken only after `on_tick` has returned, because `stop` locks the same mutex and may
            // be called from inside the tick.
            std::unique_lock lock(state->mu);
            state->wake.wait_for(lock, interval,
                                 [&] { return state->stopped.load(std::memory_order_acquire); });
        }
        // Drops the observer on the ticker's thread while the task still runs, not whenever the
        // closure happens to be destroyed.
        observer.reset();
    });
    if (!started) {
        return std::unexpected(std::move(started.error()));
    }
    return HeartbeatHandle(std::move(state), std::move(thread));
}

}  // namespace corvanta_core::runtime
