/*
 * Pins the delay formula to exact values by passing the fraction, and checks the random overload
 * by its bounds alone, first with the default config and then with a millisecond one.
 */
#include "device_sync/backoff.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace corvanta_core::device_sync {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

double as_seconds(std::chrono::nanoseconds d) {
    return Seconds(d).count();
}

TEST(BackoffDelay, DoublesFromOneSecondUpToTheCapAndSpreadsByFifteenPercent) {
    const BackoffConfig config;
    struct Case {
        std::uint32_t attempt;
        double nominal;
    };
    // Attempt 7 would be 64 s and is cut to 60. Attempts 11, 12 and UINT32_MAX surround the limit
    // of ten doublings, which keeps the shift in range.
    for (const Case& c :
         {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{4, 8}, Case{5, 16}, Case{6, 32},
          Case{7, 60}, Case{8, 60}, Case{11, 60}, Case{12, 60}, Case{UINT32_MAX, 60}}) {
        SCOPED_TRACE(c.attempt);
        EXPECT_DOUBLE_EQ(as_seconds(backoff_delay(c.attempt, config, 0.5)), c.nominal);
        // The spread is [0.85 d, 1.15 d), never below the one-second base.
        EXPECT_DOUBLE_EQ(as_seconds(backoff_delay(c.attempt, config, 0.0)),
                         std::max(0.85 * c.nominal, 1.0));
        EXPECT_LT(as_seconds(backoff_delay(c.attempt, config, 0.999999)), 1.15 * c.nominal);
        for (int draw = 0; draw < 50; ++draw) {
            const double d = as_seconds(backoff_delay(c.attempt, config));
            EXPECT_GE(d, std::max(0.85 * c.nominal, 1.0));
            EXPECT_LT(d, 1.15 * c.nominal);
        }
    }
}

TEST(BackoffDelay, FollowsAnInjectedScale) {
    BackoffConfig fast;
    fast.base = 1ms;
    fast.max = 5ms;
    EXPECT_EQ(backoff_delay(3, fast, 0.5), 4ms);
    // Eight doublings of 1 ms make 256 ms, cut to the 5 ms cap.
    EXPECT_EQ(backoff_delay(9, fast, 0.5), 5ms);
    // The jittered 0.85 ms is lifted back to the base.
    EXPECT_EQ(backoff_delay(1, fast, 0.0), 1ms);
}

}  // namespace
}  // namespace corvanta_core::device_sync
