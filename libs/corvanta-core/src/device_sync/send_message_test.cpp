#include "device_sync/send_message.hpp"

#include "base/matchers_testutil.hpp"
#include "base/uuid.hpp"
#include "device_sync/chunking.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;

// Records what it is given; fails the send numbered `fail_at` (from 1).
class RecordingSink final : public SyncSink {
  public:
    explicit RecordingSink(std::optional<std::size_t> fail_at = std::nullopt) : fail_at_(fail_at) {}

    std::expected<void, ConnectError> send(SyncMessage message) override {
        ++attempts;
        if (fail_at_ && attempts == *fail_at_) {
            return std::unexpected(
                ConnectError{{ConnectErrorKind::Stream, "send on closed stream", {}}});
        }
        sent.push_back(std::move(message));
        return {};
    }

    std::size_t attempts = 0;
    std::vector<SyncMessage> sent;

  private:
    std::optional<std::size_t> fail_at_;
};

SyncMessage changeset(std::size_t data_bytes) {
    SyncMessage m;
    m.type = SyncMessageType::Upsert;
    m.entity_type = "changeset";
    m.last_changeset_version = 12;
    m.site_id = crypto::Bytes(16, 3);
    m.sync_protocol_version = 2;
    m.data.resize(data_bytes);
    for (std::size_t i = 0; i < data_bytes; ++i) {
        m.data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return m;
}

TEST(SendMessage, SplitsOnlyDataLongerThanOneMebibyte) {
    constexpr std::size_t kSendMiB = kMaxUnchunkedData;
    struct Case {
        std::size_t data;
        std::vector<std::size_t> chunk_sizes;  // empty: sent unchanged
    };
    for (const Case& c : {Case{0, {}}, Case{kSendMiB, {}}, Case{kSendMiB + 1, {kSendMiB, 1}},
                          Case{3 * kSendMiB, {kSendMiB, kSendMiB, kSendMiB}},
                          Case{3 * kSendMiB + 5, {kSendMiB, kSendMiB, kSendMiB, 5}}}) {
        SCOPED_TRACE(c.data);
        const SyncMessage original = changeset(c.data);
        RecordingSink sink;
        ASSERT_THAT(send_message(sink, original), IsOk());
        if (c.chunk_sizes.empty()) {
            ASSERT_EQ(sink.sent.size(), 1u);
            EXPECT_EQ(sink.sent[0], original);
            continue;
        }
        ASSERT_EQ(sink.sent.size(), c.chunk_sizes.size());
        const std::string id = sink.sent[0].message_id;
        const auto parsed = corvanta_base::uuid::parse(id);
        ASSERT_TRUE(parsed.has_value()) << id;
        EXPECT_EQ(parsed->version(), 4);
        EXPECT_EQ(parsed->to_string(), id) << "hyphenated lower case";
        ChunkBuffer reassembly;
        std::optional<SyncMessage> whole;
        for (std::size_t i = 0; i < sink.sent.size(); ++i) {
            const SyncMessage& chunk = sink.sent[i];
            EXPECT_EQ(chunk.message_id, id);
            EXPECT_EQ(chunk.chunk_index, static_cast<std::int32_t>(i));
            EXPECT_EQ(chunk.total_chunks, static_cast<std::int32_t>(c.chunk_sizes.size()));
            EXPECT_EQ(chunk.data.size(), c.chunk_sizes[i]);
            EXPECT_EQ(chunk.entity_type, original.entity_type);
            EXPECT_EQ(chunk.last_changeset_version, original.last_changeset_version);
            EXPECT_EQ(chunk.site_id, original.site_id);
            whole = reassembly.accept_chunk(chunk);
        }
        // The receiving side puts them back into the original frame.
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->data, original.data);
        EXPECT_EQ(whole->entity_type, original.entity_type);
        EXPECT_EQ(whole->last_changeset_version, original.last_changeset_version);
    }
    // Every split payload gets an identifier of its own.
    RecordingSink twice;
    ASSERT_THAT(send_message(twice, changeset(kSendMiB + 1)), IsOk());
    ASSERT_THAT(send_message(twice, changeset(kSendMiB + 1)), IsOk());
    ASSERT_EQ(twice.sent.size(), 4u);
    EXPECT_NE(twice.sent[0].message_id, twice.sent[2].message_id);
}

TEST(SendMessage, TheFirstFailedSendEndsIt) {
    struct Case {
        std::size_t data;
        std::size_t fail_at;
        std::size_t delivered;
    };
    for (const Case& c : {Case{10, 1, 0}, Case{3 * kMaxUnchunkedData, 1, 0},
                          Case{3 * kMaxUnchunkedData, 2, 1}, Case{3 * kMaxUnchunkedData, 3, 2}}) {
        SCOPED_TRACE(testing::Message() << c.data << " bytes, failing send " << c.fail_at);
        RecordingSink sink(c.fail_at);
        const auto sent = send_message(sink, changeset(c.data));
        ASSERT_THAT(sent, HasErrorKind(ConnectErrorKind::Stream));
        EXPECT_EQ(sent.error().display(), "stream: send on closed stream");
        EXPECT_EQ(sink.attempts, c.fail_at) << "nothing is sent after the failure";
        EXPECT_EQ(sink.sent.size(), c.delivered);
    }
}

}  // namespace
}  // namespace corvanta_core::device_sync
