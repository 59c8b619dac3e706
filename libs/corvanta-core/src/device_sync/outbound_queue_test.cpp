#include "device_sync/outbound_queue.hpp"

#include "runtime/doorbell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using namespace std::chrono_literals;

constexpr auto kHangGuard = 20s;

SyncMessage queued_frame(std::string id) {
    SyncMessage m;
    m.type = SyncMessageType::Upsert;
    m.entity_type = "activity";
    m.entity_id = std::move(id);
    return m;
}

std::vector<std::string> drain(OutboundReceiver& receiver) {
    std::vector<std::string> ids;
    while (auto m = receiver.try_take()) {
        ids.push_back(m->entity_id);
    }
    return ids;
}

TEST(OutboundQueue, TakesFramesInOrderAndReportsClosedOnlyOnceDrained) {
    struct Case {
        const char* name;
        std::vector<std::string> appended;
    };
    for (const Case& c : {Case{"empty", {}}, Case{"three frames", {"a", "b", "c"}}}) {
        SCOPED_TRACE(c.name);
        auto queue = OutboundQueue::make();
        EXPECT_FALSE(queue.receiver.try_take().has_value());
        {
            const OutboundSender copy = queue.sender;
            for (const auto& id : c.appended) {
                copy.append(queued_frame(id));
            }
            queue.sender = OutboundSender(copy);
        }
        EXPECT_FALSE(queue.receiver.closed()) << "a sender is still alive";
        { OutboundSender last = std::move(queue.sender); }
        EXPECT_EQ(queue.receiver.closed(), c.appended.empty());
        EXPECT_EQ(drain(queue.receiver), c.appended);
        EXPECT_TRUE(queue.receiver.closed());
        EXPECT_FALSE(queue.receiver.take().has_value());
    }
}

TEST(OutboundQueue, AppendsAfterTheReceiverIsGoneAreDroppedSilently) {
    auto queue = OutboundQueue::make();
    const OutboundSender copy = queue.sender;
    copy.append(queued_frame("queued, then discarded with the receiver"));
    { OutboundReceiver gone = std::move(queue.receiver); }
    copy.append(queued_frame("after"));
    queue.sender.append(queued_frame("after, other sender"));
    const OutboundSender late_copy = copy;
    late_copy.append(queued_frame("from a copy made after"));
}

TEST(OutboundQueue, TakeWaitsForAnAppendOrTheLastSender) {
    struct Case {
        const char* name;
        bool append;
        bool expect_frame;
    };
    for (const Case& c : {Case{"an append wakes it", true, true},
                          Case{"the last sender going wakes it", false, false}}) {
        SCOPED_TRACE(c.name);
        auto queue = OutboundQueue::make();
        std::jthread producer([&, sender = std::move(queue.sender)]() mutable {
            std::this_thread::sleep_for(10ms);
            if (c.append) {
                sender.append(queued_frame("late"));
            }
            OutboundSender gone = std::move(sender);
        });
        const auto taken = queue.receiver.take();
        EXPECT_EQ(taken.has_value(), c.expect_frame);
    }
}

TEST(OutboundQueue, ManyProducersKeepTheirOwnOrderAndLoseNothing) {
    constexpr int kProducers = 6;
    constexpr int kEach = 2000;
    auto queue = OutboundQueue::make();
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, sender = queue.sender] {
            for (int i = 0; i < kEach; ++i) {
                sender.append(queued_frame(std::to_string(p) + ":" + std::to_string(i)));
            }
        });
    }
    { OutboundSender gone = std::move(queue.sender); }
    // The consumer takes while they append, until the last producer's sender is gone.
    std::map<int, int> next;
    int total = 0;
    while (auto m = queue.receiver.take()) {
        const auto colon = m->entity_id.find(':');
        const int p = std::stoi(m->entity_id.substr(0, colon));
        const int i = std::stoi(m->entity_id.substr(colon + 1));
        EXPECT_EQ(i, next[p]) << "producer " << p;
        next[p] = i + 1;
        ++total;
    }
    EXPECT_EQ(total, kProducers * kEach);
    EXPECT_TRUE(queue.receiver.closed());
}

TEST(OutboundQueue, FramesComeInTheOrderTheirAppendsCompleted) {
    // Each thread appends only after the previous thread's append returned, so the completion
    // order is known; the threads start in reverse so thread start order does not help.
    constexpr int kThreads = 8;
    auto queue = OutboundQueue::make();
    std::atomic<int> turn{0};
    {
        std::vector<std::jthread> threads;
        for (int t = kThreads - 1; t >= 0; --t) {
            threads.emplace_back([t, &turn, sender = queue.sender] {
                const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
                while (turn.load() != t && std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::yield();
                }
                sender.append(queued_frame(std::to_string(t)));
                turn.store(t + 1);
            });
        }
    }
    std::vector<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        expected.push_back(std::to_string(t));
    }
    EXPECT_EQ(drain(queue.receiver), expected);
}

TEST(OutboundQueue, AnAttachedDoorbellRingsForFramesAndForTheClose) {
    auto queue = OutboundQueue::make();
    auto bell = std::make_shared<runtime::Doorbell>();
    const auto now = [] { return runtime::Doorbell::Clock::now(); };

    queue.receiver.attach(bell);
    EXPECT_FALSE(bell->wait_until(now())) << "nothing waiting yet";

    queue.sender.append(queued_frame("a"));
    EXPECT_TRUE(bell->wait_until(now()));

    // A frame already waiting rings a bell attached later.
    auto other = std::make_shared<runtime::Doorbell>();
    queue.receiver.attach(other);
    EXPECT_TRUE(other->wait_until(now()));
    ASSERT_TRUE(queue.receiver.try_take().has_value());

    { OutboundSender last = std::move(queue.sender); }
    EXPECT_TRUE(other->wait_until(now())) << "the close rings";
    EXPECT_FALSE(bell->wait_until(now())) << "the replaced bell stays silent";
}

}  // namespace
}  // namespace corvanta_core::device_sync
