/*
 * Compares the module's wall and steady clocks with std::chrono by taking readings in a fixed
 * order and checking that they do not decrease, so no sleep or time limit is needed.
 */
#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace corvanta_base::clock {
namespace {

double system_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each reading lies between readings of the standard clocks taken around it, in its unit.
TEST(Clock, ReadsTheSystemClocksInTheirUnits) {
    const std::shared_ptr<const Clock> clock = system();
    ASSERT_NE(clock, nullptr);
    // A second call must return a pointer to the same object, so the clock is shared rather than
    // built per call.
    EXPECT_EQ(clock, system());

    const double before = system_seconds();
    const double seconds = now_seconds();
    const std::int64_t millis = now_millis();
    const double from_clock = clock->now();
    const double after = system_seconds();
    EXPECT_LE(before, seconds);
    EXPECT_LE(seconds, from_clock);
    EXPECT_LE(from_clock, after);
    // Whole milliseconds, rounded down.
    EXPECT_GE(static_cast<double>(millis), before * 1000.0 - 1.0);
    EXPECT_LE(static_cast<double>(millis), after * 1000.0);

    const double first = monotonic_seconds();
    const double second = clock->monotonic();
    const double third = monotonic_seconds();
    EXPECT_LE(first, second);
    EXPECT_LE(second, third);
    // Read last, so it can bound the module's steady readings only from above.
    const double steady =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    EXPECT_LE(third, steady);
}

}  // namespace
}  // namespace corvanta_base::clock
