/*
 * Feeds frames to handle_inbound on device b and checks the outcome, b's stored positions, the
 * changes the coalescer reports, the observer calls and the log. Device a plays the other device:
 * its change sets and checkpoints are built from real rows and sealed with the shared key, and the
 * tests then bend single fields or bytes. Most tests run a table of cases against one pair of
 * databases, so rows and positions can build up from case to case and the order of the entries can
 * matter. The last test calls entity_channel_id directly.
 */
#include "device_sync/inbound.hpp"

#include "base/logging_testutil.hpp"
#include "device_sync/record_json.hpp"
#include "device_sync/two_devices_testutil.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/mail/message.hpp"
#include "store/mail/thread.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Level;
using corvanta_core::testutil::exec;
using replication::SyncState;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Device b is the receiver in every context built here. GoogleTest makes a new fixture for each
// test, so recorded calls and pending changes do not carry over from one test to the next.
class InboundTest : public testutil::TwoDevices {
  protected:
    void SetUp() override {
        TwoDevices::SetUp();
        // Kept in a member because the context only holds a view of the site id. It is read from
        // b, so the base class's SetUp runs first.
        own_site = site_of(*b);
    }

    // The context refers to the fixture's observer, lifecycle, key and site id and copies none of
    // them, so it must not outlive the fixture. `handle` builds a new one for each frame.
    InboundContext context(bool authenticated = true) {
        return InboundContext{b, key, own_site, observer, lifecycle, authenticated};
    }

    InboundOutcome handle(const SyncMessage& frame, bool authenticated = true) {
        return handle_inbound(frame, context(authenticated), coalescer);
    }

    // What the coalescer reports now.
    std::vector<EntityChange> flushed() {
        // Clearing first means an empty result stands for nothing recorded since the last call,
        // not for an old batch. Each call therefore closes one period: a later call reports only
        // what came after it.
        reported.clear();
        coalescer.flush();
        return reported.empty() ? std::vector<EntityChange>{} : reported.back();
    }

    // Device a's next own change as a change-set frame (its watermark moved past it).
    SyncMessage changeset_from(const std::shared_ptr<db::Database>& device,
                               std::string_view key_name, std::int64_t relay_sequence) {
        // Writes one new preference on `device` and builds the upload that carries it. The
        // watermark is then moved past that change; otherwise the frame for a2 would carry a1
        // again.
        add_pref(*device, key_name, "v");
        auto built = build_changeset_upload(*device, key);
        // The function returns a value, so the ASSERT_ macros, which need a void function, cannot
        // be used here.
        EXPECT_TRUE(built && *built);
        EXPECT_TRUE(replication::SyncStateRepository(device).set_last_extracted_db_version(
            (*built)->watermark));
        SyncMessage frame = (*built)->frame;
        // Chosen by the caller in the relay's place. With 0, persist_position falls back to the
        // change-set version.
        frame.relay_sequence = relay_sequence;
        return frame;
    }

    // Sealed for the same type and id that the frame announces, as opening it requires.
    // `timestamp` becomes the stored position and is independent of the `updated_at` inside the
    // JSON, which decides whether the snapshot is stale.
    SyncMessage snapshot_frame(std::string_view type, std::string_view id, std::string_view json,
                               std::int64_t timestamp) {
        SyncMessage f;
        f.type = SyncMessageType::Upsert;
        f.entity_type = type;
        f.entity_id = id;
        f.data = seal_entity(type, id, json);
        f.timestamp = timestamp;
        return f;
    }

    // `updated_at` orders two snapshots of one message: 0.5 after 1.0 is stale and changes no row.
    // Without a channel id the message has no channel scope.
    static std::string message_json(std::string_view id, double updated_at,
                                    std::optional<std::string> channel_id = std::nullopt) {
        store::Message m;
        m.id = id;
        m.channel_id = std::move(channel_id);
        m.title = "t";
        m.source_id = "mail";
        m.updated_at = updated_at;
        return encode(message_form(), m).value();
    }

    static SyncMessage of_type(SyncMessageType type) {
        SyncMessage f;
        f.type = type;
        return f;
    }

    // The JSON goes in as plain bytes, since notifications are not sealed.
    static SyncMessage notification(std::string_view json) {
        SyncMessage f;
        f.type = SyncMessageType::Upsert;
        f.entity_type = "notification";
        f.data = testutil::as_bytes(json);
        return f;
    }

    // Carries neither a seal nor a time. Used as it is, it stands for an unsealed delete; the
    // tests add both where they need them.
    static SyncMessage delete_frame(std::string type, std::string id) {
        SyncMessage f;
        f.type = SyncMessageType::Delete;
        f.entity_type = std::move(type);
        f.entity_id = std::move(id);
        return f;
    }

    crypto::Bytes own_site;
    testutil::RecordingObserver observer;
    testutil::RecordingLifecycle lifecycle;
    testutil::CountingTables tables;
    std::vector<std::vector<EntityChange>> reported;
    // Declared last on purpose. Members are built in order of declaration and destroyed in
    // reverse, so `tables` and `reported`, which the coalescer uses, exist for its whole life.
    ChangeCoalescer coalescer{
        tables, [this](std::vector<EntityChange> c) { reported.push_back(std::move(c)); }};
};

// Sends one script of frames to b and compares the whole sync state after every step. The expected
// values build on the steps before, so entries cannot be reordered on their own.
TEST_F(InboundTest, PositionsAreStoredOnlyAfterTheFrameApplied) {
    const SyncMessage versioned = changeset_from(a, "a1", 0);
    const SyncMessage sequenced = changeset_from(a, "a2", 5);
    // Built on b itself, so it comes back as b's own change set: no row is applied, yet its relay
    // sequence 9 has to be stored.
    const SyncMessage own = changeset_from(b, "b1", 9);
    const SyncMessage older_sequence = changeset_from(a, "a3", 3);
    SyncMessage tampered = changeset_from(a, "a4", 11);
    // One flipped bit in the sealed data makes opening fail. Its relay sequence 11 must then not
    // be stored, and the position stays at 9.
    tampered.data[10] ^= 1;
    SyncMessage checkpoint;
    checkpoint.type = SyncMessageType::Upsert;
    checkpoint.entity_type = "changeset_checkpoint";
    checkpoint.entity_id = "cp-12";
    checkpoint.checkpoint_coverage_sequence = 12;
    checkpoint.data = seal_checkpoint(*a, 12);
    checkpoint.site_id = site_of(*a);
    SyncMessage candidate = checkpoint;
    candidate.checkpoint_coverage_sequence = 20;
    // Sealed correctly for 20, so it would open if it were applied. Only the candidate flag keeps
    // its rows and its position out of b.
    candidate.data = seal_checkpoint(*a, 20);
    candidate.checkpoint_candidate = true;
    SyncMessage wrong_coverage = checkpoint;
    // Changes only the announced number; the data is still sealed for 12 and so does not open.
    wrong_coverage.checkpoint_coverage_sequence = 13;
    SyncMessage wrong_key_entity = snapshot_frame("message", "m9", message_json("m9", 1.0), 900);
    // The context is the right one and only the key differs, so the failure comes from the key
    // alone. Timestamp 900 must not show up in the state.
    wrong_key_entity.data =
        crypto::encrypt_with_context(crypto::Bytes(32, 1), testutil::as_bytes("{}"),
                                     entity_context("message", "m9"))
            .value();

    struct Step {
        const char* name;
        SyncMessage frame;
        bool reconnect;
        SyncState after;  // {changeset version, sync timestamp, extracted version, relay}
    };
    // Read from the frame, because the version is whatever a's database assigned to the change.
    const std::int64_t v1 = versioned.last_changeset_version;
    // The relay column goes 0, 5, 9 and then 12. Sequence 3 does not lower the 9, while the
    // damaged 11, the candidate 20 and the wrongly announced 13 leave no trace. The time column
    // goes 200, 100, 150: it follows each applied snapshot, even downwards, and a snapshot without
    // a time leaves it at 150.
    const std::vector<Step> script = {
        {"change set without relay sequence", versioned, false, {v1, 0, 0, 0}},
        {"change set with relay sequence", sequenced, false, {v1, 0, 0, 5}},
        {"own change set coming back", own, false, {v1, 0, 0, 9}},
        {"a lower relay sequence", older_sequence, false, {v1, 0, 0, 9}},
        {"a change set that does not open", tampered, true, {v1, 0, 0, 9}},
        {"snapshot at 200",
         snapshot_frame("message", "m1", message_json("m1", 1.0), 200),
         false,
         {v1, 200, 0, 9}},
        {"snapshot at 100",
         snapshot_frame("message", "m2", message_json("m2", 1.0), 100),
         false,
         {v1, 100, 0, 9}},
        {"stale snapshot still moves the position",
         snapshot_frame("message", "m1", message_json("m1", 0.5), 150),
         false,
         {v1, 150, 0, 9}},
        {"snapshot without time",
         snapshot_frame("message", "m3", message_json("m3", 1.0), 0),
         false,
         {v1, 150, 0, 9}},
        {"snapshot under another key", wrong_key_entity, true, {v1, 150, 0, 9}},
        {"checkpoint candidate", candidate, false, {v1, 150, 0, 9}},
        {"verified checkpoint", checkpoint, false, {v1, 150, 0, 12}},
        {"checkpoint that does not open", wrong_coverage, true, {v1, 150, 0, 12}},
        {"notification",
         notification(R"({"notification_type":"webhook","data_id":"c1"})"),
         false,
         {v1, 150, 0, 12}},
    };
    for (const Step& s : script) {
        // A new capture for each step, so a warning from an earlier step cannot satisfy the check
        // below.
        CaptureLogs logs;
        const InboundOutcome out = handle(s.frame);
        EXPECT_EQ(std::holds_alternative<outcome::Reconnect>(out), s.reconnect) << s.name;
        if (s.reconnect) {
            EXPECT_TRUE(logs.contains(Level::Warn, "re-pulling (watermark held): ")) << s.name;
            // Each of these does not open with the sync key, which is told apart.
            EXPECT_THAT(std::get<outcome::Reconnect>(out).undecryptable,
                        HasSubstr("does not open with this device's sync key (decrypt sync "
                                  "payload: "))
                << s.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<outcome::Continue>(out)) << s.name;
        }
        SyncState expected = s.after;
        // The own change sets above moved b's upload watermark; that is not a download position.
        expected.last_extracted_db_version = positions(b).last_extracted_db_version;
        EXPECT_EQ(positions(b), expected) << s.name;
        if (s.frame.checkpoint_candidate) {
            EXPECT_THAT(prefs(*b), Not(Contains("ui|a4|v"))) << "a candidate is never applied";
        }
    }
    // The change set a4 did not open (and the candidate was not applied), but the verified
    // checkpoint carried a's whole state.
    EXPECT_THAT(prefs(*b), ElementsAre("ui|a1|v", "ui|a2|v", "ui|a3|v", "ui|a4|v", "ui|b1|v"));
    // These are m1, m2 and m3. The stale snapshot of m1 added no row, and m9 never opened.
    EXPECT_EQ(corvanta_core::testutil::count(*b, "SELECT COUNT(*) FROM message"), 3);
}

// An unwritten position is not a reason to reconnect: the outcome is still Continue and the
// applied row stays.
TEST_F(InboundTest, AFailedPositionWriteIsLoggedAndTheFrameStaysApplied) {
    // Both inserts and updates are blocked, so the write fails whichever way the position is
    // stored. The triggers sit on sync_state alone, which lets the change set itself be applied.
    exec(*b,
         "CREATE TRIGGER no_insert BEFORE INSERT ON sync_state BEGIN SELECT RAISE(ABORT, 'full'); "
         "END; CREATE TRIGGER no_update BEFORE UPDATE ON sync_state BEGIN SELECT RAISE(ABORT, "
         "'full'); END;");
    CaptureLogs logs;
    const InboundOutcome out = handle(changeset_from(a, "a1", 4));
    EXPECT_TRUE(std::holds_alternative<outcome::Continue>(out));
    EXPECT_TRUE(logs.contains(Level::Warn, "InternalSync: failed to persist watermark: "));
    EXPECT_THAT(prefs(*b), ElementsAre("ui|a1|v"));
    EXPECT_EQ(positions(b), SyncState{});
}

TEST_F(InboundTest, ControlFramesAndTheObserver) {
    SyncMessage ready = of_type(SyncMessageType::Ready);
    ready.checkpoint_coverage_sequence = 30;
    ready.checkpoint_required = true;
    SyncMessage error = of_type(SyncMessageType::Error);
    // The line break shows the two ways this text travels: as it is to the observer, escaped to
    // the log.
    error.error = "relay overloaded\nFORGED";
    SyncMessage ack = of_type(SyncMessageType::Ack);
    ack.last_changeset_version = 5;
    // Its version is left at 0. Such an ack confirms no upload and has to end in Continue, not in
    // UploadAcknowledged{0}.
    SyncMessage ack_zero = of_type(SyncMessageType::Ack);

    struct Case {
        const char* name;
        SyncMessage frame;
        InboundOutcome expected;
    };
    // A type value without a known meaning has to be ignored and not break the session, which is
    // what the last entry checks.
    const std::vector<Case> cases = {
        {"ping", of_type(SyncMessageType::Ping), outcome::Reply{of_type(SyncMessageType::Pong)}},
        {"pong", of_type(SyncMessageType::Pong), outcome::Continue{}},
        {"handshake", of_type(SyncMessageType::Handshake), outcome::Continue{}},
        {"ack", ack, outcome::UploadAcknowledged{5}},
        {"ack of version 0", ack_zero, outcome::Continue{}},
        {"error", error, outcome::Continue{}},
        {"ready", ready, outcome::Ready{30, true}},
        {"unknown type", of_type(static_cast<SyncMessageType>(42)), outcome::Continue{}},
    };
    CaptureLogs logs;
    for (const Case& c : cases) {
        EXPECT_EQ(handle(c.frame), c.expected) << c.name;
    }
    // The error entry stands before the ready entry in the table, hence the order of the two
    // statuses. The other control frames report no status.
    EXPECT_THAT(observer.statuses, ElementsAre(SyncStatus::error("relay overloaded\nFORGED"),
                                               SyncStatus::of(SyncStatusKind::Connected)));
    EXPECT_EQ(observer.ready_calls, 1);
    // The relay's text reaches the log on one line.
    EXPECT_TRUE(
        logs.contains(Level::Warn, "InternalSync: server error: relay overloaded\\x0aFORGED"));
    EXPECT_THAT(flushed(), IsEmpty());
}

TEST_F(InboundTest, EveryAppliedChangeIsRecordedWithItsScope) {
    ASSERT_TRUE(std::holds_alternative<outcome::Continue>(handle(changeset_from(a, "a1", 1))));
    ASSERT_TRUE(std::holds_alternative<outcome::Continue>(
        handle(snapshot_frame("message", "m1", message_json("m1", 1.0, "c1"), 1000))));
    ASSERT_TRUE(std::holds_alternative<outcome::Continue>(
        handle(snapshot_frame("message", "m2", message_json("m2", 1.0), 1000))));
    // A stale snapshot records nothing.
    ASSERT_TRUE(std::holds_alternative<outcome::Continue>(
        handle(snapshot_frame("message", "m2", message_json("m2", 0.5), 1000))));
    // m1 belongs to c1, but m2 has no channel. The coalescer merges both into one entry, and its
    // scope is empty because {"c1"} would leave m2 out. In the later batch m3 stands alone and
    // keeps {"c1"}.
    EXPECT_EQ(flushed(), (std::vector<EntityChange>{
                             {"message", {"m1", "m2"}, {}},
                             {"synced_pref", {}, {}},
                         }));
    // Only the change set reports whole tables. The message snapshots applied in the same period
    // are recorded by id and do not appear here.
    EXPECT_THAT(tables.notified, ElementsAre("synced_pref"));
    // Our own change set coming back changes nothing here.
    ASSERT_TRUE(std::holds_alternative<outcome::Continue>(handle(changeset_from(b, "b1", 2))));
    ASSERT_TRUE(std::holds_alternative<outcome::Continue>(
        handle(snapshot_frame("message", "m3", message_json("m3", 1.0, "c1"), 1000))));
    EXPECT_EQ(flushed(), (std::vector<EntityChange>{{"message", {"m3"}, {"c1"}}}));
}

// First sends each kind of data once to put it on b, then repeats it and expects silence:
// Continue, no reported change and no table notice.
TEST_F(InboundTest, ARepeatThatChangesNoRowIsNotReported) {
    // Seals the device's state at the moment of the call, so a checkpoint taken after a new row
    // contains that row.
    const auto checkpoint_of = [&](const std::shared_ptr<db::Database>& device,
                                   std::int64_t coverage) {
        SyncMessage f;
        f.type = SyncMessageType::Upsert;
        f.entity_type = kCheckpointEntity;
        f.data = seal_checkpoint(*device, coverage);
        f.site_id = site_of(*device);
        f.checkpoint_coverage_sequence = coverage;
        return f;
    };
    const SyncMessage changeset = changeset_from(a, "a1", 1);
    ASSERT_EQ(handle(changeset), InboundOutcome(outcome::Continue{}));
    EXPECT_EQ(flushed(), (std::vector<EntityChange>{{"synced_pref", {}, {}}}));
    const SyncMessage snapshot =
        snapshot_frame("message", "m1", message_json("m1", 1.0, "c1"), 1000);
    ASSERT_EQ(handle(snapshot), InboundOutcome(outcome::Continue{}));
    EXPECT_EQ(flushed(), (std::vector<EntityChange>{{"message", {"m1"}, {"c1"}}}));

    // The same change set again, a checkpoint of what b already holds, the same snapshot again.
    for (const SyncMessage& repeat : {changeset, checkpoint_of(a, 1), snapshot}) {
        // The first delivery of the change set has already put synced_pref in this list, which
        // would hide whether the repeat added it again.
        tables.notified.clear();
        ASSERT_EQ(handle(repeat), InboundOutcome(outcome::Continue{})) << repeat.entity_type;
        EXPECT_THAT(flushed(), IsEmpty()) << repeat.entity_type;
        EXPECT_THAT(tables.notified, IsEmpty()) << repeat.entity_type;
    }

    // A checkpoint that holds one new row among the known ones is reported.
    add_pref(*a, "a2", "v");
    // One new row, a2, is enough for the table to be reported, although a1 was already known. As
    // with change sets, the entry has no ids.
    ASSERT_EQ(handle(checkpoint_of(a, 2)), InboundOutcome(outcome::Continue{}));
    EXPECT_EQ(flushed(), (std::vector<EntityChange>{{"synced_pref", {}, {}}}));
    EXPECT_THAT(prefs(*b), ElementsAre("ui|a1|v", "ui|a2|v"));
}

TEST_F(InboundTest, AChannelTornDownBySnapshotReportsWhatItOwned) {
    // Marks connection k1 as destroyed before a channel that belongs to it arrives.
    exec(
        *b,
        "INSERT INTO provider_destroyed_connection (connection_id, destroyed_at) VALUES ('k1', 2)");
    store::Channel channel;
    channel.id = "c1";
    channel.connection_id = "k1";
    channel.capability = "email";
    // Later than the destruction at 2, yet the newer stamp does not save the channel: it is still
    // reported as torn down.
    channel.updated_at = 3.0;
    ASSERT_TRUE(std::holds_alternative<outcome::Continue>(
        handle(snapshot_frame("channel", "c1", encode(channel_form(), channel).value(), 3000))));
    std::vector<std::string> types;
    for (const EntityChange& c : flushed()) {
        // Adds the first id where there is one. That separates the channel, whose id is known,
        // from the types recorded as changed without ids.
        types.push_back(c.entity_type + (c.ids.empty() ? "" : ":" + c.ids.front()));
    }
    EXPECT_THAT(types, ElementsAre("activity", "channel:c1", "contact", "contact_channel", "label",
                                   "message", "thread"));
}

// Tries forged seals on m1 first, which must leave it in place, and then properly sealed deletes.
// The order matters, because a later case does delete m1.
TEST_F(InboundTest, DeletesTakeEffectOnlyWhenSealedWithTheSyncKeyForTheirTime) {
    store::Message in_channel;
    in_channel.id = "m1";
    in_channel.channel_id = "c1";
    in_channel.source_id = "mail";
    ASSERT_TRUE(store::MessageRepository(b).upsert(in_channel));
    store::Thread thread;
    thread.id = "t1";
    thread.source_id = "mail";
    ASSERT_TRUE(store::ThreadRepository(b).upsert(thread));
    // Written here a moment after the deletes below were made.
    constexpr std::int64_t kAt = 1'700'000'000'000;
    store::Message later = in_channel;
    later.id = "m3";
    // The stamp is in seconds and the delete's time in milliseconds: 1'700'000'000.002 is two
    // milliseconds after kAt. The delete for m3 is therefore older than the row and must not
    // remove it.
    later.updated_at = 1'700'000'000.002;
    ASSERT_TRUE(store::MessageRepository(b).upsert(later));
    // Encrypts nothing: type, id and time go only into the context, which is the form on_delete
    // accepts.
    const auto sealed = [&](std::string_view type, std::string_view id, std::int64_t at) {
        return crypto::encrypt_with_context(key, {}, delete_context(type, id, at)).value();
    };

    // Made up by the relay or anyone who can write to it: none deletes anything, on any stream.
    struct Forged {
        const char* name;
        crypto::Bytes data;
        std::int64_t timestamp = kAt;
    };
    const crypto::Bytes other_key(32, 4);
    // Each entry departs from a valid delete of m1 in one respect, such as the key, the row, the
    // content or the time. The last three cover the time in both directions: moved, removed, and
    // added to a seal made without one.
    const std::vector<Forged> forged = {
        {"unsealed", {}},
        {"sealed with another key",
         crypto::encrypt_with_context(other_key, {}, delete_context("message", "m1", kAt)).value()},
        {"sealed for another row", sealed("message", "m2", kAt)},
        {"a snapshot's seal", seal_entity("message", "m1", "")},
        {"sealed text that is not empty",
         crypto::encrypt_with_context(key, testutil::as_bytes("x"),
                                      delete_context("message", "m1", kAt))
             .value()},
        {"moved to a later time", sealed("message", "m1", kAt), kAt + 1},
        {"its time taken off", sealed("message", "m1", kAt), 0},
        {"a delete sealed without a time, given one", sealed("message", "m1", 0), kAt},
    };
    for (const Forged& f : forged) {
        // Both kinds of stream must give the same refusal, since an authenticated stream does not
        // stand in for the seal.
        for (const bool authenticated : {true, false}) {
            CaptureLogs logs;
            SyncMessage frame = delete_frame("message", "m1");
            frame.data = f.data;
            frame.timestamp = f.timestamp;
            EXPECT_EQ(handle(frame, authenticated), InboundOutcome(outcome::Continue{})) << f.name;
            EXPECT_TRUE(logs.contains(Level::Warn, "InternalSync: refusing a delete not sealed"))
                << f.name;
            // A deleted message stays in its table with the status "deleted", so the test looks at
            // the status and not at whether the row is there.
            EXPECT_NE(store::MessageRepository(b).get("m1").value().status, "deleted") << f.name;
            EXPECT_THAT(flushed(), IsEmpty()) << f.name;
        }
    }

    {
        // From a device that does not send the version it deleted (timestamp 0, sealed so): the
        // row stored here goes whatever its version; its tombstone is dated by this device's
        // clock, or at the row's own stamp when that is later (this one is ahead of the clock).
        store::Message unversioned = later;
        unversioned.id = "m0";
        unversioned.updated_at = 1'900'000'000.5;  // later than anything the deleter had seen
        ASSERT_TRUE(store::MessageRepository(b).upsert(unversioned));
        CaptureLogs logs;
        SyncMessage frame = delete_frame("message", "m0");
        // Sealed for time 0, which matches the frame's own timestamp. That is why this one opens
        // while the dated seal with its time taken off did not.
        frame.data = sealed("message", "m0", 0);
        EXPECT_EQ(handle(frame, true), InboundOutcome(outcome::Continue{}));
        EXPECT_FALSE(logs.contains(Level::Warn, "InternalSync: refusing"));
        EXPECT_TRUE(
            logs.contains(Level::Info, "InternalSync: applying a delete that carries no version"));
        const store::Message gone = store::MessageRepository(b).get("m0").value();
        EXPECT_EQ(gone.status, "deleted");
        EXPECT_DOUBLE_EQ(gone.updated_at, unversioned.updated_at);
        EXPECT_THAT(flushed(), ElementsAre(EntityChange{"message", {"m0"}, {"c1"}}));
    }

    struct Case {
        const char* type;
        const char* id;
        std::optional<EntityChange> recorded;
    };
    // A delete for an id without a row is still recorded, only without a scope, and c9 is its own
    // scope although b holds no such channel. The empty id and the four types at the end record
    // nothing.
    const std::vector<Case> cases = {
        {"message", "m1", EntityChange{"message", {"m1"}, {"c1"}}},
        {"thread", "t1", EntityChange{"thread", {"t1"}, {}}},
        {"message", "absent", EntityChange{"message", {"absent"}, {}}},
        {"channel", "c9", EntityChange{"channel", {"c9"}, {"c9"}}},
        {"message", "m3", std::nullopt},  // written after the delete
        {"message", "", std::nullopt},
        {"contact", "p1", std::nullopt},
        {"label", "l1", std::nullopt},
        {"activity", "a1", std::nullopt},
        {"contact_channel", "x1", std::nullopt},
    };
    for (const Case& c : cases) {
        SyncMessage frame = delete_frame(c.type, c.id);
        frame.timestamp = kAt;
        // Sealed for exactly this type and id, so no case is stopped at the seal and an empty
        // result comes from the delete step itself.
        frame.data = sealed(c.type, c.id, kAt);
        // A plain-text stream as well: the seal is what counts.
        EXPECT_EQ(handle(frame, false), InboundOutcome(outcome::Continue{})) << c.type;
        // Taken inside the loop, so each case sees only its own change.
        const auto recorded = flushed();
        if (c.recorded) {
            EXPECT_THAT(recorded, ElementsAre(*c.recorded)) << c.type << "/" << c.id;
        } else {
            EXPECT_THAT(recorded, IsEmpty()) << c.type << "/" << c.id;
        }
    }
    EXPECT_EQ(store::MessageRepository(b).get("m1").value().status, "deleted");
    EXPECT_EQ(store::ThreadRepository(b).get("t1").value().status, "deleted");
    EXPECT_NE(store::MessageRepository(b).get("m3").value().status, "deleted");
    // Deletes carry no position.
    EXPECT_EQ(positions(b), SyncState{});
}

TEST_F(InboundTest, Notifications) {
    // Each case states every effect a notification can have here, so an empty list is a check too:
    // that call or record must not happen.
    struct Case {
        const char* name;
        const char* payload;
        bool authenticated;
        bool reconnect;
        std::vector<std::string> lifecycle_calls;
        std::vector<std::pair<std::string, std::string>> webhooks;
        std::vector<std::string> recorded;  // entity types
    };
    // A missing capability is passed on as "unknown". A webhook without a channel, a destroy
    // without a connection id and a payload with text after the JSON have no effect and end in
    // Continue. The dataset and delete notices change nothing themselves and only ask for a
    // reconnect.
    const std::vector<Case> cases = {
        {"webhook",
         R"({"notification_type":"webhook","data_id":"c1","capability":"email"})",
         true,
         false,
         {},
         {{"c1", "email"}},
         {}},
        {"webhook without capability",
         R"({"notification_type":"webhook","data_id":"c2"})",
         true,
         false,
         {},
         {{"c2", "unknown"}},
         {}},
        {"webhook without channel",
         R"({"notification_type":"webhook","capability":"email"})",
         true,
         false,
         {},
         {},
         {}},
        {"dataset", R"({"notification_type":"dataset"})", true, true, {}, {}, {}},
        {"delete", R"({"notification_type":"delete"})", true, true, {}, {}, {}},
        {"undecodable", R"({"notification_type":"dataset"} trailing)", true, false, {}, {}, {}},
        // Anyone with the relay token can send one: not applied, the next connect has the
        // cloud's connection list decide.
        {"destroy",
         R"({"notification_type":"connection_destroy","data_id":"k1"})",
         true,
         true,
         {},
         {},
         {}},
        {"destroy on a plain-text stream",
         R"({"notification_type":"connection_destroy","data_id":"k2"})",
         false,
         true,
         {},
         {},
         {}},
        {"destroy in the array form",
         R"(["connection_destroy","k5","k5",null,null])",
         true,
         true,
         {},
         {},
         {}},
        {"disconnect",
         R"({"notification_type":"connection_disconnect","data_id":"k3"})",
         true,
         false,
         {"disconnect k3"},
         {},
         {"channel", "connection"}},
        {"destroy without connection",
         R"({"notification_type":"connection_destroy","data_id":""})",
         true,
         false,
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        // The recorders belong to the fixture and would otherwise still hold the calls of the case
        // before.
        observer.webhooks.clear();
        lifecycle.calls.clear();
        const InboundOutcome out = handle(notification(c.payload), c.authenticated);
        EXPECT_EQ(std::holds_alternative<outcome::Reconnect>(out), c.reconnect) << c.name;
        EXPECT_EQ(lifecycle.calls, c.lifecycle_calls) << c.name;
        EXPECT_EQ(observer.webhooks, c.webhooks) << c.name;
        std::vector<std::string> types;
        for (const EntityChange& change : flushed()) {
            types.push_back(change.entity_type);
        }
        EXPECT_EQ(types, c.recorded) << c.name;
    }
    // A failing lifecycle operation is not recorded and asks for the frame again.
    lifecycle.failing = true;
    CaptureLogs logs;
    // Comparing with a default Reconnect also checks that `undecryptable` is empty: a storage
    // failure must not be reported as a key mismatch.
    EXPECT_EQ(
        handle(notification(R"({"notification_type":"connection_disconnect","data_id":"k4"})")),
        InboundOutcome(outcome::Reconnect{}));
    EXPECT_TRUE(logs.contains(Level::Warn, "InternalSync: connection lifecycle apply failed: "));
    EXPECT_THAT(flushed(), IsEmpty());
    // The refused destroy says so; the connection is not touched.
    lifecycle.calls.clear();
    EXPECT_EQ(handle(notification(R"({"notification_type":"connection_destroy","data_id":"k6"})")),
              InboundOutcome(outcome::Reconnect{}));
    EXPECT_TRUE(logs.contains(Level::Warn,
                              "InternalSync: not applying a connection destroy from "
                              "the relay; asking the cloud"));
    EXPECT_THAT(lifecycle.calls, IsEmpty());
}

TEST_F(InboundTest, AThrowingObserverDoesNotStopHandling) {
    class Throwing final : public SyncObserver {
      public:
        void on_status(SyncStatus) override { throw std::runtime_error("ui gone"); }
        // Throws an int, which is not a std::exception, so that the catch-all handler is exercised
        // as well.
        void on_ready() override { throw 1; }
        void on_webhook(std::string, std::string) override { throw std::runtime_error("x"); }
        void on_data_changed(std::vector<EntityChange>) override {}
    } throwing;
    // Built by hand because the fixture's context is tied to the recording observer.
    InboundContext ctx{b, key, own_site, throwing, lifecycle, true};
    SyncMessage ready = of_type(SyncMessageType::Ready);
    ready.checkpoint_coverage_sequence = 3;
    CaptureLogs logs;
    // The outcome is the same as with a working observer: the coverage sequence 3 still reaches
    // the session.
    EXPECT_EQ(handle_inbound(ready, ctx, coalescer), InboundOutcome(outcome::Ready{3, false}));
    EXPECT_EQ(handle_inbound(notification(R"({"notification_type":"webhook","data_id":"c1"})"), ctx,
                             coalescer),
              InboundOutcome(outcome::Continue{}));
    // One failure each for on_status, on_ready and on_webhook. The count also shows that on_ready
    // was still called after on_status had thrown.
    EXPECT_EQ(logs.count(Level::Warn, "InternalSync: observer call failed"), 3u);
}

TEST_F(InboundTest, ChannelOfARow) {
    store::Message m;
    m.id = "m1";
    m.channel_id = "c1";
    m.source_id = "mail";
    ASSERT_TRUE(store::MessageRepository(b).upsert(m));
    // The same object is stored again under another id, so m2 differs from m1 only in having no
    // channel.
    m.id = "m2";
    m.channel_id.reset();
    ASSERT_TRUE(store::MessageRepository(b).upsert(m));
    struct Case {
        const char* table;
        const char* id;
        std::optional<std::string> channel;
    };
    // m2 has a null column, "absent" has no row, and m1 is not a thread. The entry with SQL in its
    // table name matches neither known name, so none of it is run.
    for (const Case& c :
         {Case{"message", "m1", "c1"}, Case{"message", "m2", std::nullopt},
          Case{"message", "absent", std::nullopt}, Case{"thread", "m1", std::nullopt},
          Case{"message; DROP TABLE message", "m1", std::nullopt},
          Case{"channel", "m1", std::nullopt}}) {
        auto found = entity_channel_id(*b, c.table, c.id);
        // A failed query and an empty answer are different results. Every case has to succeed
        // first, and only then is the channel compared.
        ASSERT_TRUE(found) << c.table << ": " << found.error().display();
        EXPECT_EQ(*found, c.channel) << c.table << "/" << c.id;
    }
}

}  // namespace
}  // namespace corvanta_core::device_sync
