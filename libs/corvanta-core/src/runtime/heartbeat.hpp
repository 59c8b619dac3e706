#pragma once

// A ticker that proves callbacks from a core thread reach the platform: one thread calls the
// observer at a fixed interval with a rising counter (1, 2, 3, ...; it stays at the largest
// 64-bit value once there) until the handle stops it. The first tick comes at once.
//
// The stop flag is read before each tick: a tick being delivered when `stop` is called
// completes, and no tick follows it. Stopping also cuts the wait before the next tick short, and
// destroying the handle stops the ticker and waits for its thread to end, so no tick arrives
// once the handle is gone and the observer has been released by then.
//
// `stop` may be called from anywhere, `on_tick` included. Destroying the handle on the ticker's
// own thread (from `on_tick`, or by releasing the observer when it owns the handle) stops it
// without waiting for that thread, which cannot wait for itself: the ticker ends when `on_tick`
// returns, and its thread is joined by the executor's reaper.

#include "runtime/executor.hpp"

#include <cstdint>
#include <expected>
#include <memory>

namespace corvanta_core::runtime {

// Implemented by the platform; called on the ticker's thread.
class HeartbeatObserver {
  public:
    virtual ~HeartbeatObserver() = default;
    virtual void on_tick(std::uint64_t value) = 0;
};

class HeartbeatHandle {
  public:
    HeartbeatHandle(HeartbeatHandle&&) noexcept = default;
    HeartbeatHandle& operator=(HeartbeatHandle&& other) noexcept;
    HeartbeatHandle(const HeartbeatHandle&) = delete;
    HeartbeatHandle& operator=(const HeartbeatHandle&) = delete;
    // Stops the ticker and waits for its thread to end.
    ~HeartbeatHandle();

    // No tick starts after this returns. Idempotent.
    void stop() noexcept;
    [[nodiscard]] bool is_stopped() const noexcept;

  private:
    friend class Heartbeat;
    struct State;
    HeartbeatHandle(std::shared_ptr<State> state, Executor thread);
    void stop_and_join() noexcept;

    std::shared_ptr<State> state_;
    Executor thread_;
};

class Heartbeat {
  public:
    // Starts the ticker on a thread of its own, which owns `observer` until it ends, and
    // returns at once. Fails only when no thread can be started.
    [[nodiscard]] std::expected<HeartbeatHandle, ExecutorError> start(
        std::uint64_t interval_ms, std::shared_ptr<HeartbeatObserver> observer) const;
};

}  // namespace corvanta_core::runtime
