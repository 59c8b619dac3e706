#pragma once

// A wake-up shared by several producers and one waiting consumer: a thread that serves more than
// one source (a stream, a queue, its own timers) sleeps on one doorbell until any source rings or
// its next deadline comes, then looks at each source without blocking.
//
// A ring is remembered until the next wait returns, so a ring between the consumer's last look
// and its wait is never lost.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvanta_core::runtime {

class Doorbell {
  public:
    using Clock = std::chrono::steady_clock;

    // Never blocks on the consumer.
    void ring() noexcept;

    // Returns once the bell rang since the previous return, or at `deadline`; true when it rang.
    // A rung bell is silent again afterwards.
    bool wait_until(Clock::time_point deadline);

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool rung_ = false;  // guarded by mu_
};

}  // namespace corvanta_core::runtime
