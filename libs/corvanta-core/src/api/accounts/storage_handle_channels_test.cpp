// Channels of the storage handle: what each write keeps of a stored row, the metadata merge,
// the lifecycle guards and the destroy by capability.

#include "api/family_handle_testutil.hpp"
#include "api/handle_fixture_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using testutil::outcome;

// Checks the channel methods of the storage handle against a store that already holds connection
// c1. The tests write through the handle, set up lifecycle rows and imported data with raw SQL
// beside it, and read the result back either way. stored() is a full row and discovered() is the
// same row without its local progress, so sending one after the other shows which columns each
// write keeps. The table-driven tests run all their cases on one database, so each case first
// clears or overwrites what the last one left.
class ChannelHandleTest : public testutil::HandleFixture {
  protected:
    // The base set-up runs first because the handle is used right after it. A fatal failure here
    // keeps the test body from running, so no test starts without c1.
    void SetUp() override {
        HandleFixture::SetUp();
        Connection c;
        c.id = "c1";
        c.source_id = "src-mail";
        c.status = "active";
        ASSERT_THAT(handle->upsert_connection(c), IsOk());
    }

    // A failed query records a failure and returns -1, which no COUNT can equal, so the caller's
    // comparison fails too. The streamed error is evaluated only when the expectation fails, so
    // error() is not called on a good result.
    std::int64_t side_count(const std::string& sql) {
        auto n = side_->query_one<std::int64_t>(sql);
        EXPECT_TRUE(n.has_value()) << n.error().display();
        return n.value_or(-1);
    }

    static Channel stored() {
        Channel ch;
        ch.id = "ch1";
        ch.connection_id = "c1";
        ch.source_id = "src-mail";
        ch.capability = "email";
        ch.name = "Inbox";
        ch.external_id = "INBOX";
        ch.enabled = true;
        // webhook_id appears only here, while folder is also in the discovered row, so a merge and
        // a replacement give different text.
        ch.metadata = R"({"webhook_id":"w1","folder":"a"})";
        ch.state = "cursor-7";
        ch.last_sync_at = 70;
        ch.next_sync_at = 700;
        ch.created_at = 1;
        ch.updated_at = 1;
        return ch;
    }
    // What a provider's discovery reports: no local progress.
    static Channel discovered() {
        // Starting from stored() keeps the id, connection and external id equal, so the write
        // meets the row already there.
        Channel ch = stored();
        ch.name = "Inbox (renamed)";
        ch.enabled = false;
        ch.metadata = R"({"folder":"b"})";
        // The three progress fields are absent, not zero: discovery must keep the stored values
        // for them, and the full write must clear them.
        ch.state.reset();
        ch.last_sync_at.reset();
        ch.next_sync_at.reset();
        ch.created_at = 5;
        ch.updated_at = 5;
        return ch;
    }
};

// After discovery the name, the enabled flag and updated_at (5) come from the incoming row, while
// the cursor, both sync times and created_at (1) stay as stored. The full write then keeps none of
// these.
TEST_F(ChannelHandleTest, DiscoveryKeepsProgressAndTheFullWriteReplacesIt) {
    ASSERT_THAT(handle->upsert_channel(stored()), IsOk());
    ASSERT_THAT(handle->upsert_discovered_channel(discovered()), IsOk());
    auto kept = handle->get_channel("ch1");
    ASSERT_THAT(kept, IsOk());
    EXPECT_EQ(kept->name, "Inbox (renamed)");
    EXPECT_FALSE(kept->enabled);
    EXPECT_EQ(kept->state, "cursor-7");
    EXPECT_EQ(kept->last_sync_at, 70);
    EXPECT_EQ(kept->next_sync_at, 700);
    EXPECT_EQ(kept->created_at, 1);
    EXPECT_EQ(kept->updated_at, 5);

    ASSERT_THAT(handle->upsert_channel(discovered()), IsOk());
    auto replaced = handle->get_channel("ch1");
    ASSERT_THAT(replaced, IsOk());
    // Comparing whole records also covers created_at, which moves from 1 to 5, and the metadata,
    // which loses webhook_id.
    EXPECT_EQ(*replaced, discovered());
}

// Incoming keys are laid over the stored object, and a null value deletes its key. The comparison
// is on the text, so key order counts: folder b over webhook_id w1 and folder a gives webhook_id
// first, then folder b.
TEST_F(ChannelHandleTest, DiscoveryMergesMetadata) {
    struct Case {
        std::string name;
        std::optional<std::string> stored;
        std::optional<std::string> incoming;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"keys of other writers survive", R"({"webhook_id":"w1","folder":"a"})",
         R"({"folder":"b"})", R"({"webhook_id":"w1","folder":"b"})"},
        {"null removes a key", R"({"webhook_id":"w1","folder":"a"})", R"({"webhook_id":null})",
         R"({"folder":"a"})"},
        {"absent incoming keeps", R"({"webhook_id":"w1"})", std::nullopt, R"({"webhook_id":"w1"})"},
        {"absent stored takes", std::nullopt, R"({"folder":"b"})", R"({"folder":"b"})"},
        {"stored not JSON is replaced", "not json", R"({"folder":"b"})", R"({"folder":"b"})"},
        {"non-object incoming replaces", R"({"folder":"a"})", "[1]", "[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel first = stored();
        // The full write replaces the metadata left by the previous case, so no delete is needed
        // between cases and discovery always meets an existing row.
        first.metadata = c.stored;
        ASSERT_THAT(handle->upsert_channel(first), IsOk());
        Channel next = discovered();
        next.metadata = c.incoming;
        ASSERT_THAT(handle->upsert_discovered_channel(next), IsOk());
        auto merged = handle->get_channel("ch1");
        ASSERT_THAT(merged, IsOk());
        EXPECT_EQ(merged->metadata, c.expected);
    }
}

TEST_F(ChannelHandleTest, EmptySourceTakesTheConnections) {
    Channel ch = stored();
    // The connection from SetUp has source src-mail, so an empty source on the channel must come
    // back as that value.
    ch.source_id = "";
    ASSERT_THAT(handle->upsert_discovered_channel(ch), IsOk());
    EXPECT_EQ(handle->get_channel("ch1")->source_id, "src-mail");
}

// Subscribing already makes one call, so a count of 1 means nothing was heard since and 2 means
// one notification.
class CountingChannelObserver : public ChannelObserver {
  public:
    void on_change(std::vector<Channel>) override { ++calls; }
    int calls = 0;
};

// A lifecycle intent on the connection lets the write through but stores the channel off. A
// tombstone of the channel or of its connection drops the write, and the call still succeeds, so
// only the row and the observer count tell the outcomes apart.
TEST_F(ChannelHandleTest, LifecycleGuardsOfBothWrites) {
    struct Case {
        std::string setup;  // side SQL
        bool discovered;
        bool new_row;
        std::string expected;  // "none", or "on/due" and the like
    };
    const std::vector<Case> cases = {
        {"", false, true, "on/due"},
        {"INSERT INTO provider_connection_lifecycle_intent VALUES ('c1', 'disconnect_pending', 1)",
         false, true, "off"},
        {"INSERT INTO provider_connection_lifecycle_intent VALUES ('c1', 'disconnected', 1)", true,
         true, "off"},
        // An existing row written by discovery keeps its stored due time (L4).
        {"INSERT INTO provider_connection_lifecycle_intent VALUES ('c1', 'disconnected', 1)", true,
         false, "off/due"},
        {"INSERT INTO provider_connection_lifecycle_intent VALUES ('c1', 'disconnected', 1)", false,
         false, "off"},
        {"INSERT INTO provider_destroyed_channel VALUES ('ch1', 'c1', 1)", false, true, "none"},
        {"INSERT INTO provider_destroyed_connection VALUES ('c1', 1)", true, true, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup + (c.discovered ? " discovered" : " full") +
                     (c.new_row ? " new" : " existing"));
        side_exec(
            "DELETE FROM channel; DELETE FROM provider_connection_lifecycle_intent; DELETE FROM "
            "provider_destroyed_channel; DELETE FROM provider_destroyed_connection;");
        // The existing row goes in before the intent. Written after it, the row would be stored
        // off with no due time, and the off/due case could not arise.
        if (!c.new_row) {
            ASSERT_THAT(handle->upsert_channel(stored()), IsOk());
        }
        if (!c.setup.empty()) {
            side_exec(c.setup);
        }
        // Subscribing after the preparation leaves just the initial call and the write under test
        // in the count.
        auto observer = std::make_shared<CountingChannelObserver>();
        auto sub = handle->observe_channels({}, observer);
        ASSERT_THAT(sub, IsOk());
        Channel ch = stored();
        // The new name marks this write. If it were refused over an existing row, the old name
        // would remain and the query below would find nothing.
        ch.name = "written";
        ASSERT_THAT(
            c.discovered ? handle->upsert_discovered_channel(ch) : handle->upsert_channel(ch),
            IsOk());
        auto rows = side_->query_all<std::string>(
            "SELECT CASE WHEN enabled THEN 'on' ELSE 'off' END || CASE WHEN next_sync_at IS NULL "
            "THEN '' ELSE '/due' END FROM channel WHERE id = 'ch1' AND name = 'written'");
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(rows->empty() ? std::string("none") : rows->front(), c.expected);
        // A refused write is heard by nobody; a stored one once.
        EXPECT_EQ(observer->calls, c.expected == "none" ? 1 : 2);
    }
}

// Mail rows go for the capabilities email and messages only. The match is case-sensitive, so Email
// keeps them just as calendar does.
TEST_F(ChannelHandleTest, DestroyRemovesMailDataOnlyForMailCapabilities) {
    struct Case {
        std::string capability;
        // The sum over message, thread, label and triage_event, with one row in each: 4 when all
        // stay, 0 when all go.
        std::int64_t mail_rows_left;
    };
    const std::vector<Case> cases = {{"email", 0}, {"messages", 0}, {"calendar", 4}, {"Email", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capability);
        // The tombstone of the previous case must go as well, or the channel write below would be
        // refused.
        side_exec(
            "DELETE FROM channel; DELETE FROM provider_destroyed_channel; DELETE FROM message; "
            "DELETE FROM message_group_message; "
            "DELETE FROM thread; DELETE FROM label; DELETE FROM triage_event; DELETE FROM "
            "message_group; DELETE FROM activity; DELETE FROM focus_session; DELETE FROM "
            "activity_item; DELETE FROM action_queue;");
        Channel ch = stored();
        ch.capability = c.capability;
        ASSERT_THAT(handle->upsert_channel(ch), IsOk());
        side_exec(
            "INSERT INTO activity (id, channel_id) VALUES ('a1', 'ch1');"
            "INSERT INTO activity_item (id, activity_id) VALUES ('i1', 'a1');"
            "INSERT INTO focus_session (id, activity_id) VALUES ('f1', 'a1');"
            "INSERT INTO message (id, channel_id) VALUES ('m1', 'ch1');"
            "INSERT INTO thread (id, channel_id) VALUES ('t1', 'ch1');"
            "INSERT INTO label (id, channel_id, external_id) VALUES ('l1', 'ch1', 'INBOX');"
            "INSERT INTO triage_event (id, verb, message_id, conversation_key, channel_id, "
            "sender_email, sender_domain, origin, occurred_at) VALUES ('e1', 'archive', 'm1', "
            "'k', 'ch1', 'a@x', 'x', 'user', 1);"
            "INSERT INTO message_group (id) VALUES ('g1');"
            "INSERT INTO message_group_message (message_group_id, message_id) VALUES ('g1', "
            "'m1');"
            "INSERT INTO action_queue (id, channel_id, status) VALUES ('q1', 'ch1', "
            "'processing');");
        ASSERT_THAT(handle->delete_channel("ch1"), IsOk());
        EXPECT_EQ(side_count("SELECT (SELECT COUNT(*) FROM message) + (SELECT COUNT(*) FROM "
                             "thread) + (SELECT COUNT(*) FROM label) + (SELECT COUNT(*) FROM "
                             "triage_event)"),
                  c.mail_rows_left);
        // The group membership follows its message: it goes when m1 goes and stays when m1 stays.
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM message_group_message"),
                  c.mail_rows_left == 0 ? 0 : 1);
        // Activities, their items and queue entries go whatever the capability, even an entry in
        // processing.
        EXPECT_EQ(side_count("SELECT (SELECT COUNT(*) FROM activity) + (SELECT COUNT(*) FROM "
                             "activity_item) + (SELECT COUNT(*) FROM action_queue)"),
                  0);
        // A focus session outlives its activity: the row stays and only its link is cleared.
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM focus_session WHERE activity_id IS NULL"), 1);
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM provider_destroyed_channel"), 1);
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM connection"), 1);
        EXPECT_EQ(outcome(handle->get_channel("ch1")), "NotFound: not found: channel ch1");
    }
}

TEST_F(ChannelHandleTest, DestroyOfAMissingChannelWritesNoTombstone) {
    auto observer = std::make_shared<CountingChannelObserver>();
    auto sub = handle->observe_channels({}, observer);
    ASSERT_THAT(sub, IsOk());
    // The destroy reports that no row was there, so delete_channel returns success before any
    // refresh and the observer stays at its initial call.
    ASSERT_THAT(handle->delete_channel("ghost"), IsOk());
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM provider_destroyed_channel"), 0);
    EXPECT_EQ(observer->calls, 1);
}

TEST_F(ChannelHandleTest, ListFilters) {
    // ch2 is both disabled and deleted, so either filter alone leaves just ch1. Unfiltered, ch2
    // comes first, which is the order of the names (Archive, Inbox) and not of the ids or the
    // writes.
    Channel a = stored();
    Channel b = stored();
    b.id = "ch2";
    b.name = "Archive";
    b.enabled = false;
    b.status = "deleted";
    ASSERT_THAT(handle->upsert_channel(a), IsOk());
    ASSERT_THAT(handle->upsert_channel(b), IsOk());
    struct Case {
        ChannelFilter filter;
        std::vector<std::string> ids;
    };
    // enabled_only set to false filters nothing; it does not ask for disabled channels. An unknown
    // connection gives an empty list, not an error.
    const std::vector<Case> cases = {
        {{}, {"ch2", "ch1"}},
        {{.enabled_only = false}, {"ch2", "ch1"}},
        {{.enabled_only = true}, {"ch1"}},
        {{.exclude_deleted = true}, {"ch1"}},
        {{.connection_id = "other"}, {}},
    };
    for (const Case& c : cases) {
        auto listed = handle->list_channels(c.filter);
        ASSERT_THAT(listed, IsOk());
        std::vector<std::string> ids;
        for (const Channel& ch : *listed) {
            ids.push_back(ch.id);
        }
        EXPECT_EQ(ids, c.ids);
    }
}

}  // namespace
}  // namespace corvanta_core
