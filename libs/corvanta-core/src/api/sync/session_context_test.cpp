/*
 * Checks that make_session_context works on the given handle's database and on the queue passed
 * in, so frames appended through an earlier copy of the sender and through the context's own
 * sender leave one receiver in append order.
 */
#include "api/sync/session_context.hpp"

#include "api/handle_impl.hpp"
#include "base/matchers_testutil.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::api {
namespace {

// Only the id varies between frames, since drain reads back nothing else.
device_sync::SyncMessage frame(std::string id) {
    device_sync::SyncMessage m;
    m.type = device_sync::SyncMessageType::Delete;
    m.entity_type = "thread";
    m.entity_id = std::move(id);
    return m;
}

// Stops at the first try_take that yields nothing, and removes what it reads, so the frames can be
// checked only once.
std::vector<std::string> drain(device_sync::OutboundReceiver& receiver) {
    std::vector<std::string> ids;
    while (auto m = receiver.try_take()) {
        ids.push_back(m->entity_id);
    }
    return ids;
}

class SessionContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = StorageHandle::open_in_memory();
        // A failed open ends SetUp here, before the dereference below, and the test body is then
        // skipped.
        ASSERT_THAT(opened, corvanta_base::testutil::IsOk());
        handle_ = std::move(*opened);
    }

    std::shared_ptr<StorageHandle> handle_;
};

TEST_F(SessionContextTest, WorksOnTheHandlesDatabaseAndOneQueue) {
    auto queue = device_sync::OutboundQueue::make();
    // Copied before the queue is moved away below.
    const device_sync::OutboundSender engine = queue.sender;
    SessionContext context = make_session_context(nullptr, crypto::Bytes(32, 7), crypto::Bytes{},
                                                  handle_, nullptr, true, std::move(queue));
    EXPECT_EQ(context.database, HandleFactory::impl(*handle_).database);
    EXPECT_EQ(context.storage, handle_);
    EXPECT_TRUE(context.site_id.empty());
    EXPECT_TRUE(context.coalescing_enabled);

    // A frame the session puts back goes behind what the application queued meanwhile.
    engine.append(frame("queued 1"));
    context.outbound_sender.append(frame("put back"));
    engine.append(frame("queued 2"));
    EXPECT_EQ(drain(context.outbound_receiver),
              (std::vector<std::string>{"queued 1", "put back", "queued 2"}));
    // The context's own sender keeps the queue open for the next session.
    EXPECT_FALSE(context.outbound_receiver.closed());
}

}  // namespace
}  // namespace corvanta_core::api
