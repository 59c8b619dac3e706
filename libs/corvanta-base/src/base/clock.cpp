/*
 * Reads the standard library's wall and steady clocks, through free functions or through a Clock
 * object that forwards to them.
 */
#include "base/clock.hpp"

#include <chrono>

namespace corvanta_base::clock {
namespace {

class SystemClock final : public Clock {
  public:
    double now() const override { return now_seconds(); }
    double monotonic() const override { return monotonic_seconds(); }
};

}  // namespace

std::shared_ptr<const Clock> system() {
    // Created on the first call and shared by later callers; it has no state of its own.
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

double now_seconds() noexcept {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t now_millis() noexcept {
    // floor also rounds down before the epoch, where a cast would round towards zero.
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now())
        .time_since_epoch()
        .count();
}

double monotonic_seconds() noexcept {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace corvanta_base::clock
