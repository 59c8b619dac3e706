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
