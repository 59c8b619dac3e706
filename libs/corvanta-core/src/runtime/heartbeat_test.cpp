// The heartbeat ticker: rising values from 1 with the first at once, a stop made during a tick
// ending the ticker after that tick, a stop cutting a long wait short, and a dropped handle
// stopping the thread and releasing the observer. Threads meet through latches, never sleeps.

#include "runtime/heartbeat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvanta_core::runtime {
namespace {

// Records every tick; stops the ticker from inside the tick of value `stop_at` (once the test
// has handed it the handle, counting down `stopped_inside` after); counts down `first_tick` on
// the first one.
class Recorder : public HeartbeatObserver {
  public:
    explicit Recorder(std::uint64_t stop_at = 0) : stop_at_(stop_at) {}

    void on_tick(std::uint64_t value) override {
        if (value == 1) {
            first_tick.count_down();
        }
        if (value == stop_at_) {
            handle_ready.wait();
            handle.load()->stop();
            stopped_inside.count_down();
        }
        std::lock_guard lock(mu_);
        values_.push_back(value);
    }

    std::vector<std::uint64_t> values() const {
        std::lock_guard lock(mu_);
        return values_;
    }

    std::latch first_tick{1};
    std::latch handle_ready{1};
    std::latch stopped_inside{1};
    std::atomic<HeartbeatHandle*> handle{nullptr};

  private:
    const std::uint64_t stop_at_;
    mutable std::mutex mu_;
    std::vector<std::uint64_t> values_;
};

TEST(Heartbeat, TicksRiseFromOneAndAStopDuringATickEndsTheTickerAfterIt) {
    auto recorder = std::make_shared<Recorder>(5);
    auto started = Heartbeat{}.start(0, recorder);
    ASSERT_TRUE(started.has_value()) << started.error().display();
    std::optional<HeartbeatHandle> handle(std::move(*started));
    EXPECT_FALSE(handle->is_stopped());
    recorder->handle.store(&*handle);
    recorder->handle_ready.count_down();

    // The tick that stopped it completed; nothing followed.
    recorder->stopped_inside.wait();
    EXPECT_TRUE(handle->is_stopped());
    handle.reset();
    EXPECT_THAT(recorder->values(), ::testing::ElementsAre(1, 2, 3, 4, 5));
}

TEST(Heartbeat, TheFirstTickComesAtOnceAndStopCutsTheWaitShort) {
    // An hour between ticks (and a wait no clock could represent) would hold up the join below
    // if the stop did not wake the ticker.
    for (std::uint64_t interval : {std::uint64_t{3'600'000}, UINT64_MAX}) {
        auto r = std::make_shared<Recorder>();
        auto started = Heartbeat{}.start(interval, r);
        ASSERT_TRUE(started.has_value());
        r->first_tick.wait();
        started->stop();
        EXPECT_TRUE(started->is_stopped());
        started->stop();  // idempotent
        EXPECT_TRUE(started->is_stopped());
        { HeartbeatHandle done = std::move(*started); }
        EXPECT_THAT(r->values(), ::testing::ElementsAre(1)) << interval;
    }
}

TEST(Heartbeat, DroppingTheHandleStopsTheThreadAndReleasesTheObserver) {
    auto recorder = std::make_shared<Recorder>();
    const std::weak_ptr<Recorder> watch = recorder;
    std::optional<HeartbeatHandle> handle;
    {
        auto started = Heartbeat{}.start(0, recorder);
        ASSERT_TRUE(started.has_value());
        handle.emplace(std::move(*started));
    }
    recorder->first_tick.wait();
    handle.reset();
    // The thread ended and let go of its observer: ours is the last reference.
    EXPECT_EQ(watch.use_count(), 1);
    const auto seen = recorder->values();
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], i + 1);
    }
    EXPECT_EQ(recorder->values(), seen);

    // Moving a running handle over another stops the one it replaces.
    auto a = std::make_shared<Recorder>();
    auto b = std::make_shared<Recorder>();
    auto first = Heartbeat{}.start(0, a);
    auto second = Heartbeat{}.start(0, b);
    ASSERT_TRUE(first.has_value() && second.has_value());
    a->first_tick.wait();
    *first = std::move(*second);
    const auto a_seen = a->values();
    EXPECT_EQ(std::weak_ptr<Recorder>(a).use_count(), 1);
    EXPECT_EQ(a->values(), a_seen);
    EXPECT_FALSE(first->is_stopped());
}

}  // namespace
}  // namespace corvanta_core::runtime
