/*
 * Tests the channel repository against a database: reads and filters, the two ways to store a
 * channel, the narrow updates of sync state and metadata, soft deletion, removal, and the destroy
 * that also clears dependent rows. SetUp empties the tables and adds three connections, make
 * builds a record, put stores it and stored reads it back, while exec and rows go to the tables
 * directly. Observer counts include one delivery made on subscribing. Tombstone rows, which
 * destroy writes, decide in several tests whether a later write takes effect, so leftovers from
 * one case would change the next.
 */
#include "store/accounts/channel.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::store {

// Readable failure output.
void PrintTo(const Channel& c, std::ostream* out) {
    *out << "{" << c.id << ", " << c.connection_id << ", " << c.source_id << ", " << c.capability
         << ", " << c.name << ", " << c.external_id << ", enabled=" << c.enabled << ", "
         << c.metadata.value_or("NULL") << ", " << c.state.value_or("NULL") << ", "
         << (c.last_sync_at ? std::to_string(*c.last_sync_at) : "NULL") << ", "
         << (c.next_sync_at ? std::to_string(*c.next_sync_at) : "NULL") << ", " << c.created_at
         << ", " << c.updated_at << ", " << c.status << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using CountingObserver = testutil::CountingObserver<ChannelObserver, Channel>;

// Builds a record that can be stored under conn-1 as it is. The name and external_id come from
// c.id because the parameter id has been moved from by then. source_id, metadata, state and the
// sync times keep their defaults.
Channel make(std::string id, std::string connection_id = "conn-1",
             std::string capability = "calendar") {
    Channel c;
    c.id = std::move(id);
    c.connection_id = std::move(connection_id);
    c.capability = std::move(capability);
    c.name = "Name " + c.id;
    c.external_id = "ext-" + c.id;
    c.created_at = 100;
    c.updated_at = 200;
    return c;
}

class ChannelTest : public testutil::SharedDatabaseTest<ChannelRepository> {
  protected:
    // Also called by hand inside a test, so it must work on filled tables as well. Channels are
    // deleted before connections because they refer to them by foreign key. The empty source of
    // conn-3 serves the source_id test.
    void SetUp() override {
        reset(
            "DELETE FROM provider_destroyed_channel; DELETE FROM provider_destroyed_connection; "
            "DELETE FROM provider_connection_lifecycle_intent; DELETE FROM channel; "
            "DELETE FROM connection; DELETE FROM activity; DELETE FROM activity_item; "
            "DELETE FROM activity_resource; DELETE FROM activity_history; "
            "DELETE FROM focus_session; DELETE FROM work_log; DELETE FROM message_group_message; "
            "DELETE FROM message_group; DELETE FROM message; DELETE FROM thread; "
            "DELETE FROM label; DELETE FROM triage_event; DELETE FROM contact; "
            "DELETE FROM contact_channel; DELETE FROM contact_note; DELETE FROM action_queue; "
            "INSERT INTO connection (id, source_id) VALUES ('conn-1', 'google'), "
            "('conn-2', 'microsoft'), ('conn-3', '');");
    }

    Channel stored(const std::string& id) {
        auto got = repo->get(id);
        EXPECT_TRUE(got.has_value()) << got.error().display();
        return got.value_or(Channel{});
    }
};

// b is stored before a under the same name, so the expected a, b proves the order by id and not by
// insertion; c comes first through its name Alpha. a is disabled and c is deleted, so the two
// flags each drop a different row.
TEST_F(ChannelTest, ListAppliesFilterClausesAndOrdersByNameThenId) {
    Channel b = make("b", "conn-1", "email");
    b.name = "Same";
    Channel a = make("a", "conn-1", "email");
    a.name = "Same";
    a.enabled = false;
    Channel c = make("c", "conn-2", "calendar");
    c.name = "Alpha";
    c.status = "deleted";
    put(b);
    put(a);
    put(c);

    struct Case {
        const char* label;
        ChannelFilter filter;
        std::vector<std::string> expected;
    };
    // An unset flag and a flag set to false must list the same three rows: neither can be turned
    // round to ask for disabled or deleted channels. In the last case connection and capability
    // leave a and b, and enabled_only then leaves b.
    const std::vector<Case> cases = {
        {"empty lists disabled and deleted too", {}, {"c", "a", "b"}},
        {"connection", {.connection_id = "conn-1"}, {"a", "b"}},
        {"capability", {.capability = "calendar"}, {"c"}},
        {"enabled_only true", {.enabled_only = true}, {"c", "b"}},
        {"enabled_only false filters nothing", {.enabled_only = false}, {"c", "a", "b"}},
        {"exclude_deleted true", {.exclude_deleted = true}, {"a", "b"}},
        {"exclude_deleted false filters nothing", {.exclude_deleted = false}, {"c", "a", "b"}},
        {"clauses combine",
         {.connection_id = "conn-1", .capability = "email", .enabled_only = true},
         {"b"}},
    };
    for (const Case& tc : cases) {
        auto listed = repo->list(tc.filter);
        ASSERT_TRUE(listed.has_value()) << tc.label << ": " << listed.error().display();
        EXPECT_EQ(testutil::ids_of(*listed), tc.expected) << tc.label;
    }
}

// Sets the fields that make leaves alone, and also enabled and status, so a column dropped on the
// write or the read breaks the equality. source_id must not be empty here, since an empty one
// would come back as that of the connection.
TEST_F(ChannelTest, GetRoundTripsEveryFieldAndReportsMissingRows) {
    Channel c = make("full");
    c.source_id = "own";
    c.metadata = R"({"background_color":"#fff"})";
    c.state = R"({"cursor":"x"})";
    c.last_sync_at = 1.5;
    c.next_sync_at = 2.25;
    c.enabled = false;
    c.status = "deleted";
    put(c);
    EXPECT_EQ(stored("full"), c);

    auto missing = repo->get("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, DatabaseError::Kind::NotFound);
    EXPECT_EQ(missing.error().display(), "not found: channel nope");
}

TEST_F(ChannelTest, StrictReadRejectsBadStoredValues) {
    // The table's column affinities let a foreign writer store text where a number belongs.
    const std::vector<std::string> corruptions = {
        "UPDATE channel SET enabled = 'yes' WHERE id = 'x'",
        "UPDATE channel SET created_at = 'soon' WHERE id = 'x'",
        "UPDATE channel SET last_sync_at = X'00' WHERE id = 'x'",
    };
    // put writes x anew in each round, which wipes the previous corruption; without it a later
    // round could pass because of an earlier bad value.
    for (const std::string& corruption : corruptions) {
        put(make("x"));
        exec(corruption);
        EXPECT_FALSE(repo->get("x").has_value()) << corruption;
        EXPECT_FALSE(repo->list({}).has_value()) << corruption;
    }
}

TEST_F(ChannelTest, UpsertTakesTheConnectionSourceWhenEmpty) {
    struct Case {
        std::string connection_id;
        std::string source_id;
        std::string expected;
    };
    // The row s is reused, so the cases build on each other: after the second it holds custom, and
    // the third must still end with an empty source, which shows that the value comes from the
    // connection and not from the old row.
    const std::vector<Case> cases = {
        {"conn-1", "", "google"},
        {"conn-1", "custom", "custom"},
        {"conn-3", "", ""},
    };
    for (const Case& tc : cases) {
        Channel c = make("s", tc.connection_id);
        c.source_id = tc.source_id;
        put(c);
        EXPECT_EQ(stored("s").source_id, tc.expected) << tc.connection_id << "/" << tc.source_id;
        ASSERT_TRUE(repo->upsert_discovered(c).has_value());
        EXPECT_EQ(stored("s").source_id, tc.expected) << "discovered";
    }
}

// Unlike a destroyed connection, where the write is dropped and still reports success, a
// connection that does not exist is reported to the caller.
TEST_F(ChannelTest, UpsertOfUnknownConnectionFailsWithTheForeignKeyError) {
    auto done = repo->upsert(make("orphan", "no-such-connection"));
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_THAT(done.error().display(), ::testing::HasSubstr("FOREIGN KEY"));
}

TEST_F(ChannelTest, UpsertReplacesSyncStateWhileDiscoveryKeepsIt) {
    Channel c = make("k");
    c.state = "S";
    c.last_sync_at = 10;
    c.next_sync_at = 20;
    put(c);

    Channel incoming = make("k");
    incoming.name = "Renamed";
    incoming.created_at = 999;
    incoming.updated_at = 300;
    // incoming has no state or sync times and carries created_at 999. This tells apart what
    // discovery takes, name and updated_at, from what it leaves to the row: state, sync times and
    // created_at 100.
    ASSERT_TRUE(repo->upsert_discovered(incoming).has_value());
    Channel after_discovery = stored("k");
    EXPECT_EQ(after_discovery.name, "Renamed");
    EXPECT_EQ(after_discovery.updated_at, 300);
    EXPECT_EQ(after_discovery.state, "S");
    EXPECT_EQ(after_discovery.last_sync_at, 10);
    EXPECT_EQ(after_discovery.next_sync_at, 20);
    EXPECT_EQ(after_discovery.created_at, 100);

    put(incoming);
    Channel after_upsert = stored("k");
    EXPECT_EQ(after_upsert.state, std::nullopt);
    EXPECT_EQ(after_upsert.last_sync_at, std::nullopt);
    EXPECT_EQ(after_upsert.next_sync_at, std::nullopt);
    EXPECT_EQ(after_upsert.created_at, 999);
}

TEST_F(ChannelTest, DiscoveryMergesMetadata) {
    struct Case {
        const char* label;
        std::optional<std::string> stored;
        std::optional<std::string> incoming;
        std::optional<std::string> expected;
    };
    // Where both sides parse they are merged key by key: {"a":0,"b":2} with {"b":null} gives
    // {"a":0}, as a null removes its key. If either side is not JSON there is nothing to merge,
    // and the incoming text wins even when it is the invalid one. An absent incoming value means
    // no change.
    const std::vector<Case> cases = {
        {"incoming key replaces, others stay", R"({"a":0,"b":2})", R"({"a":1})",
         R"({"a":1,"b":2})"},
        {"incoming null removes a key", R"({"a":0,"b":2})", R"({"b":null})", R"({"a":0})"},
        {"absent incoming keeps stored", R"({"a":0})", std::nullopt, R"({"a":0})"},
        {"absent stored takes incoming", std::nullopt, R"({"a":1})", R"({"a":1})"},
        {"invalid stored is replaced", "not json", R"({"a":1})", R"({"a":1})"},
        {"invalid incoming replaces", R"({"a":0})", "also not json", "also not json"},
    };
    for (const Case& tc : cases) {
        Channel c = make("m");
        c.metadata = tc.stored;
        put(c);
        Channel incoming = make("m");
        incoming.metadata = tc.incoming;
        ASSERT_TRUE(repo->upsert_discovered(incoming).has_value()) << tc.label;
        EXPECT_EQ(stored("m").metadata, tc.expected) << tc.label;
    }
}

// Which guard stands while a channel is written, for every write path.
TEST_F(ChannelTest, TombstonesAndIntentGuardEveryWritePath) {
    // The failure label prints these as numbers: guard 2 path 0 is ConnectionTombstone with
    // Upsert, so the order of the enumerators matters when reading it.
    enum class Guard { None, ChannelTombstone, ConnectionTombstone, Intent };
    enum class Path { Upsert, Discovered, SyncState, Metadata };
    struct Case {
        Guard guard;
        Path path;
    };
    std::vector<Case> cases;
    for (Guard g :
         {Guard::None, Guard::ChannelTombstone, Guard::ConnectionTombstone, Guard::Intent}) {
        for (Path p : {Path::Upsert, Path::Discovered, Path::SyncState, Path::Metadata}) {
            cases.push_back({g, p});
        }
    }
    for (const Case& tc : cases) {
        // Clears the tombstone or intent of the previous case; with a tombstone left in place the
        // put below would be dropped and g would not exist.
        SetUp();
        const std::string label = "guard " + std::to_string(static_cast<int>(tc.guard)) + " path " +
                                  std::to_string(static_cast<int>(tc.path));
        Channel original = make("g");
        original.metadata = R"({"a":0})";
        original.next_sync_at = 50;
        put(original);
        // Read back because the stored row can differ from the record handed in: the empty
        // source_id, for one, is filled from conn-1.
        original = stored("g");
        switch (tc.guard) {
            case Guard::None:
                break;
            case Guard::ChannelTombstone:
                // conn-9 is not the connection of g, so the channel id alone must be enough to
                // block the write.
                exec("INSERT INTO provider_destroyed_channel VALUES ('g', 'conn-9', 1)");
                break;
            case Guard::ConnectionTombstone:
                exec("INSERT INTO provider_destroyed_connection VALUES ('conn-1', 1)");
                break;
            case Guard::Intent:
                // As the disconnect leaves it.
                exec(
                    "INSERT INTO provider_connection_lifecycle_intent VALUES ('conn-1', "
                    "'disconnect_pending', 1); UPDATE channel SET enabled = 0, next_sync_at = "
                    "NULL;");
                original = stored("g");
                break;
        }
        auto observer = std::make_shared<CountingObserver>();
        // Subscribing delivers the current list once. Doing it after the set-up leaves one further
        // delivery to be expected, from the write under test.
        auto sub = repo->observe({}, observer);
        ASSERT_TRUE(sub.has_value());
        Channel incoming = make("g");
        incoming.name = "Changed";
        incoming.metadata = R"({"b":1})";
        incoming.next_sync_at = 60;
        incoming.enabled = true;
        // A blocked write also reports success, so ok is required in each case and the difference
        // shows in the row and the observer. An intent does not block: the write goes through and
        // notifies, but enabled and the due date are held down.
        bool ok = false;
        switch (tc.path) {
            case Path::Upsert:
                ok = repo->upsert(incoming).has_value();
                break;
            case Path::Discovered:
                ok = repo->upsert_discovered(incoming).has_value();
                break;
            case Path::SyncState:
                ok = repo->update_sync_state("g", "S", 55, 60).has_value();
                break;
            case Path::Metadata:
                ok = repo->patch_metadata("g", R"({"b":1})", 300).has_value();
                break;
        }
        ASSERT_TRUE(ok) << label;
        const Channel now = stored("g");
        const bool blocked =
            tc.guard == Guard::ChannelTombstone || tc.guard == Guard::ConnectionTombstone;
        if (blocked) {
            EXPECT_EQ(now, original) << label;
            EXPECT_EQ(observer->calls, 1) << label << ": only the first delivery";
            continue;
        }
        EXPECT_EQ(observer->calls, 2) << label;
        if (tc.guard == Guard::Intent) {
            EXPECT_FALSE(now.enabled) << label;
            EXPECT_EQ(now.next_sync_at, std::nullopt) << label;
        } else {
            EXPECT_TRUE(now.enabled) << label;
            // Discovery and the metadata patch leave the due date alone.
            const bool keeps_due = tc.path == Path::Metadata || tc.path == Path::Discovered;
            // From 50 in the row and 60 in the write, Upsert and SyncState end at 60, Discovered
            // and Metadata at 50.
            EXPECT_EQ(now.next_sync_at, keeps_due ? 50 : 60) << label;
        }
    }
}

TEST_F(ChannelTest, UpsertAfterTombstoneIsIgnoredEvenUnderAnotherConnection) {
    put(make("t"));
    // The three optional arguments are a fallback connection, a fallback capability and the id of
    // a queue row to keep. The channel row is still there, so neither fallback is needed.
    auto destroyed = ChannelRepository::destroy(*db, "t", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(destroyed.has_value());
    EXPECT_TRUE(*destroyed);
    // Both writes name conn-2, yet the tombstone of a channel destroyed under conn-1 stops them:
    // the lookup goes by channel id. They return success, so the absence of the row is the real
    // check.
    ASSERT_TRUE(repo->upsert(make("t", "conn-2")).has_value());
    ASSERT_TRUE(repo->upsert_discovered(make("t", "conn-2")).has_value());
    EXPECT_FALSE(repo->get("t").has_value());

    // A destroyed connection blocks every channel id of it.
    exec("INSERT INTO provider_destroyed_connection VALUES ('conn-2', 1)");
    ASSERT_TRUE(repo->upsert(make("fresh", "conn-2")).has_value());
    EXPECT_FALSE(repo->get("fresh").has_value());
}

// Two writers of different parts of one row: the sync run stores its state, the push-watch
// registration its keys. Neither may erase what the other wrote in between.
TEST_F(ChannelTest, NarrowWritersKeepEachOthersChanges) {
    Channel c = make("n");
    c.metadata = R"({"background_color":"#123"})";
    put(c);

    // The three writes interleave: the patch adds webhook_id beside background_color, the sync run
    // writes its own columns, and the last patch removes background_color. What remains is
    // webhook_id alone, with state and sync times from the middle write and updated_at 260 from
    // the last.
    ASSERT_TRUE(repo->patch_metadata("n", R"({"webhook_id":"w1"})", 250).has_value());
    auto synced = repo->update_sync_state("n", R"({"cursor":7})", 300, 400);
    ASSERT_TRUE(synced.has_value());
    EXPECT_TRUE(*synced);
    ASSERT_TRUE(repo->patch_metadata("n", R"({"background_color":null})", 260).has_value());

    const Channel now = stored("n");
    EXPECT_EQ(now.metadata, R"({"webhook_id":"w1"})");
    EXPECT_EQ(now.state, R"({"cursor":7})");
    EXPECT_EQ(now.last_sync_at, 300);
    EXPECT_EQ(now.next_sync_at, 400);
    EXPECT_EQ(now.updated_at, 260);

    // No matching row is not an error here; the false in the result is how the caller learns of
    // it.
    auto unknown = repo->update_sync_state("missing", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_FALSE(*unknown);
    // [1] is valid JSON but not an object, so it cannot serve as a patch and is refused with
    // InvalidData.
    auto bad_patch = repo->patch_metadata("n", "[1]", 1);
    ASSERT_FALSE(bad_patch.has_value());
    EXPECT_EQ(bad_patch.error().kind, DatabaseError::Kind::InvalidData);
}

TEST_F(ChannelTest, SoftDeleteTwiceNotifiesOnceAndKeepsTheFirstTime) {
    put(make("d"));
    auto observer = std::make_shared<CountingObserver>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    // Deliveries so far and to come: one on subscribing, a second for this soft delete, none for
    // the repeat or the unknown id.
    ASSERT_TRUE(repo->soft_delete("d").has_value());
    const Channel first = stored("d");
    EXPECT_EQ(first.status, "deleted");
    // make sets updated_at to 200, so a value this large must have been written by the soft delete
    // itself. The repeat has to leave it as it is.
    EXPECT_GT(first.updated_at, 1'600'000'000);
    ASSERT_TRUE(repo->soft_delete("d").has_value());
    ASSERT_TRUE(repo->soft_delete("unknown").has_value());
    EXPECT_EQ(stored("d").updated_at, first.updated_at);
    EXPECT_EQ(observer->calls, 2);

    // The first remove deletes the row and brings the third delivery; the second finds nothing and
    // still succeeds. Unlike destroy, remove leaves no tombstone.
    ASSERT_TRUE(repo->remove("d").has_value());
    ASSERT_TRUE(repo->remove("d").has_value());
    EXPECT_EQ(observer->calls, 3);
    EXPECT_TRUE(rows("SELECT channel_id FROM provider_destroyed_channel").empty());
}

TEST_F(ChannelTest, BatchDefersNotificationToTheEnd) {
    auto observer = std::make_shared<CountingObserver>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    {
        // The scope ends the batch: the count stays at the one delivery from subscribing while
        // both rows are written, and the closing brace brings a single delivery with the two of
        // them.
        auto batch = repo->begin_batch();
        put(make("b1"));
        put(make("b2"));
        EXPECT_EQ(observer->calls, 1);
    }
    EXPECT_EQ(observer->calls, 2);
    EXPECT_EQ(observer->last.size(), 2u);
}

// The destroy fixture: a calendar channel and an email channel of one connection with
// everything a sync imports for them.
class ChannelDestroyTest : public ChannelTest {
  protected:
    void SetUp() override {
        ChannelTest::SetUp();
        put(make("cal", "conn-1", "calendar"));
        put(make("mail", "conn-1", "email"));
        // Where a table has rows of both channels, a delete that reaches too far shows as clearly
        // as one that misses a row. act-local belongs to no channel and must outlive a destroy.
        // cal-only hangs on cal by two links, l3 and l4, so both must be gone before the contact
        // counts as unused.
        exec(
            // activities of both channels, with their dependants
            "INSERT INTO activity (id, channel_id) VALUES ('act-cal', 'cal'), ('act-mail', "
            "'mail'), ('act-local', NULL);"
            "INSERT INTO activity_item (id, activity_id) VALUES ('item-cal', 'act-cal'), "
            "('item-local', 'act-local');"
            "INSERT INTO activity_resource (id, activity_id) VALUES ('res-cal', 'act-cal');"
            "INSERT INTO activity_history (id, activity_id) VALUES ('hist-cal', 'act-cal');"
            "INSERT INTO work_log (id, activity_id) VALUES ('log-cal', 'act-cal'), ('log-mail', "
            "'act-mail');"
            "INSERT INTO focus_session (id, activity_id) VALUES ('focus-cal', 'act-cal'), "
            "('focus-mail', 'act-mail');"
            // messages of both channels
            "INSERT INTO message (id, channel_id) VALUES ('msg-cal', 'cal'), ('msg-mail', "
            "'mail');"
            "INSERT INTO thread (id, channel_id) VALUES ('thr-cal', 'cal'), ('thr-mail', 'mail');"
            "INSERT INTO label (id, channel_id, external_id) VALUES ('lab-cal', 'cal', 'x'), "
            "('lab-mail', 'mail', 'y');"
            "INSERT INTO triage_event (id, verb, message_id, conversation_key, channel_id, "
            "sender_email, sender_domain, origin, occurred_at) VALUES "
            "('tri-cal', 'v', 'msg-cal', 'k', 'cal', 'a@b', 'b', 'o', 1), "
            "('tri-mail', 'v', 'msg-mail', 'k', 'mail', 'a@b', 'b', 'o', 1);"
            "INSERT INTO message_group (id) VALUES ('grp');"
            "INSERT INTO message_group_message (message_group_id, message_id) VALUES ('grp', "
            "'msg-cal'), ('grp', 'msg-mail');"
            // contacts: one on both channels, one only on the calendar (twice), one only on mail
            "INSERT INTO contact (id) VALUES ('both'), ('cal-only'), ('mail-only');"
            "INSERT INTO contact_channel (id, contact_id, channel_id, external_id) VALUES "
            "('l1', 'both', 'cal', 'e1'), ('l2', 'both', 'mail', 'e2'), "
            "('l3', 'cal-only', 'cal', 'e3'), ('l4', 'cal-only', 'cal', 'e4'), "
            "('l5', 'mail-only', 'mail', 'e5');"
            "INSERT INTO contact_note (id, contact_id) VALUES ('n-both', 'both'), ('n-cal', "
            "'cal-only'), ('n-mail', 'mail-only');"
            // queue rows of the calendar in every status, and one of the mail channel
            "INSERT INTO action_queue (id, action_type, entity_type, channel_id, status) VALUES "
            "('q-queued', 'a', 'e', 'cal', 'queued'), ('q-processing', 'a', 'e', 'cal', "
            "'processing'), ('q-completed', 'a', 'e', 'cal', 'completed'), ('q-failed', 'a', "
            "'e', 'cal', 'failed'), ('q-keep', 'delete_calendar', 'e', 'cal', 'processing'), "
            "('q-mail', 'a', 'e', 'mail', 'queued');");
    }

    std::vector<std::string> ids_of(const std::string& table) {
        return rows("SELECT id FROM " + table + " ORDER BY id");
    }
};

TEST_F(ChannelDestroyTest, CalendarDestroyLeavesExactlyTheSurvivors) {
    // q-keep is the queue row spared by its id; the other rows of cal go whatever their status,
    // processing included.
    auto destroyed = ChannelRepository::destroy(*db, "cal", std::nullopt, std::nullopt, "q-keep");
    ASSERT_TRUE(destroyed.has_value()) << destroyed.error().display();
    EXPECT_TRUE(*destroyed);

    EXPECT_THAT(ids_of("channel"), ElementsAre("mail"));
    EXPECT_THAT(ids_of("activity"), ElementsAre("act-local", "act-mail"));
    EXPECT_THAT(ids_of("activity_item"), ElementsAre("item-local"));
    EXPECT_TRUE(ids_of("activity_resource").empty());
    EXPECT_TRUE(ids_of("activity_history").empty());
    EXPECT_THAT(ids_of("work_log"), ElementsAre("log-mail"));
    // Work logs go with their activity, whereas focus sessions stay and lose the reference to it;
    // COALESCE makes that NULL visible as text.
    EXPECT_THAT(rows("SELECT id || '=' || COALESCE(activity_id, 'NULL') FROM focus_session "
                     "ORDER BY id"),
                ElementsAre("focus-cal=NULL", "focus-mail=act-mail"));
    // A calendar runs no message-side delete.
    EXPECT_THAT(ids_of("message"), ElementsAre("msg-cal", "msg-mail"));
    EXPECT_THAT(ids_of("thread"), ElementsAre("thr-cal", "thr-mail"));
    EXPECT_THAT(ids_of("label"), ElementsAre("lab-cal", "lab-mail"));
    EXPECT_THAT(ids_of("triage_event"), ElementsAre("tri-cal", "tri-mail"));
    EXPECT_EQ(rows("SELECT message_id FROM message_group_message ORDER BY message_id").size(), 2u);
    // A contact goes when its last channel link goes: cal-only loses l3 and l4 and disappears with
    // its note, while the contact named both is held by l2.
    EXPECT_THAT(ids_of("contact"), ElementsAre("both", "mail-only"));
    EXPECT_THAT(ids_of("contact_channel"), ElementsAre("l2", "l5"));
    EXPECT_THAT(ids_of("contact_note"), ElementsAre("n-both", "n-mail"));
    EXPECT_THAT(ids_of("action_queue"), ElementsAre("q-keep", "q-mail"));
    EXPECT_THAT(rows("SELECT channel_id || '/' || connection_id FROM provider_destroyed_channel"),
                ElementsAre("cal/conn-1"));
    // sqlite_temp_master lists the temporary objects of a connection, so the destroy must leave
    // none behind there.
    EXPECT_THAT(rows("SELECT name FROM sqlite_temp_master"), ElementsAre());

    // Later writes of the channel are ignored.
    ASSERT_TRUE(repo->upsert(make("cal")).has_value());
    ASSERT_TRUE(repo->upsert_discovered(make("cal", "conn-2")).has_value());
    EXPECT_THAT(ids_of("channel"), ElementsAre("mail"));
}

TEST_F(ChannelDestroyTest, EmailDestroyAlsoRemovesTheMessageSide) {
    // mail has the capability email, which adds messages, threads, labels and triage events to
    // what is deleted. The message group itself stays; the membership row of msg-mail is what
    // goes.
    auto destroyed =
        ChannelRepository::destroy(*db, "mail", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(destroyed.has_value()) << destroyed.error().display();
    EXPECT_TRUE(*destroyed);

    EXPECT_THAT(ids_of("channel"), ElementsAre("cal"));
    EXPECT_THAT(ids_of("message"), ElementsAre("msg-cal"));
    EXPECT_THAT(ids_of("thread"), ElementsAre("thr-cal"));
    EXPECT_THAT(ids_of("label"), ElementsAre("lab-cal"));
    EXPECT_THAT(ids_of("triage_event"), ElementsAre("tri-cal"));
    EXPECT_THAT(rows("SELECT message_id FROM message_group_message"), ElementsAre("msg-cal"));
    EXPECT_THAT(ids_of("message_group"), ElementsAre("grp"));
    EXPECT_THAT(ids_of("contact"), ElementsAre("both", "cal-only"));
    EXPECT_THAT(ids_of("contact_note"), ElementsAre("n-both", "n-cal"));
    EXPECT_THAT(ids_of("action_queue"), ElementsAreArray({"q-completed", "q-failed", "q-keep",
                                                          "q-processing", "q-queued"}));
    EXPECT_THAT(rows("SELECT id || '=' || COALESCE(activity_id, 'NULL') FROM focus_session "
                     "ORDER BY id"),
                ElementsAre("focus-cal=act-cal", "focus-mail=NULL"));
}

TEST_F(ChannelDestroyTest, CapabilityComparisonIsExact) {
    // Written past the repository. The capital letter makes this a different capability, so the
    // destroy skips the message-side deletes.
    exec("UPDATE channel SET capability = 'Email' WHERE id = 'mail'");
    auto destroyed =
        ChannelRepository::destroy(*db, "mail", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(destroyed.has_value());
    EXPECT_THAT(ids_of("message"), ElementsAre("msg-cal", "msg-mail"));
}

TEST_F(ChannelDestroyTest, RepeatedDestroyNeedsBothFallbacks) {
    // Takes the row away, so the repeats can no longer read connection and capability from it and
    // depend on what they are given.
    auto first = ChannelRepository::destroy(*db, "cal", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(first.has_value());
    exec("UPDATE provider_destroyed_channel SET destroyed_at = 5e12");

    struct Case {
        std::optional<std::string_view> connection;
        std::optional<std::string_view> capability;
        bool expected;
    };
    // The case with both values comes last, as it is the one that moves the tombstone to conn-2.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false},
        {"conn-2", std::nullopt, false},
        {std::nullopt, "calendar", false},
        {"conn-2", "calendar", true},
    };
    for (const Case& tc : cases) {
        auto again =
            ChannelRepository::destroy(*db, "cal", tc.connection, tc.capability, std::nullopt);
        ASSERT_TRUE(again.has_value()) << again.error().display();
        EXPECT_EQ(*again, tc.expected);
    }
    // The later time stays; the connection follows the last destroy.
    EXPECT_THAT(rows("SELECT connection_id || '@' || CAST(destroyed_at AS INTEGER) FROM "
                     "provider_destroyed_channel"),
                ElementsAre("conn-2@5000000000000"));

    // A never-seen id with fallbacks is tombstoned too.
    auto unseen = ChannelRepository::destroy(*db, "ghost", "conn-1", "email", std::nullopt);
    ASSERT_TRUE(unseen.has_value());
    // The result is true although no such row existed: the tombstone stops a later write of an id
    // that was not stored before.
    EXPECT_TRUE(*unseen);
    ASSERT_TRUE(repo->upsert(make("ghost")).has_value());
    EXPECT_FALSE(repo->get("ghost").has_value());
}

// A sync pass holds the lifecycle gate shared while it writes a channel's data: a destroy waits
// for it, and keeps new passes out until it has committed.
TEST_F(ChannelDestroyTest, DestroyTakesTheLifecycleGateExclusively) {
    db::WriterPreferringMutex& gate = db->lifecycle_gate();
    // Plays the part of a running sync pass: while this shared hold lasts, the destroy on the
    // other thread cannot take the gate.
    std::shared_lock pass(gate);
    std::atomic<bool> done{false};
    std::thread destroyer([&] {
        auto destroyed =
            ChannelRepository::destroy(*db, "cal", std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE(destroyed.has_value() && *destroyed);
        done = true;
    });
    // An exclusive holder waiting for the gate turns new shared holders away.
    bool destroy_waits = false;
    // The loop ends when the destroy is seen waiting, when it has finished without waiting, or
    // after five seconds, so a destroy that ignores the gate gives a failure instead of an endless
    // loop.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!destroy_waits && !done && std::chrono::steady_clock::now() < give_up) {
        if (gate.try_lock_shared()) {
            // Given back at once: a shared hold kept here would hold up the destroy too.
            gate.unlock_shared();
            std::this_thread::yield();
        } else {
            destroy_waits = true;
        }
    }
    // EXPECT and not ASSERT: an early return would destroy the thread object while it is still
    // joinable, which terminates the process.
    EXPECT_TRUE(destroy_waits) << "the destroy did not wait for the sync pass";
    EXPECT_FALSE(done.load());
    EXPECT_THAT(ids_of("channel"), ElementsAre("cal", "mail"));
    // Must come before join, since the destroy cannot finish while the shared hold stands.
    pass.unlock();
    destroyer.join();
    EXPECT_TRUE(done.load());
    EXPECT_THAT(ids_of("channel"), ElementsAre("mail"));
    // The gate is free again afterwards.
    EXPECT_TRUE(gate.try_lock());
    gate.unlock();
}

TEST_F(ChannelDestroyTest, FailingStepRollsBackEverythingAndALaterAttemptStartsClean) {
    // Makes the destroy fail part of the way: deleting the contact cal-only fires the trigger. A
    // temporary trigger belongs to the connection that created it, so it takes effect if the
    // destroy runs on the same one.
    exec(
        "CREATE TEMP TRIGGER refuse_contact_delete BEFORE DELETE ON contact BEGIN SELECT "
        "RAISE(ABORT, 'refused'); END;");
    auto failed = ChannelRepository::destroy(*db, "cal", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_THAT(failed.error().display(), ::testing::HasSubstr("refused"));
    // Channel and activities must be as they were and no tombstone may remain; one that stayed
    // would block later writes to a channel that still exists.
    EXPECT_THAT(ids_of("channel"), ElementsAre("cal", "mail"));
    EXPECT_TRUE(rows("SELECT channel_id FROM provider_destroyed_channel").empty());
    EXPECT_THAT(ids_of("activity"), ElementsAre("act-cal", "act-local", "act-mail"));

    exec("DROP TRIGGER temp.refuse_contact_delete");
    auto retried = ChannelRepository::destroy(*db, "cal", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(retried.has_value()) << retried.error().display();
    EXPECT_TRUE(*retried);
    EXPECT_THAT(ids_of("channel"), ElementsAre("mail"));
}

}  // namespace
}  // namespace corvanta_core::store
