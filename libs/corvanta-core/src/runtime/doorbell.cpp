/*
 * Keeps a ring as a flag under the mutex, so wait_until consumes it whether it came before or
 * during the wait.
 */
#include "runtime/doorbell.hpp"

namespace corvanta_core::runtime {

void Doorbell::ring() noexcept {
    {
        std::lock_guard lock(mu_);
        rung_ = true;
    }
    cv_.notify_all();
}

bool Doorbell::wait_until(Clock::time_point deadline) {
    std::unique_lock lock(mu_);
    const bool rang = cv_.wait_until(lock, deadline, [&] { return rung_; });
    rung_ = false;
    return rang;
}

}  // namespace corvanta_core::runtime
