#pragma once

// The one source of time: wall time (seconds or milliseconds since the Unix epoch) and a
// monotonic reading for measuring spans.
//
// Code whose tests must control time takes a `const Clock&` (or a shared_ptr to one) and is
// handed system() in production; tests hand it a fake. Code that only stamps the current time
// calls now_seconds() or now_millis().

#include <cstdint>
#include <memory>

namespace corvanta_base::clock {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since the Unix epoch, with the sub-second part.
    [[nodiscard]] virtual double now() const = 0;
    // Seconds from an arbitrary fixed origin; never goes back.
    [[nodiscard]] virtual double monotonic() const = 0;
};

// The system clocks (one shared instance).
[[nodiscard]] std::shared_ptr<const Clock> system();

// The system wall time in seconds since the Unix epoch, with the sub-second part.
[[nodiscard]] double now_seconds() noexcept;
// The system wall time in whole milliseconds since the Unix epoch (rounded down).
[[nodiscard]] std::int64_t now_millis() noexcept;
// The system monotonic reading in seconds.
[[nodiscard]] double monotonic_seconds() noexcept;

}  // namespace corvanta_base::clock
