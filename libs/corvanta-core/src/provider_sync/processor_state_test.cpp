#include "provider_sync/processor_state.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvanta_core::provider_sync {
namespace {

enum class Call { Drain, Tick, Stop };

struct Flags {
    bool drain_pending;
    bool tick_pending;
    bool background_pending;

    friend bool operator==(const Flags&, const Flags&) = default;
};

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
        std::vector<Call> calls;
        Flags expected;
        bool stopped;
    };
    const Case cases[] = {
        {"nothing yet", {}, {false, false, false}, false},
        {"drain", {Call::Drain}, {true, false, true}, false},
        {"tick", {Call::Tick}, {true, true, true}, false},
        {"several drains are one request",
         {Call::Drain, Call::Drain, Call::Drain},
         {true, false, true},
         false},
        {"a drain after a tick keeps the tick",
         {Call::Tick, Call::Drain},
         {true, true, true},
         false},
        {"a drain after stop changes nothing",
         {Call::Stop, Call::Drain},
         {false, false, false},
         true},
        {"a tick after stop changes nothing",
         {Call::Stop, Call::Tick},
         {false, false, false},
         true},
        {"stop leaves earlier requests as they are",
         {Call::Tick, Call::Stop, Call::Drain},
         {true, true, true},
         true},
    };
    auto db = testutil::open_memory();
    ASSERT_NE(db, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorParts parts;
        parts.storage = db;
        ProcessorShared shared(std::move(parts), ProcessorOptions{});
        for (Call call : c.calls) {
            switch (call) {
                case Call::Drain:
                    wake_processor(shared, false);
                    break;
                case Call::Tick:
                    wake_processor(shared, true);
                    break;
                case Call::Stop:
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

    std::thread paused([&] { shared.lanes->pause(std::chrono::hours(1), shared.stopped); });
    request_stop(shared);
    paused.join();  // a lost stop would keep this waiting for the hour
    // Once stopped, a pause does not wait at all.
    shared.lanes->pause(std::chrono::hours(1), shared.stopped);
}

}  // namespace
}  // namespace corvanta_core::provider_sync
