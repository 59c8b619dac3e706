#include "device_sync/upload.hpp"

#include "base/logging_testutil.hpp"
#include "device_sync/two_devices_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Level;
using ::testing::ElementsAre;

class UploadTest : public testutil::TwoDevices {
  protected:
    // One tick; when it yields a frame, the send "completes" and the frame is delivered to b.
    std::optional<ChangesetUpload> tick_and_send(UploadTracker& tracker) {
        auto upload = tracker.tick(*a, key);
        if (upload) {
            tracker.sent(*upload);
            const SyncMessage& f = upload->frame;
            auto applied =
                apply_changeset_payload(*b, key, f.data, f.last_changeset_version, f.site_id);
            EXPECT_TRUE(applied) << applied.error().display();
        }
        return upload;
    }

    std::int64_t watermark() { return positions(a).last_extracted_db_version; }
};

TEST_F(UploadTest, NothingToSendLeavesNothingOutstanding) {
    UploadTracker tracker;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(tick_and_send(tracker));
        EXPECT_FALSE(tracker.in_flight());
    }
    EXPECT_EQ(watermark(), 0);
}

TEST_F(UploadTest, TheWatermarkMovesOnlyWhenTheOutstandingFrameIsAcknowledged) {
    UploadTracker tracker;
    add_pref(*a, "a", "1");
    const std::int64_t v = version_of(*a);
    auto sent = tick_and_send(tracker);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->frame.last_changeset_version, v);
    EXPECT_EQ(tracker.in_flight(), (InFlightUpload{v, 0}));
    EXPECT_EQ(watermark(), 0) << "sending alone moves nothing";
    EXPECT_THAT(prefs(*b), ElementsAre("ui|a|1"));

    // Acknowledgements of anything else are ignored.
    for (std::int64_t other : {v - 1, v + 1, std::int64_t{0}}) {
        tracker.acknowledged(a, other);
        EXPECT_EQ(watermark(), 0) << other;
        EXPECT_TRUE(tracker.in_flight()) << other;
    }
    tracker.acknowledged(a, v);
    EXPECT_EQ(watermark(), v);
    EXPECT_FALSE(tracker.in_flight());
    // A late repeat of the same acknowledgement finds nothing outstanding.
    tracker.acknowledged(a, v);
    EXPECT_EQ(watermark(), v);

    EXPECT_FALSE(tick_and_send(tracker)) << "nothing above the new watermark";
    add_pref(*a, "b", "2");
    auto next = tick_and_send(tracker);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->frame.last_changeset_version, version_of(*a));
    EXPECT_THAT(prefs(*b), ElementsAre("ui|a|1", "ui|b|2"));
}

TEST_F(UploadTest, AnUnacknowledgedFrameIsGivenUpOnTheThirdTickAndBuiltAgain) {
    UploadTracker tracker;
    add_pref(*a, "a", "1");
    auto first = tick_and_send(tracker);
    ASSERT_TRUE(first);
    // Ticks k+1 and k+2 wait; k+3 gives up and sends nothing.
    EXPECT_FALSE(tick_and_send(tracker));
    EXPECT_EQ(tracker.in_flight(), (InFlightUpload{first->watermark, 1}));
    EXPECT_FALSE(tick_and_send(tracker));
    EXPECT_EQ(tracker.in_flight(), (InFlightUpload{first->watermark, 2}));
    EXPECT_FALSE(tick_and_send(tracker));
    EXPECT_FALSE(tracker.in_flight());
    // Meanwhile another change: tick k+4 carries both, from the unchanged watermark.
    add_pref(*a, "b", "2");
    auto again = tick_and_send(tracker);
    ASSERT_TRUE(again);
    EXPECT_NE(again->frame.entity_id, first->frame.entity_id);
    EXPECT_EQ(again->watermark, version_of(*a));
    EXPECT_EQ(watermark(), 0);
    // The acknowledgement of the given-up frame no longer matches.
    tracker.acknowledged(a, first->watermark);
    EXPECT_EQ(watermark(), 0);
    tracker.acknowledged(a, again->watermark);
    EXPECT_EQ(watermark(), again->watermark);
}

TEST_F(UploadTest, ASessionThatEndsBeforeTheAckSendsTheSameChangesAgain) {
    add_pref(*a, "a", "1");
    std::optional<ChangesetUpload> before;
    {
        UploadTracker session;
        before = tick_and_send(session);
        ASSERT_TRUE(before);
    }
    UploadTracker next_session;
    auto after = tick_and_send(next_session);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->watermark, before->watermark);
    EXPECT_NE(after->frame.entity_id, before->frame.entity_id);
    EXPECT_THAT(prefs(*b), ElementsAre("ui|a|1")) << "delivered twice, applied once";
}

TEST_F(UploadTest, AFailedWatermarkWriteIsLoggedAndTheChangesGoAgain) {
    UploadTracker tracker;
    add_pref(*a, "a", "1");
    auto sent = tick_and_send(tracker);
    ASSERT_TRUE(sent);
    corvanta_core::testutil::exec(
        *a,
        "CREATE TRIGGER no_insert BEFORE INSERT ON sync_state BEGIN SELECT RAISE(ABORT, 'read "
        "only'); END; CREATE TRIGGER no_update BEFORE UPDATE ON sync_state BEGIN SELECT "
        "RAISE(ABORT, 'read only'); END;");
    CaptureLogs logs;
    tracker.acknowledged(a, sent->watermark);
    EXPECT_TRUE(logs.contains(Level::Warn, "InternalSync: failed to advance upload watermark: "));
    EXPECT_FALSE(tracker.in_flight());
    EXPECT_EQ(watermark(), 0);
    auto again = tick_and_send(tracker);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->watermark, sent->watermark);
}

// `count` prefs of about 300 bytes of change-set text each, written in one transaction.
void bulk_prefs(const db::Database& database, std::string_view prefix, int count) {
    corvanta_core::testutil::exec(
        database, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(count) +
                      ") INSERT INTO synced_pref (namespace, key, value) SELECT 'ui', '" +
                      std::string(prefix) + "' || printf('%04d', i), hex(zeroblob(100)) FROM n");
}

TEST_F(UploadTest, ChangesLargerThanOneChangeSetGoInPartsEachMovingTheWatermark) {
    constexpr std::size_t kCap = 4096;
    struct Case {
        const char* name;
        // Transactions of prefs written before the upload, in order.
        std::vector<int> transactions;
    };
    const std::vector<Case> cases = {
        {"one version far larger than a change set", {60}},
        {"many small versions", std::vector<int>(40, 1)},
        {"a small version, a large one, a small one", {1, 45, 2}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        a = open("a" + std::to_string(round) + ".db");
        b = open("b" + std::to_string(round) + ".db");
        ASSERT_TRUE(a && b);
        std::vector<std::int64_t> versions;
        int written = 0;
        for (std::size_t t = 0; t < c.transactions.size(); ++t) {
            bulk_prefs(*a, "t" + std::to_string(t) + "-", c.transactions[t]);
            written += c.transactions[t];
            versions.push_back(version_of(*a));
        }
        UploadTracker tracker(kCap);
        std::int64_t last_watermark = 0;
        int frames = 0;
        while (auto sent = tick_and_send(tracker)) {
            ++frames;
            EXPECT_LE(sent->frame.data.size(), kCap);
            EXPECT_EQ(sent->frame.last_changeset_version,
                      sent->resume ? sent->watermark + 1 : sent->watermark);
            EXPECT_EQ(tracker.acknowledged(a, sent->frame.last_changeset_version), sent->truncated);
            // The watermark never passes a version the relay does not have whole.
            EXPECT_EQ(watermark(), sent->watermark);
            EXPECT_GE(watermark(), last_watermark);
            last_watermark = watermark();
            ASSERT_LT(frames, 1000);
        }
        EXPECT_GT(frames, 2);
        EXPECT_EQ(watermark(), versions.back());
        EXPECT_EQ(prefs(*b), prefs(*a));
        EXPECT_EQ(static_cast<int>(prefs(*b).size()), written);
    }
}

TEST_F(UploadTest, ALateAcknowledgementOfAnEarlierPartSettlesNothing) {
    constexpr std::size_t kCap = 4096;
    bulk_prefs(*a, "k", 60);
    UploadTracker tracker(kCap);
    auto first = tick_and_send(tracker);
    ASSERT_TRUE(first && first->resume);
    const std::int64_t v = first->frame.last_changeset_version;
    // Given up on the third tick and sent again: the relay may acknowledge both copies.
    for (std::uint32_t t = 1; t <= UploadTracker::kGiveUpTicks; ++t) {
        EXPECT_FALSE(tick_and_send(tracker));
    }
    auto again = tick_and_send(tracker);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frame.last_changeset_version, v);
    EXPECT_EQ(again->resume, first->resume) << "the same part";
    tracker.acknowledged(a, v);
    EXPECT_FALSE(tracker.in_flight());
    auto second = tick_and_send(tracker);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->frame.last_changeset_version, v) << "the next part of the same version";
    // The acknowledgement of the second copy of the first part.
    tracker.acknowledged(a, v);
    EXPECT_TRUE(tracker.in_flight()) << "the second part is still outstanding";
    tracker.acknowledged(a, v);
    EXPECT_FALSE(tracker.in_flight());

    // A new session expects no acknowledgement of the last one, and goes on from the part the
    // relay has.
    tracker.begin_session();
    auto third = tick_and_send(tracker);
    ASSERT_TRUE(third);
    EXPECT_NE(third->resume, second->resume);
    tracker.acknowledged(a, third->frame.last_changeset_version);
    EXPECT_FALSE(tracker.in_flight());
}

TEST_F(UploadTest, AnExtractionFailureIsLoggedAndSendsNothing) {
    UploadTracker tracker;
    add_pref(*a, "a", "1");
    CaptureLogs logs;
    // A key of the wrong length cannot seal.
    EXPECT_FALSE(tracker.tick(*a, crypto::Bytes(16, 1)));
    EXPECT_TRUE(logs.contains(Level::Warn, "InternalSync: periodic changeset flush failed: "));
    EXPECT_FALSE(tracker.in_flight());
    EXPECT_TRUE(tracker.tick(*a, key)) << "the next tick tries again";
}

}  // namespace
}  // namespace corvanta_core::device_sync
