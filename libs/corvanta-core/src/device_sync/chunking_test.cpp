/*
 * Checks reassembly of split frames: which pieces are refused, how the rest are joined, and when
 * unfinished messages are given up because of age or memory. Pieces come from small helpers and go
 * into one buffer per test with an explicit arrival time, so expiry is tested without waiting.
 * Results are read from the returned frame, the partial messages still held and the captured
 * warnings.
 */
#include "device_sync/chunking.hpp"

#include "base/logging_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Level;
using crypto::Bytes;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;

SyncMessage piece(std::string id, std::int32_t index, std::int32_t total, Bytes data) {
    SyncMessage m;
    m.type = SyncMessageType::Upsert;
    m.entity_type = "changeset";
    // The index goes into the entity id so that a joined frame reveals which piece supplied its
    // header.
    m.entity_id = "e-" + std::to_string(index);
    m.message_id = std::move(id);
    m.chunk_index = index;
    m.total_chunks = total;
    m.data = std::move(data);
    return m;
}

SyncMessage piece(std::string id, std::int32_t index, std::int32_t total) {
    // One letter per index, 0 giving a and 2 giving c, so the joined data spells out the order of
    // joining.
    return piece(std::move(id), index, total, Bytes{static_cast<std::uint8_t>('a' + index)});
}

// Keeps warnings alone, so log lines of other levels cannot upset the exact comparisons.
std::vector<std::string> warnings(const CaptureLogs& logs) {
    std::vector<std::string> out;
    for (const auto& e : logs.events()) {
        if (e.level == Level::Warn) {
            out.push_back(e.message);
        }
    }
    return out;
}

class ChunkBufferTest : public ::testing::Test {
  protected:
    ChunkBuffer buffer;
    // A fixed origin: ages follow from the offsets a test adds, not from how fast it runs.
    Clock::time_point t0 = Clock::now();
};

TEST_F(ChunkBufferTest, UnsplitFramesPassUnchanged) {
    for (std::int32_t total : {0, 1, -3}) {
        // Index 5 would be out of range for any of these totals, but with a total below 2 it is
        // not looked at.
        SyncMessage m = piece("", 5, total);
        auto out = buffer.accept_chunk(m, t0);
        ASSERT_TRUE(out) << total;
        EXPECT_EQ(*out, m);
    }
    EXPECT_EQ(buffer.partial_count(), 0u);
}

TEST_F(ChunkBufferTest, MalformedChunksAreDroppedWithTheWarning) {
    struct Case {
        SyncMessage message;
        const char* line;
    };
    const std::vector<Case> cases = {
        {piece("m", 0, 65), "InternalSync: dropping malformed chunk (id=m, index=0, total=65)"},
        {piece("m", 3, 3), "InternalSync: dropping malformed chunk (id=m, index=3, total=3)"},
        {piece("m", -1, 3), "InternalSync: dropping malformed chunk (id=m, index=-1, total=3)"},
        {piece("", 0, 3), "InternalSync: dropping malformed chunk (id=, index=0, total=3)"},
        {piece("m", 0, 2147483647),
         "InternalSync: dropping malformed chunk (id=m, index=0, total=2147483647)"},
    };
    for (const Case& c : cases) {
        CaptureLogs logs;
        EXPECT_FALSE(buffer.accept_chunk(c.message, t0));
        EXPECT_THAT(warnings(logs), ::testing::ElementsAre(c.line));
        // A refused piece must not leave an empty entry behind, which would hold memory until it
        // expired.
        EXPECT_EQ(buffer.partial_count(), 0u);
    }
    // The largest accepted message.
    EXPECT_FALSE(buffer.accept_chunk(piece("m", 63, 64), t0));
    // Index 63 is below 64 and 64 does not exceed kMaxChunks, so the piece is held.
    EXPECT_EQ(buffer.partial_count(), 1u);
}

TEST_F(ChunkBufferTest, OutOfOrderPiecesJoinInIndexOrderUnderTheFirstHeader) {
    EXPECT_FALSE(buffer.accept_chunk(piece("m", 2, 3), t0));
    EXPECT_FALSE(buffer.accept_chunk(piece("m", 0, 3), t0));
    auto whole = buffer.accept_chunk(piece("m", 1, 3), t0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->data, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(whole->message_id, "");
    EXPECT_EQ(whole->total_chunks, 1);
    EXPECT_EQ(whole->chunk_index, 0);
    // The header is the piece that came first (index 2), not piece 0.
    EXPECT_EQ(whole->entity_id, "e-2");
    EXPECT_EQ(buffer.partial_count(), 0u);
}

TEST_F(ChunkBufferTest, ARepeatedPieceIsCountedOnceAndReplaced) {
    EXPECT_FALSE(buffer.accept_chunk(piece("m", 0, 2, Bytes(10, 1)), t0));
    EXPECT_FALSE(buffer.accept_chunk(piece("m", 0, 2, Bytes(4, 2)), t0));
    ASSERT_NE(buffer.find("m"), nullptr);
    // The first version's 10 bytes are taken off before the 4 new ones are added; without that the
    // count would read 14 and drift from what is held.
    EXPECT_EQ(buffer.find("m")->buffered_bytes, 4u);
    auto whole = buffer.accept_chunk(piece("m", 1, 2, Bytes(1, 3)), t0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->data, (Bytes{2, 2, 2, 2, 3}));
    // A late duplicate of a completed message starts a new partial one; it never completes
    // the old one twice.
    EXPECT_FALSE(buffer.accept_chunk(piece("m", 1, 2), t0));
    EXPECT_EQ(buffer.partial_count(), 1u);
}

TEST_F(ChunkBufferTest, APieceBeyondTheFirstPiecesSlotsIsDropped) {
    EXPECT_FALSE(buffer.accept_chunk(piece("m", 0, 2), t0));
    CaptureLogs logs;
    EXPECT_FALSE(buffer.accept_chunk(piece("m", 4, 8), t0));
    EXPECT_THAT(
        warnings(logs),
        ::testing::ElementsAre("InternalSync: dropping malformed chunk (id=m, index=4, total=8)"));
    // A later piece that fits the slots completes the message even with another total.
    auto whole = buffer.accept_chunk(piece("m", 1, 8), t0);
    // The first piece set up two slots, so index 1 fills the last one, and the 8 it claims plays
    // no part.
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->data, (Bytes{'a', 'b'}));
}

TEST_F(ChunkBufferTest, PartialMessagesExpireAfter120Seconds) {
    EXPECT_FALSE(buffer.accept_chunk(piece("old", 0, 2), t0));
    EXPECT_FALSE(buffer.accept_chunk(piece("young", 0, 2), t0 + seconds(1)));
    CaptureLogs logs;
    // Any split piece triggers expiry, whatever its message. At this moment old is exactly 120
    // seconds of age and goes, while young is at 119 and stays.
    EXPECT_FALSE(buffer.accept_chunk(piece("other", 0, 2), t0 + seconds(120)));
    EXPECT_EQ(buffer.find("old"), nullptr);
    EXPECT_NE(buffer.find("young"), nullptr);
    // Expiry is silent, unlike eviction under memory pressure.
    EXPECT_TRUE(warnings(logs).empty());
    // Unsplit frames do not expire anything.
    EXPECT_TRUE(buffer.accept_chunk(piece("", 0, 1), t0 + seconds(500)));
    // By age both young and other are overdue at 500 seconds, yet they remain, because an unsplit
    // frame returns before the expiry step.
    EXPECT_EQ(buffer.partial_count(), 2u);
    // The age counts from the first piece: a late second piece finds nothing to complete.
    EXPECT_FALSE(buffer.accept_chunk(piece("young", 1, 2), t0 + seconds(121)));
    // young began at second 1 and is 120 seconds old at 121, so it was dropped first and this
    // piece opened a new message under the same id.
    EXPECT_NE(buffer.find("young"), nullptr);
}

TEST_F(ChunkBufferTest, TheByteBudgetEvictsOtherMessagesOldestFirst) {
    {
        // A piece of the same message is accepted over budget.
        EXPECT_FALSE(buffer.accept_chunk(piece("big", 0, 2, Bytes(30 * kMiB, 1)), t0));
        CaptureLogs logs;
        // 30 + 3 MiB exceeds the 32 MiB budget, but there is no other message to evict and a
        // message does not evict itself, so it completes without a warning.
        auto whole = buffer.accept_chunk(piece("big", 1, 2, Bytes(3 * kMiB, 2)), t0);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->data.size(), 33 * kMiB);
        EXPECT_TRUE(warnings(logs).empty());
    }
    EXPECT_EQ(buffer.partial_count(), 0u);

    EXPECT_FALSE(buffer.accept_chunk(piece("first", 0, 2, Bytes(20 * kMiB, 1)), t0));
    EXPECT_FALSE(buffer.accept_chunk(piece("second", 0, 2, Bytes(10 * kMiB, 1)), t0 + seconds(1)));
    CaptureLogs logs;
    // 20 + 10 + 3 MiB is over 32. Dropping first, the oldest, brings the sum to about 13, so the
    // loop stops and second survives.
    EXPECT_FALSE(buffer.accept_chunk(piece("third", 0, 2, Bytes(3 * kMiB, 1)), t0 + seconds(2)));
    EXPECT_THAT(warnings(logs),
                ::testing::ElementsAre("InternalSync: evicting partial chunk buffer first (" +
                                       std::to_string(20 * kMiB) + "b) under memory pressure"));
    EXPECT_EQ(buffer.find("first"), nullptr);
    EXPECT_NE(buffer.find("second"), nullptr);
    EXPECT_NE(buffer.find("third"), nullptr);
}

TEST_F(ChunkBufferTest, ThirtyMebibytesHeldAndAnotherMessageArrives) {
    EXPECT_FALSE(buffer.accept_chunk(piece("held", 0, 2, Bytes(30 * kMiB, 1)), t0));
    CaptureLogs logs;
    // Evicting a single large message is enough here, and the newcomer is held in its place.
    EXPECT_FALSE(buffer.accept_chunk(piece("new", 0, 2, Bytes(3 * kMiB, 1)), t0 + seconds(1)));
    EXPECT_THAT(warnings(logs),
                ::testing::ElementsAre("InternalSync: evicting partial chunk buffer held (" +
                                       std::to_string(30 * kMiB) + "b) under memory pressure"));
    EXPECT_EQ(buffer.find("held"), nullptr);
}

TEST_F(ChunkBufferTest, ManyPiecelessMessagesStayWithinTheBudget) {
    // Headers count against the budget: messages that never complete cannot pile up headers.
    const std::string long_id(1 * kMiB, 'x');
    for (int k = 0; k < 40; ++k) {
        SyncMessage m = piece("m" + std::to_string(k), 0, 2, {});
        m.entity_id = long_id;
        // The pieces are empty, so just the headers of slightly over 1 MiB add up. The last one
        // arrives at 39 seconds, well before expiry, which leaves eviction as the only thing that
        // can shrink the buffer.
        EXPECT_FALSE(buffer.accept_chunk(std::move(m), t0 + seconds(k)));
    }
    std::uint64_t held = 0;
    for (int k = 0; k < 40; ++k) {
        if (const PartialMessage* p = buffer.find("m" + std::to_string(k))) {
            held += p->buffered_bytes + p->header_bytes;
        }
    }
    // The budget may be overshot a little because a new header is not part of the incoming size.
    // With 31 messages held the next is admitted, and the 32 headers then slightly exceed 32 MiB;
    // from there each arrival evicts one, so the count settles at 32.
    EXPECT_LE(held, kMaxBufferedBytes + 2 * kMiB);
    EXPECT_LT(buffer.partial_count(), 40u);
    buffer.clear();
    EXPECT_EQ(buffer.partial_count(), 0u);
}

}  // namespace
}  // namespace corvanta_core::device_sync
