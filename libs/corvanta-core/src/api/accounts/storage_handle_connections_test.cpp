// The connection lifecycle of the storage handle: the state machine of upserts, disconnects,
// completed disconnects and destroys, what a destroy removes and keeps, and the queue rows of
// every status around a teardown.

#include "api/family_handle_testutil.hpp"
#include "api/handle_fixture_testutil.hpp"
#include "api/handle_impl.hpp"

#include "base/logging_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using testutil::outcome;

// Plays lifecycle calls on provider connections and compares what is left in the database with the
// expected state. The calls go through the handle, while side_text, side_count and raw SQL read
// and seed tables such as the intents, tombstones and queue rows directly. Most of the state lies
// in three places: the connection row, its intent and its tombstone, with the channels following
// them. The later tests cover the data a teardown removes, its rollback on failure, the wait for
// the write gate and the secrecy of tokens.
class ConnectionLifecycleTest : public testutil::HandleFixture {
  protected:
    // The first column of the first row of `sql` as text ("null" for NULL, "none" for no row).
    std::string side_text(const std::string& sql) {
        // Reading into an optional keeps a NULL column apart from a missing row, which the two
        // return texts then name.
        auto rows = side_->query_all<std::optional<std::string>>(sql);
        EXPECT_TRUE(rows.has_value()) << rows.error().display();
        // A failed query also ends here as "none", but the expectation above has recorded the
        // failure by then.
        if (!rows || rows->empty()) {
            return "none";
        }
        return rows->front().value_or("null");
    }
    std::int64_t side_count(const std::string& sql) {
        auto n = side_->query_one<std::int64_t>(sql);
        EXPECT_TRUE(n.has_value()) << n.error().display();
        // The fallback of -1 cannot pass for a real count, so a broken query also fails the
        // caller's comparison.
        return n.value_or(-1);
    }

    // The tokens are a parameter so that a state can show which write supplied the credential: tok
    // from the plain upsert, tok2 from the reconnect.
    static Connection connection(std::string id, std::string status, std::string tokens) {
        Connection c;
        c.id = std::move(id);
        c.user_id = "u1";
        c.source_id = "src-mail";
        c.name = "Work";
        c.status = std::move(status);
        c.created_at = 100;
        c.updated_at = 100;
        c.tokens = std::move(tokens);
        return c;
    }
    // The cursor and last_sync_at (50) are progress that a disconnect must keep; enabled and
    // next_sync_at (500) are what it must clear.
    static Channel channel(std::string id, std::string connection_id, std::string capability) {
        Channel ch;
        ch.id = std::move(id);
        ch.connection_id = std::move(connection_id);
        ch.capability = std::move(capability);
        ch.name = ch.id;
        ch.external_id = "ext-" + ch.id;
        ch.enabled = true;
        ch.state = "cursor-1";
        ch.last_sync_at = 50;
        ch.next_sync_at = 500;
        ch.created_at = 10;
        ch.updated_at = 10;
        return ch;
    }

    // The lifecycle state of connection "c1" and its channel "ch1", in one line.
    std::string state() {
        // In SQL a concatenation with NULL is NULL, so each column is turned into text first.
        // Without that, a frozen row with no tokens would read as "null" as a whole and its status
        // would be lost.
        const std::string conn = side_text(
            "SELECT COALESCE(status, 'null') || '/' || CASE WHEN tokens IS NULL THEN '-' "
            "ELSE tokens END FROM connection WHERE id = 'c1'");
        const std::string intent = side_text(
            "SELECT intent FROM provider_connection_lifecycle_intent WHERE connection_id = 'c1'");
        const std::int64_t tomb = side_count(
            "SELECT COUNT(*) FROM provider_destroyed_connection WHERE connection_id = 'c1'");
        // Only the presence of a due time is shown, so 500 from the channel helper and 900 from
        // the drift step both read as on/due.
        const std::string ch = side_text(
            "SELECT CASE WHEN enabled THEN 'on' ELSE 'off' END || CASE WHEN "
            "next_sync_at IS NULL THEN '' ELSE '/due' END FROM channel WHERE id = 'ch1'");
        return "conn=" + conn + " intent=" + intent + " tomb=" + std::to_string(tomb) + " ch=" + ch;
    }

    // Runs one named step. A failed ASSERT leaves only this function, so the caller's loop goes on
    // with the next step and the trace tells which one failed.
    void apply(const std::string& op) {
        SCOPED_TRACE(op);
        if (op == "upsert_active") {
            ASSERT_THAT(handle->upsert_connection(connection("c1", "active", "tok")), IsOk());
        } else if (op == "upsert_oauth") {
            // This status is what marks the write as a reconnect. It is not stored as sent: the
            // row then reads active with tok2.
            ASSERT_THAT(handle->upsert_connection(connection("c1", "oauth_completed", "tok2")),
                        IsOk());
        } else if (op == "upsert_channel") {
            ASSERT_THAT(handle->upsert_channel(channel("ch1", "c1", "email")), IsOk());
        } else if (op == "disconnect") {
            ASSERT_THAT(handle->disconnect_connection("c1"), IsOk());
        } else if (op == "complete") {
            // This runs the freeze and the final mark in one call, so a sequence with it ends in
            // intent disconnected, where a bare disconnect leaves disconnect_pending.
            ASSERT_THAT(handle->complete_pending_disconnect("c1"), IsOk());
        } else if (op == "destroy") {
            ASSERT_THAT(handle->delete_connection("c1"), IsOk());
        } else if (op == "drift") {
            // Another writer switches the channel back on behind the handle's back.
            side_exec("UPDATE channel SET enabled = 1, next_sync_at = 900 WHERE id = 'ch1'");
        } else {
            // A mistyped step fails the test here; ignored, it would let a shorter sequence pass
            // for the one in the table.
            FAIL() << "unknown op " << op;
        }
    }
};

// Each sequence starts from empty tables, and only its end state is compared. Take complete,
// drift, complete: the first freezes c1 and marks the intent disconnected, and the drift then
// turns the channel on again. The second call finds the disconnect not settled, so it freezes
// again and repeats the mark, which ends with the channel off and the intent disconnected.
TEST_F(ConnectionLifecycleTest, StateMachineSequences) {
    struct Case {
        std::vector<std::string> ops;
        std::string expected;
    };
    // Intent and tombstone are independent of the connection row. A lone complete leaves an intent
    // with no row, because the freeze that finds nothing still counts as success and the mark
    // follows. A destroy removes the intent and leaves a tombstone; a later disconnect writes an
    // intent again, but no upsert brings the row back.
    const std::vector<Case> cases = {
        {{"upsert_active", "upsert_channel"}, "conn=active/tok intent=none tomb=0 ch=on/due"},
        // Freeze: credential dropped, channels off; a plain upsert cannot thaw it (L2).
        {{"upsert_active", "upsert_channel", "disconnect"},
         "conn=disconnected/- intent=disconnect_pending tomb=0 ch=off"},
        {{"upsert_active", "upsert_channel", "disconnect", "upsert_active"},
         "conn=disconnected/- intent=disconnect_pending tomb=0 ch=off"},
        // A channel written while frozen is stored off and undue (L4).
        {{"upsert_active", "disconnect", "upsert_channel"},
         "conn=disconnected/- intent=disconnect_pending tomb=0 ch=off"},
        // Reconnect (L1): the intent goes; channels keep their values until written again.
        {{"upsert_active", "upsert_channel", "disconnect", "upsert_oauth"},
         "conn=active/tok2 intent=none tomb=0 ch=off"},
        {{"upsert_active", "upsert_channel", "disconnect", "upsert_oauth", "upsert_channel"},
         "conn=active/tok2 intent=none tomb=0 ch=on/due"},
        // A disconnect in advance freezes the row that arrives later.
        {{"disconnect", "upsert_active"},
         "conn=disconnected/- intent=disconnect_pending tomb=0 ch=none"},
        {{"complete"}, "conn=none intent=disconnected tomb=0 ch=none"},
        {{"upsert_active", "upsert_channel", "complete"},
         "conn=disconnected/- intent=disconnected tomb=0 ch=off"},
        {{"upsert_active", "upsert_channel", "complete", "drift", "complete"},
         "conn=disconnected/- intent=disconnected tomb=0 ch=off"},
        {{"upsert_active", "upsert_channel", "complete", "disconnect"},
         "conn=disconnected/- intent=disconnect_pending tomb=0 ch=off"},
        {{"upsert_active", "upsert_channel", "complete", "upsert_oauth"},
         "conn=active/tok2 intent=none tomb=0 ch=off"},
        // Destroyed is final (L3, L5), also for a destroy in advance.
        {{"upsert_active", "upsert_channel", "destroy"}, "conn=none intent=none tomb=1 ch=none"},
        {{"upsert_active", "upsert_channel", "disconnect", "destroy"},
         "conn=none intent=none tomb=1 ch=none"},
        {{"upsert_active", "upsert_channel", "destroy", "upsert_oauth", "upsert_channel"},
         "conn=none intent=none tomb=1 ch=none"},
        {{"destroy", "upsert_active", "upsert_channel"}, "conn=none intent=none tomb=1 ch=none"},
        {{"upsert_active", "destroy", "disconnect"},
         "conn=none intent=disconnect_pending tomb=1 ch=none"},
        {{"upsert_active", "destroy", "complete", "upsert_oauth"},
         "conn=none intent=none tomb=1 ch=none"},
    };
    for (const Case& c : cases) {
        std::string trace;
        // The trace holds the whole sequence, since cases differ only in their steps and a failure
        // at the end would not show which one ran.
        for (const std::string& op : c.ops) {
            trace += op + " ";
        }
        SCOPED_TRACE(trace);
        // Tombstones must be cleared along with the rows: one left by a destroy would refuse every
        // c1 write of the following cases.
        side_exec(
            "DELETE FROM channel; DELETE FROM connection; DELETE FROM "
            "provider_connection_lifecycle_intent; DELETE FROM provider_destroyed_connection; "
            "DELETE FROM provider_destroyed_channel;");
        for (const std::string& op : c.ops) {
            apply(op);
        }
        EXPECT_EQ(state(), c.expected);
    }
}

TEST_F(ConnectionLifecycleTest, DisconnectKeepsProgressAndDropsOnlyQueuedWork) {
    ASSERT_THAT(handle->upsert_connection(connection("c1", "active", "tok")), IsOk());
    ASSERT_THAT(handle->upsert_channel(channel("ch1", "c1", "email")), IsOk());
    ASSERT_THAT(handle->upsert_channel(channel("ch2", "c1", "calendar")), IsOk());
    // The queue rows reach c1 by both links: q, f and p through the channel, cq through the
    // connection id with no channel. Of the four, the two queued ones must go.
    side_exec(
        "INSERT INTO action_queue (id, channel_id, status) VALUES ('q', 'ch1', 'queued'), ('f', "
        "'ch1', 'failed'), ('p', 'ch1', 'processing'); INSERT INTO action_queue (id, "
        "connection_id, status) VALUES ('cq', 'c1', 'queued'); INSERT INTO message (id, "
        "channel_id) VALUES ('m1', 'ch1');");
    ASSERT_THAT(handle->disconnect_connection("c1"), IsOk());

    // The inner ORDER BY fixes the order that group_concat sees, which SQL otherwise leaves open.
    EXPECT_EQ(side_text("SELECT group_concat(id) FROM (SELECT id FROM action_queue ORDER BY id)"),
              "f,p");
    // Both channels count, so the freeze does not depend on the capability, and the cursor and
    // last sync time survive for a later reconnect.
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM channel WHERE enabled = 0 AND next_sync_at IS NULL "
                         "AND state = 'cursor-1' AND last_sync_at = 50"),
              2);
    // A disconnect stops the sync but leaves imported data alone; only a destroy removes it.
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM message"), 1);

    // A second disconnect moves the intent's time on.
    side_exec("UPDATE provider_connection_lifecycle_intent SET created_at = 1");
    // With created_at first set back to 1, any value above 1 proves that this call wrote the time
    // anew, without waiting for the clock to move.
    ASSERT_THAT(handle->disconnect_connection("c1"), IsOk());
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM provider_connection_lifecycle_intent WHERE "
                         "created_at > 1 AND intent = 'disconnect_pending'"),
              1);
}

// Counts notifications; the connections passed along are not looked at.
class RecordingConnectionObserver : public ConnectionObserver {
  public:
    void on_change(std::vector<Connection>) override { ++calls; }
    int calls = 0;
};

TEST_F(ConnectionLifecycleTest, TeardownOfAMissingRowNotifiesNobody) {
    auto observer = std::make_shared<RecordingConnectionObserver>();
    auto sub = handle->observe_connections({}, observer);
    ASSERT_THAT(sub, IsOk());
    // The one call comes from subscribing and is the baseline for the counts below.
    ASSERT_EQ(observer->calls, 1);
    // Neither call finds a row, so both return before the refresh and no observer is called. They
    // still leave their mark: an intent from the disconnect and a tombstone from the destroy.
    ASSERT_THAT(handle->disconnect_connection("ghost"), IsOk());
    ASSERT_THAT(handle->delete_connection("ghost"), IsOk());
    EXPECT_EQ(observer->calls, 1);
    // The destroy in advance stays; a second destroy keeps the later time.
    side_exec("UPDATE provider_destroyed_connection SET destroyed_at = 9e12");
    // The time set above lies far beyond the current clock, so it survives only if the destroy
    // keeps the later of the two times. Overwriting it with now would change the text read next.
    ASSERT_THAT(handle->delete_connection("ghost"), IsOk());
    EXPECT_EQ(side_text("SELECT CAST(destroyed_at AS TEXT) FROM provider_destroyed_connection"),
              "9000000000000.0");
    ASSERT_THAT(handle->upsert_connection(connection("c1", "active", "tok")), IsOk());
    // From here each change adds one call: the upsert makes it 2 and the destroy 3, although the
    // destroy refreshes many other record kinds too.
    EXPECT_EQ(observer->calls, 2);
    ASSERT_THAT(handle->delete_connection("c1"), IsOk());
    EXPECT_EQ(observer->calls, 3);
    EXPECT_EQ(outcome(handle->get_connection("c1")), "NotFound: not found: connection c1");
}

// A connection with every kind of imported row, and a second connection that shares a contact.
TEST_F(ConnectionLifecycleTest, DestroyRemovesWhatWasImportedAndKeepsWhatIsShared) {
    // c1 owns ch1 for mail and ch2 for the calendar, so both kinds of imported rows are covered.
    // c2 owns ch3, whose rows must all survive.
    ASSERT_THAT(handle->upsert_connection(connection("c1", "active", "tok")), IsOk());
    ASSERT_THAT(handle->upsert_connection(connection("c2", "active", "tok")), IsOk());
    ASSERT_THAT(handle->upsert_channel(channel("ch1", "c1", "email")), IsOk());
    ASSERT_THAT(handle->upsert_channel(channel("ch2", "c1", "calendar")), IsOk());
    ASSERT_THAT(handle->upsert_channel(channel("ch3", "c2", "email")), IsOk());
    // Ids ending in 3 hang on ch3 of the other connection. Group g1 holds a message of each
    // connection. Contact k-only is known through ch1 alone, while k-shared is also known through
    // ch3, which is the difference that decides whether a contact goes.
    side_exec(
        "INSERT INTO connection_refresh_policy (connection_id, via_proxy) VALUES ('c1', 1);"
        "INSERT INTO activity (id, channel_id) VALUES ('a1', 'ch2'), ('a3', 'ch3');"
        "INSERT INTO activity_item (id, activity_id) VALUES ('i1', 'a1');"
        "INSERT INTO activity_resource (id, activity_id) VALUES ('r1', 'a1');"
        "INSERT INTO activity_history (id, activity_id) VALUES ('h1', 'a1');"
        "INSERT INTO work_log (id, activity_id) VALUES ('w1', 'a1');"
        "INSERT INTO focus_session (id, activity_id) VALUES ('f1', 'a1');"
        "INSERT INTO message (id, channel_id) VALUES ('m1', 'ch1'), ('m3', 'ch3');"
        "INSERT INTO thread (id, channel_id) VALUES ('t1', 'ch1');"
        "INSERT INTO label (id, channel_id, external_id) VALUES ('l1', 'ch1', 'INBOX');"
        "INSERT INTO triage_event (id, verb, message_id, conversation_key, channel_id, "
        "sender_email, sender_domain, origin, occurred_at) VALUES ('e1', 'archive', 'm1', 'k', "
        "'ch1', 'a@x', 'x', 'user', 1);"
        "INSERT INTO message_group (id) VALUES ('g1');"
        "INSERT INTO message_group_message (message_group_id, message_id) VALUES ('g1', 'm1'), "
        "('g1', 'm3');"
        "INSERT INTO contact (id) VALUES ('k-only'), ('k-shared');"
        "INSERT INTO contact_channel (id, contact_id, channel_id) VALUES ('cc1', 'k-only', "
        "'ch1'), ('cc2', 'k-shared', 'ch1'), ('cc3', 'k-shared', 'ch3');"
        "INSERT INTO contact_note (id, contact_id) VALUES ('n1', 'k-only'), ('n2', 'k-shared');");

    ASSERT_THAT(handle->delete_connection("c1"), IsOk());

    // Each query yields a single value, compared as text so that counts and id lists fit one
    // table.
    struct Remains {
        std::string sql;
        std::string expected;
    };
    // The contact rows show the rule: cc1 and cc2 go with ch1, which leaves k-only with no
    // channel, so it goes together with its note n1. k-shared still has cc3 and keeps n2. Group g1
    // stays with m3 as its only member, and the focus session stays but is detached from its
    // activity. Both channels of c1 leave a tombstone of their own.
    const std::vector<Remains> remains = {
        {"SELECT group_concat(channel_id) FROM (SELECT channel_id FROM provider_destroyed_channel "
         "WHERE connection_id = 'c1' ORDER BY channel_id)",
         "ch1,ch2"},
        {"SELECT group_concat(id) FROM (SELECT id FROM channel ORDER BY id)", "ch3"},
        {"SELECT COUNT(*) FROM connection_refresh_policy", "0"},
        {"SELECT group_concat(id) FROM activity", "a3"},
        {"SELECT COUNT(*) FROM activity_item", "0"},
        {"SELECT COUNT(*) FROM activity_resource", "0"},
        {"SELECT COUNT(*) FROM activity_history", "0"},
        {"SELECT COUNT(*) FROM work_log", "0"},
        {"SELECT id || ':' || COALESCE(activity_id, 'detached') FROM focus_session", "f1:detached"},
        {"SELECT group_concat(id) FROM message", "m3"},
        {"SELECT COUNT(*) FROM thread", "0"},
        {"SELECT COUNT(*) FROM label", "0"},
        {"SELECT COUNT(*) FROM triage_event", "0"},
        {"SELECT COUNT(*) FROM message_group", "1"},
        {"SELECT group_concat(message_id) FROM message_group_message", "m3"},
        {"SELECT group_concat(id) FROM contact", "k-shared"},
        {"SELECT group_concat(id) FROM contact_channel", "cc3"},
        {"SELECT group_concat(id) FROM contact_note", "n2"},
        {"SELECT COUNT(*) FROM sqlite_temp_master", "0"},
    };
    for (const Remains& r : remains) {
        SCOPED_TRACE(r.sql);
        // The query becomes a scalar subquery, so an empty result reads as NULL and thus as
        // "null", never as a missing row.
        EXPECT_EQ(side_text("SELECT CAST((" + r.sql + ") AS TEXT)"), r.expected);
    }
    // Former channels stay refused.
    ASSERT_THAT(handle->upsert_discovered_channel(channel("ch2", "c1", "calendar")), IsOk());
    // The refused write above returned success, so only this read shows that nothing was stored.
    EXPECT_EQ(outcome(handle->get_channel("ch2")), "NotFound: not found: channel ch2");
}

// Queue rows of the torn-down connection in every status, reached through the connection id
// and through a channel id, beside rows of another connection.
TEST_F(ConnectionLifecycleTest, TeardownOfQueueRowsInEveryStatus) {
    // The list has five entries, which is where the 5 expected for the other connection comes
    // from.
    const std::vector<std::string> statuses = {"queued", "processing", "failed", "completed",
                                               "done"};
    struct Case {
        std::string op;
        // In sorted order, joined by commas. Empty means that no row survives; group_concat then
        // gives NULL, which side_text returns as "null".
        std::string kept;  // the statuses of c1's rows that survive, per link
    };
    // A disconnect drops only work that has not started. A destroy drops every status, including a
    // row still in processing.
    const std::vector<Case> cases = {
        {"disconnect", "completed,done,failed,processing"},
        {"destroy", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // The queue ids repeat from case to case and the connections are written anew, so rows,
        // intents and tombstones of the last case must all go.
        side_exec(
            "DELETE FROM action_queue; DELETE FROM channel; DELETE FROM connection; DELETE FROM "
            "provider_connection_lifecycle_intent; DELETE FROM provider_destroyed_connection; "
            "DELETE FROM provider_destroyed_channel;");
        ASSERT_THAT(handle->upsert_connection(connection("c1", "active", "tok")), IsOk());
        ASSERT_THAT(handle->upsert_connection(connection("c2", "active", "tok")), IsOk());
        ASSERT_THAT(handle->upsert_channel(channel("ch1", "c1", "email")), IsOk());
        ASSERT_THAT(handle->upsert_channel(channel("ch2", "c2", "email")), IsOk());
        for (const std::string& s : statuses) {
            // One row per link for each status: conn- reaches c1 by its connection id, chan- by
            // its channel, and other- belongs to c2.
            side_exec("INSERT INTO action_queue (id, connection_id, status) VALUES ('conn-" + s +
                      "', 'c1', '" + s + "'), ('other-" + s + "', 'c2', '" + s +
                      "'); INSERT INTO action_queue (id, channel_id, status) VALUES ('chan-" + s +
                      "', 'ch1', '" + s + "')");
        }
        // The entry is read before the teardown, as a worker that had already taken it would hold
        // it. After a destroy it could no longer be read.
        auto running = handle->get_action_queue_entry("chan-processing");
        ASSERT_THAT(running, IsOk());

        apply(c.op);

        EXPECT_EQ(side_text("SELECT group_concat(status) FROM (SELECT status FROM action_queue "
                            "WHERE id LIKE 'conn-%' ORDER BY status)"),
                  c.kept.empty() ? "null" : c.kept);
        EXPECT_EQ(side_text("SELECT group_concat(status) FROM (SELECT status FROM action_queue "
                            "WHERE id LIKE 'chan-%' ORDER BY status)"),
                  c.kept.empty() ? "null" : c.kept);
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM action_queue WHERE id LIKE 'other-%'"), 5);

        // The worker that held the processing row finishes afterwards: it settles the row while
        // it still runs, and never brings back a row the destroy removed.
        ActionQueueEntry finished = *running;
        finished.status = "completed";
        finished.updated_at = 777;
        // The result tells whether a row was settled. After a disconnect the processing row is
        // still there and becomes completed; after a destroy the call succeeds with false and
        // inserts nothing.
        auto settled = handle->settle_action_queue_entry(finished);
        ASSERT_THAT(settled, IsOk());
        EXPECT_EQ(*settled, c.op == "disconnect");
        EXPECT_EQ(side_text("SELECT status FROM action_queue WHERE id = 'chan-processing'"),
                  c.op == "disconnect" ? "completed" : "none");
    }
}

TEST_F(ConnectionLifecycleTest, FailedDestroyLeavesEverythingAndNoWorkingSet) {
    ASSERT_THAT(handle->upsert_connection(connection("c1", "active", "tok")), IsOk());
    ASSERT_THAT(handle->upsert_channel(channel("ch1", "c1", "email")), IsOk());
    side_exec("INSERT INTO message (id, channel_id) VALUES ('m1', 'ch1')");
    // The fault hits the delete of the channel row, one step within the destroy's single
    // transaction, so work done before it has to be undone as well.
    inject_fault("BEFORE DELETE", "channel", "1");
    auto failed = handle->delete_connection("c1");
    EXPECT_EQ(outcome(failed), "Other: storage error: sqlite error: injected");
    // The fault must be gone before the second destroy below, which is expected to succeed.
    clear_fault();
    // No tombstone may remain from the failed attempt: it would refuse later writes of a
    // connection that still exists.
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM provider_destroyed_connection"), 0);
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM provider_destroyed_channel"), 0);
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM message"), 1);
    // The credential is still in place, so the connection goes on working as before.
    EXPECT_EQ(side_text("SELECT tokens FROM connection"), "tok");
    // The writer and the gate were released, and the temporary sets rolled back with the rest.
    ASSERT_THAT(handle->delete_connection("c1"), IsOk());
    // The same call now succeeds, so a caller can simply repeat a destroy that failed.
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM connection"), 0);
}

// A sync batch that is half way through (the gate held shared) holds every lifecycle write
// back until it ends; plain writes go on meanwhile, so the writer is not what they wait for.
TEST_F(ConnectionLifecycleTest, LifecycleWritesWaitForTheGate) {
    // Both rows are written before the gate is held below. These upserts take it exclusively, and
    // this thread would wait for itself.
    ASSERT_THAT(handle->upsert_connection(connection("c1", "active", "tok")), IsOk());
    ASSERT_THAT(handle->upsert_channel(channel("ch1", "c1", "email")), IsOk());
    // The handle's own methods do not hand out the gate, so the test takes the database from the
    // implementation behind it.
    db::Database& database = *api::HandleFactory::impl(*handle).database;
    // The order matters for the last one: by then c1 is destroyed and the channel write will be
    // refused, yet it still has to wait, because the gate is taken before the repository decides.
    const std::vector<std::string> ops = {"disconnect", "destroy", "upsert_channel"};
    for (const std::string& op : ops) {
        SCOPED_TRACE(op);
        std::shared_lock sync_batch(database.lifecycle_gate());
        // The launch policy forces a thread of its own. A deferred call would not start until
        // get(), and wait_for would report deferred instead of a timeout.
        auto pending = std::async(std::launch::async, [&] {
            if (op == "disconnect") {
                return handle->disconnect_connection("c1");
            }
            if (op == "destroy") {
                return handle->delete_connection("c1");
            }
            return handle->upsert_channel(channel("ch1", "c1", "email"));
        });
        // The timeout is the expected result: the call is still blocked after 100 ms because this
        // thread holds the gate shared.
        EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        // This write needs the writer but not the gate. If the pending call had taken the writer
        // before waiting for the gate, this line would hang, so it also checks the lock order.
        ASSERT_THAT(handle->upsert_contact(Contact{.id = "k-" + op}), IsOk());
        // The release has to come before get(), which would otherwise wait for a call that cannot
        // go on.
        sync_batch.unlock();
        EXPECT_THAT(pending.get(), IsOk());
    }
    // The destroy really ran once released, and the channel write after it added no tombstone of a
    // connection.
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM provider_destroyed_connection"), 1);
}

// Checks three ways a token could get out: the text of a storage error, the captured log events
// and what the test library prints of a connection. The printout must contain the redaction mark
// too, so a printer that left the tokens out without a sign would fail.
TEST_F(ConnectionLifecycleTest, TokensReachNoErrorTextAndNoPrintout) {
    const std::string secret = "ya29.secret-token-value";
    // Capturing starts before the failing write, so whatever is logged on its error path is seen.
    corvanta_base::log::CaptureLogs logs;
    // Making the insert fail produces an error at the moment the token is part of the statement's
    // data, when it could most easily slip into the text.
    inject_fault("BEFORE INSERT", "connection", "1");
    auto failed = handle->upsert_connection(connection("c1", "active", secret));
    clear_fault();
    ASSERT_FALSE(failed.has_value());
    EXPECT_THAT(failed.error().display(), Not(HasSubstr(secret)));
    for (const auto& event : logs.events()) {
        EXPECT_THAT(event.message, Not(HasSubstr(secret)));
        // The fields are searched as well as the message, since a structured value does not have
        // to appear in the message text.
        for (const auto& field : event.fields) {
            EXPECT_THAT(field.value, Not(HasSubstr(secret)));
        }
    }
    // What a test failure prints of a connection.
    EXPECT_THAT(::testing::PrintToString(connection("c1", "active", secret)),
                AllOf(HasSubstr("<redacted>"), Not(HasSubstr(secret))));
}

}  // namespace
}  // namespace corvanta_core
