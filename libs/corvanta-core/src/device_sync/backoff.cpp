/*
 * Turns a count of consecutive failures into a wait. The overload taking a fraction is
 * deterministic, and the other one only draws that fraction at random and passes it on.
 */
#include "device_sync/backoff.hpp"

#include "base/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace corvanta_core::device_sync {

std::chrono::nanoseconds backoff_delay(std::uint32_t attempt, const BackoffConfig& config,
                                       double fraction) noexcept {
    // In nanoseconds as a double: exact for any delay below 104 days.
    const std::uint32_t doublings = attempt <= 1 ? 0 : std::min<std::uint32_t>(attempt - 1, 10);
    const auto base = static_cast<double>(config.base.count());
    const double nominal = std::min(base * static_cast<double>(1U << doublings),
                                    static_cast<double>(config.max.count()));
    const double spread = nominal + config.jitter * nominal * (fraction - 0.5);
    // Jitter can pull a delay under the base: with a 1 s base, attempt 1 and fraction 0 give 0.85
    // s, which is raised to 1 s.
    return std::chrono::nanoseconds(
        corvanta_base::numeric::saturating_cast<std::int64_t>(std::round(std::max(spread, base))));
}

std::chrono::nanoseconds backoff_delay(std::uint32_t attempt, const BackoffConfig& config) {
    // Seeded once per thread, so concurrent callers share no generator state.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    return backoff_delay(attempt, config, fraction(generator));
}

}  // namespace corvanta_core::device_sync
