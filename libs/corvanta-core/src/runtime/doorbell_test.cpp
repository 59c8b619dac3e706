/*
 * Checks both ways a wait can end with a ring, one remembered from earlier and one arriving from
 * another thread, as well as the silent timeout.
 */
#include "runtime/doorbell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace corvanta_core::runtime {
namespace {

using namespace std::chrono_literals;

// Guards against a hang when the code under test is broken; never reached when it works.
constexpr auto kHangGuard = 20s;

TEST(Doorbell, RemembersOneRingUntilTheNextWait) {
    struct Case {
        const char* name;
        int rings_before;
        bool first;
        bool second;
    };
    for (const Case& c : {Case{"silent", 0, false, false}, Case{"one ring", 1, true, false},
                          Case{"rings fold into one", 3, true, false}}) {
        SCOPED_TRACE(c.name);
        Doorbell bell;
        for (int i = 0; i < c.rings_before; ++i) {
            bell.ring();
        }
        // The deadline has already passed, yet the flag is checked before sleeping, so an earlier
        // ring still counts. Three rings set the same flag, so the second wait returns false.
        EXPECT_EQ(bell.wait_until(Doorbell::Clock::now()), c.first);
        EXPECT_EQ(bell.wait_until(Doorbell::Clock::now() + 1ms), c.second);
    }
}

TEST(Doorbell, ARingFromAnotherThreadWakesTheWaiter) {
    Doorbell bell;
    // Declared after the bell, so it is joined before the bell is destroyed.
    std::jthread ringer([&] {
        std::this_thread::sleep_for(10ms);
        bell.ring();
    });
    const auto start = Doorbell::Clock::now();
    EXPECT_TRUE(bell.wait_until(start + kHangGuard));
    EXPECT_LT(Doorbell::Clock::now() - start, kHangGuard);
}

}  // namespace
}  // namespace corvanta_core::runtime
