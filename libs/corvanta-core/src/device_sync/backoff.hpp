#pragma once

// How long the device-sync run loop waits before connecting again: exponential in the number
// of consecutive failures, capped, and spread by a random jitter so that many devices do not
// come back at the same moment.

#include <chrono>
#include <cstdint>

namespace corvanta_core::device_sync {

struct BackoffConfig {
    // Total relative spread of a delay.
    double jitter = 0.3;
    // Multiplied by 2^(attempt-1); also the least delay after jitter.
    std::chrono::nanoseconds base = std::chrono::seconds(1);
    // Upper bound of a delay before jitter.
    std::chrono::nanoseconds max = std::chrono::seconds(60);
    // The pause before reconnecting after a session asked for a prompt reconnect.
    std::chrono::nanoseconds reconnect_delay = std::chrono::seconds(1);
};

// The delay after `attempt` consecutive failures, with `fraction` in [0, 1) choosing the point
// in the jitter spread: d = base x 2^min(attempt-1, 10) (1 for attempts 0 and 1), capped at
// max; then max(d + jitter x d x (fraction - 0.5), base).
[[nodiscard]] std::chrono::nanoseconds backoff_delay(std::uint32_t attempt,
                                                     const BackoffConfig& config,
                                                     double fraction) noexcept;

// The same with a fraction from this thread's own generator.
[[nodiscard]] std::chrono::nanoseconds backoff_delay(std::uint32_t attempt,
                                                     const BackoffConfig& config);

}  // namespace corvanta_core::device_sync
