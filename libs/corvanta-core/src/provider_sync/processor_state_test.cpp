/*
 * Checks what wake_processor and request_stop leave in a processor's shared state when no lane
 * runs to consume it. The first test replays short call sequences against a ProcessorShared and
 * compares its three request flags and its stop flag with a table. The second puts a thread into
 * an hour-long restart delay and shows that a stop ends it.
 */
#include "provider_sync/processor_state.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvanta_core::provider_sync {
namespace {

enum class StateCall { Drain, Tick, Stop };

struct Flags {
    bool drain_pending;
    bool tick_pending;
    bool background_pending;

    friend bool operator==(const Flags&, const Flags&) = default;
};

// Reads each slot under its own mutex and lets go of the provider's before it takes the
// background's, since the two are never held together. The result is two snapshots and not one;
// that is enough here because the calls and the reading happen on the same thread.
Flags flags_of(ProcessorShared& shared) {
    Flags f{};
    {
        std::lock_guard lock(shared.provider.mu);
        f.drain_pending = shared.provider.drain_pending;
        f.tick_pending = shared.provider.tick_pending;
    }
    std::lock_guard lock(shared.background.mu);
    f.background_pending = shared.background.pending;
    return f;
}

// The request flags are what a lane consumes: no lane runs here, so they show exactly what the
// calls left behind.
TEST(WakeProcessor, RequestFlagsAfterACallSequence) {
    struct Case {
        const char* name;
        std::vector<StateCall> calls;
        Flags expected;
        bool stopped;
    };
    const Case cases[] = {
        {"nothing yet", {}, {false, false, false}, false},
        {"drain", {StateCall::Drain}, {true, false, true}, false},
        {"tick", {StateCall::Tick}, {true, true, true}, false},
        {"several drains are one request",
         {StateCall::Drain, StateCall::Drain, StateCall::Drain},
         {true, false, true},
         false},
        {"a drain after a tick keeps the tick",
         {StateCall::Tick, StateCall::Drain},
         {true, true, true},
         false},
        {"a drain after stop changes nothing",
         {StateCall::Stop, StateCall::Drain},
         {false, false, false},
         true},
        {"a tick after stop changes nothing",
         {StateCall::Stop, StateCall::Tick},
         {false, false, false},
         true},
        {"stop leaves earlier requests as they are",
         {StateCall::Tick, StateCall::Stop, StateCall::Drain},
         {true, true, true},
         true},
    };
    auto db = testutil::open_memory();
    ASSERT_NE(db, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorParts parts;
        parts.storage = db;
        // Each case needs a state of its own: the stop flag is never cleared, so a stop in one
        // case would make the wake-ups of the next do nothing.
        ProcessorShared shared(std::move(parts), ProcessorOptions{});
        for (StateCall call : c.calls) {
            switch (call) {
                case StateCall::Drain:
                    wake_processor(shared, false);
                    break;
                case StateCall::Tick:
                    wake_processor(shared, true);
                    break;
                case StateCall::Stop:
                    request_stop(shared);
                    break;
            }
        }
        EXPECT_EQ(flags_of(shared), c.expected);
        EXPECT_EQ(shared.stopped.load(), c.stopped);
    }
}

TEST(WakeProcessor, StopCutsARestartDelayShort) {
    auto db = testutil::open_memory();
    ASSERT_NE(db, nullptr);
    ProcessorParts parts;
    parts.storage = db;
    ProcessorShared shared(std::move(parts), ProcessorOptions{});

    // The thread may enter the pause before or after the stop. Both orders have to return: a pause
    // under way is woken, a later one finds the flag set.
    std::thread paused([&] { shared.lanes->pause(std::chrono::hours(1), shared.stopped); });
    request_stop(shared);
    paused.join();  // a lost stop would keep this waiting for the hour
    // Once stopped, a pause does not wait at all.
    shared.lanes->pause(std::chrono::hours(1), shared.stopped);
}

}  // namespace
}  // namespace corvanta_core::provider_sync
