/*
 * Runs the channel sync operations against an SQLite account database and compares the stored rows
 * with expected states. A shared fixture empties the tables, brings a slot into a chosen state and
 * reads it back. Table-driven tests cover the state and mark combinations of requesting and
 * finishing, and the others follow longer sequences: a request during a pass, observer calls,
 * parallel requests and the repair of older data. The upgrade test works on its own database file
 * because it has to close and reopen it.
 */
#include "store/queue/sync_channel.hpp"
#include "schema/account_database.hpp"

#include "base/temp_dir_testutil.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::UnorderedElementsAre;

// Fixed clock for the tests. Calls pass offsets from it (creation at -100, claim at -50), so a
// stored time shows which call wrote it.
constexpr double kChannelNow = 1'700'000'000;

// Counts notifications and ignores their entries. The counter is a plain int, so it is not meant
// for notifications from several threads at once.
class ChannelCounter : public ActionQueueObserver {
  public:
    void on_change(std::vector<ActionQueueEntry>) override { ++calls; }
    int calls = 0;
};

// The slot columns the operations change.
struct SlotState {
    std::string status;
    std::int64_t retries = 0;
    std::int64_t rerun_requested = 0;
    // Empty stands for SQL NULL, which is what a requeued slot has here.
    std::optional<double> scheduled_for;
    std::optional<std::string> last_error;
    std::string payload;

    // Compares all six fields, so one EXPECT_EQ on a slot also catches a column that changed
    // unexpectedly.
    friend bool operator==(const SlotState&, const SlotState&) = default;
    // Gives readable output when a comparison fails; "~" stands for an empty optional.
    friend std::ostream& operator<<(std::ostream& os, const SlotState& s) {
        return os << s.status << " retries=" << s.retries << " rerun=" << s.rerun_requested
                  << " scheduled=" << (s.scheduled_for ? std::to_string(*s.scheduled_for) : "~")
                  << " error=" << s.last_error.value_or("~") << " payload=" << s.payload;
    }
};

// Fixture for tests that share a database through the base class. Tests must not depend on rows
// left by one another.
class SyncChannelTest : public testutil::SharedDatabaseTest<ActionQueueRepository> {
  protected:
    void SetUp() override {
        // A leftover live row for "chan" would make the next test's first request return false
        // instead of creating a slot.
        reset("DELETE FROM background_action_lease; DELETE FROM action_queue;");
    }

    // Returns nothing both when the row is missing and when the query fails, but a failed query
    // also records a test failure. The connection is held only until the return, so the test can
    // use the repository straight afterwards.
    std::optional<SlotState> slot(const std::string& id) {
        auto held = db->lock_conn();
        auto row =
            held->query_optional<std::string, std::int64_t, std::int64_t, std::optional<double>,
                                 std::optional<std::string>, std::string>(
                "SELECT status, retries, rerun_requested, scheduled_for, last_error, payload FROM "
                "action_queue WHERE id = ?1",
                id);
        EXPECT_TRUE(row.has_value());
        if (!row || !*row) {
            return std::nullopt;
        }
        auto& [status, retries, rerun, scheduled, error, payload] = **row;
        return SlotState{status, retries, rerun, scheduled, error, payload};
    }

    // A slot for `channel` in the given state, reached through the public operations where
    // possible: request, then claim for "processing".
    void make_slot(const std::string& channel, const std::string& state, int mark) {
        // With "none" the mark is ignored too, since there is no row to carry it.
        if (state == "none") {
            return;
        }
        // The early time and the {"old":1} payload differ from what the tests request later, which
        // shows whether a slot was kept or overwritten. A failing ASSERT leaves only this helper;
        // the calling test carries on.
        ASSERT_EQ(repo->request_sync_channel(channel, "conn-1", R"({"old":1})", kChannelNow - 100),
                  true);
        const std::string id = ActionQueueRepository::sync_channel_action_id(channel);
        if (state == "processing") {
            auto claimed = repo->claim(id, kChannelNow - 50);
            // Two layers are checked: the call succeeded, and it returned a claimed entry.
            ASSERT_TRUE(claimed.has_value() && claimed->has_value());
        } else if (state != "queued") {
            // Dead states are written directly, with used-up retries and an error, so that a
            // replacing request has old values to clear.
            auto held = db->lock_conn();
            ASSERT_TRUE(
                held->execute("UPDATE action_queue SET status = ?2, retries = 3, "
                              "last_error = 'boom', error_class = 'transient' WHERE id = ?1",
                              id, state)
                    .has_value());
        }
        // Set by a direct update, so a row that is not processing can carry the mark as well, as
        // the failed case of the request matrix needs.
        if (mark != 0) {
            auto held = db->lock_conn();
            ASSERT_TRUE(
                held->execute("UPDATE action_queue SET rerun_requested = 1 WHERE id = ?1", id)
                    .has_value());
        }
    }
};

// The literal pins the prefix, namespace and hash together. If it changes, slots already stored
// under the old ids would no longer be found by id.
TEST(SyncChannelId, IsTheNameBasedUuidOfTheChannel) {
    EXPECT_EQ(ActionQueueRepository::sync_channel_action_id("abc"),
              "085f1af2-908d-5995-8985-291714fae63b");
    EXPECT_EQ(ActionQueueRepository::sync_channel_action_id("abc"),
              ActionQueueRepository::sync_channel_action_id("abc"));
    EXPECT_NE(ActionQueueRepository::sync_channel_action_id("abc"),
              ActionQueueRepository::sync_channel_action_id("abd"));
}

// Comparing whole strings also pins the key order, the absence of spaces and the escaping of
// quotes.
TEST(SyncChannelPayload, ChangeTypeOnlyWhenGiven) {
    EXPECT_EQ(request_payload("mail", std::nullopt).value(), R"({"capability":"mail"})");
    EXPECT_EQ(request_payload("calendar", "delta").value(),
              R"({"capability":"calendar","changeType":"delta"})");
    EXPECT_EQ(request_payload("say \"hi\"", std::nullopt).value(),
              R"({"capability":"say \"hi\""})");
}

// Takes one request through the possible starting states and checks its return value, the
// resulting row and the row count.
TEST_F(SyncChannelTest, RequestMatrix) {
    struct Case {
        const char* name;
        const char* state;  // none, queued, processing, failed, completed
        int mark;
        bool result;
        SlotState after;
    };
    // Kept slots show time -100 and the old payload; new ones show kChannelNow and "{}". For
    // example, the failed case starts with retries 3, error "boom" and mark 1, and must end queued
    // with retries 0, no error and mark 0.
    const Case cases[] = {
        {"no slot creates one", "none", 0, true, {"queued", 0, 0, kChannelNow, {}, "{}"}},
        {"queued absorbs",
         "queued",
         0,
         false,
         {"queued", 0, 0, kChannelNow - 100, {}, R"({"old":1})"}},
        {"processing gains the mark",
         "processing",
         0,
         true,
         {"processing", 0, 1, kChannelNow - 100, {}, R"({"old":1})"}},
        {"processing already marked",
         "processing",
         1,
         false,
         {"processing", 0, 1, kChannelNow - 100, {}, R"({"old":1})"}},
        {"failed is replaced", "failed", 1, true, {"queued", 0, 0, kChannelNow, {}, "{}"}},
        {"completed is replaced", "completed", 0, true, {"queued", 0, 0, kChannelNow, {}, "{}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per case, so the loop clears the table itself.
        exec("DELETE FROM action_queue");
        make_slot("chan", c.state, c.mark);
        auto requested = repo->request_sync_channel("chan", std::nullopt, "{}", kChannelNow);
        ASSERT_TRUE(requested.has_value()) << requested.error().display();
        EXPECT_EQ(*requested, c.result);
        EXPECT_EQ(slot(ActionQueueRepository::sync_channel_action_id("chan")), c.after);
        // A count of 1 shows that a dead row was overwritten and not joined by a second one. The
        // connection is released at the end of the iteration, before the next case needs it.
        auto held = db->lock_conn();
        EXPECT_EQ(held->query_one<std::int64_t>("SELECT COUNT(*) FROM action_queue").value(), 1);
    }
}

TEST_F(SyncChannelTest, CreatedSlotHasTheSlotColumns) {
    ASSERT_EQ(repo->request_sync_channel("chan", "conn-9", R"({"capability":"mail"})", kChannelNow),
              true);
    auto got = repo->get(ActionQueueRepository::sync_channel_action_id("chan"));
    ASSERT_TRUE(got.has_value()) << got.error().display();
    // Fields not set here keep the entry's own defaults, which is why max_retries and queue are
    // also checked by value below.
    ActionQueueEntry want;
    want.id = ActionQueueRepository::sync_channel_action_id("chan");
    want.action_type = "sync_channel";
    want.entity_type = "channel";
    want.channel_id = "chan";
    want.connection_id = "conn-9";
    want.payload = R"({"capability":"mail"})";
    want.scheduled_for = kChannelNow;
    want.created_at = kChannelNow;
    want.updated_at = kChannelNow;
    EXPECT_EQ(*got, want);
    EXPECT_EQ(got->max_retries, 3);
    EXPECT_EQ(got->queue, "provider");

    // A second request is absorbed and changes nothing, its connection and payload included.
    ASSERT_EQ(repo->request_sync_channel("chan", "conn-other", R"({"x":2})", kChannelNow + 5),
              false);
    EXPECT_EQ(repo->get(want.id).value(), want);
}

// Combines the caller's wish for another pass with the mark left by a request.
TEST_F(SyncChannelTest, FinishMatrix) {
    struct Case {
        bool run_again;
        int mark;
        bool result;
        // Empty means that the row must be gone.
        std::optional<SlotState> after;
    };
    // Mark 1 turns to 0 when run_again is false but stays 1 when it is true. The requeued rows
    // also lose their schedule, from kChannelNow - 100 to NULL.
    const Case cases[] = {
        {false, 0, false, std::nullopt},
        {false, 1, true, SlotState{"queued", 0, 0, std::nullopt, {}, R"({"old":1})"}},
        {true, 1, true, SlotState{"queued", 0, 1, std::nullopt, {}, R"({"old":1})"}},
        {true, 0, true, SlotState{"queued", 0, 0, std::nullopt, {}, R"({"old":1})"}},
    };
    const std::string id = ActionQueueRepository::sync_channel_action_id("chan");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "run_again=" << c.run_again << " mark=" << c.mark);
        exec("DELETE FROM action_queue");
        make_slot("chan", "processing", c.mark);
        // A pass that failed once before carries retries and an error; success clears them.
        exec("UPDATE action_queue SET retries = 2, last_error = 'x', error_class = 'transient'");
        auto finished = repo->finish_sync_channel(id, kChannelNow, c.run_again);
        ASSERT_TRUE(finished.has_value()) << finished.error().display();
        EXPECT_EQ(*finished, c.result);
        EXPECT_EQ(slot(id), c.after);
        // A deleted slot has no entry to read, so the remaining columns are checked for requeued
        // ones only.
        if (c.after) {
            auto entry = repo->get(id).value();
            EXPECT_EQ(entry.updated_at, kChannelNow);
            EXPECT_EQ(entry.error_class, std::nullopt);
        }
    }
}

// Finishing needs a row with this id, the sync action type and the processing status. The test
// breaks these conditions in turn.
TEST_F(SyncChannelTest, FinishOfASlotThatIsNotProcessingFailsAndChangesNothing) {
    const std::string id = ActionQueueRepository::sync_channel_action_id("chan");
    auto missing = repo->finish_sync_channel(id, kChannelNow, false);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "sqlite error: Query returned no rows");

    make_slot("chan", "queued", 0);
    // The snapshot is compared after a finish with run_again true, which shows that asking for
    // another pass cannot touch a slot nobody has claimed.
    const auto before = slot(id);
    EXPECT_FALSE(repo->finish_sync_channel(id, kChannelNow, true).has_value());
    EXPECT_EQ(slot(id), before);

    // Another action type under a processing status is not a slot.
    exec(
        "INSERT INTO action_queue (id, action_type, entity_type, status) VALUES "
        "('other', 'archive', 'message', 'processing')");
    EXPECT_FALSE(repo->finish_sync_channel("other", kChannelNow, false).has_value());
    EXPECT_EQ(slot("other")->status, "processing");
}

// Follows the mark through a full cycle: the request sets it, the first finish requeues the slot
// and clears it, and the second finish finds 0 and deletes the row.
TEST_F(SyncChannelTest, ARequestDuringThePassEarnsOneMorePass) {
    const std::string id = ActionQueueRepository::sync_channel_action_id("chan");
    make_slot("chan", "processing", 0);
    ASSERT_EQ(repo->request_sync_channel("chan", std::nullopt, "{}", kChannelNow), true);
    ASSERT_EQ(repo->finish_sync_channel(id, kChannelNow + 1, false), true);
    // The requeued slot must be claimed again, because finishing accepts only a processing row.
    ASSERT_TRUE(repo->claim(id, kChannelNow + 2).value().has_value());
    EXPECT_EQ(repo->finish_sync_channel(id, kChannelNow + 3, false), false);
    EXPECT_EQ(slot(id), std::nullopt);
}

// Mixes live and dead slots with rows that the query has to filter out.
TEST_F(SyncChannelTest, PendingIdsListEachLiveChannelOnce) {
    make_slot("queued-chan", "queued", 0);
    make_slot("busy-chan", "processing", 0);
    make_slot("failed-chan", "failed", 0);
    make_slot("done-chan", "completed", 0);
    // Rows that the partial unique index does not cover: other action types and no channel.
    exec(
        "INSERT INTO action_queue (id, action_type, entity_type, channel_id, status) VALUES "
        "('n1', 'sync_channel', 'channel', NULL, 'queued'),"
        "('n2', 'sync_channel', 'channel', NULL, 'processing'),"
        "('m1', 'archive', 'message', 'mail-chan', 'queued')");
    auto ids = repo->pending_sync_channel_ids();
    ASSERT_TRUE(ids.has_value()) << ids.error().display();
    // The query has no ORDER BY, so the comparison ignores order.
    EXPECT_THAT(*ids, UnorderedElementsAre("queued-chan", "busy-chan"));
}

// Checks that the database itself refuses a second live slot, even when the write bypasses
// request_sync_channel.
TEST_F(SyncChannelTest, ASecondLiveSlotUnderAnotherIdIsRejected) {
    make_slot("chan", "queued", 0);
    ActionQueueEntry intruder;
    // Differs from the derived id, so the write cannot simply overwrite the existing slot and runs
    // into the unique index. The status is left at the entry's default, which has to count as live
    // for that to happen.
    intruder.id = "intruder";
    intruder.action_type = "sync_channel";
    intruder.entity_type = "channel";
    intruder.channel_id = "chan";
    auto written = repo->upsert(intruder);
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().sqlite.is_constraint()) << written.error().display();
}

// Observers should hear about a created slot but not about an absorbed request.
TEST_F(SyncChannelTest, OnlyChangingRequestsNotify) {
    auto observer = std::make_shared<ChannelCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    // Subscribing already delivers one call, so later counts start from 1.
    ASSERT_EQ(observer->calls, 1);
    ASSERT_EQ(repo->request_sync_channel("chan", std::nullopt, "{}", kChannelNow), true);
    EXPECT_EQ(observer->calls, 2);
    ASSERT_EQ(repo->request_sync_channel("chan", std::nullopt, "{}", kChannelNow), false);
    EXPECT_EQ(observer->calls, 2);
    const std::string id = ActionQueueRepository::sync_channel_action_id("chan");
    ASSERT_TRUE(repo->claim(id, kChannelNow).value().has_value());
    // Sampled after the claim, so the check on finishing holds whether or not claiming notifies
    // observers.
    const int after_claim = observer->calls;
    ASSERT_EQ(repo->finish_sync_channel(id, kChannelNow, false), false);
    EXPECT_EQ(observer->calls, after_claim);  // the caller notifies after a finish
}

// Eight threads request the same channel. One must create the slot, and the other seven must find
// it queued and get false, not an error.
TEST_F(SyncChannelTest, ConcurrentRequestsMakeOneSlot) {
    constexpr int kThreads = 8;
    // The threads only count; the expectations run on the main thread after the joins.
    std::atomic<int> created{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            auto r = repo->request_sync_channel("chan", std::nullopt, "{}", kChannelNow);
            if (!r) {
                ++failed;
            } else if (*r) {
                ++created;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(created.load(), 1);
    // The list uses DISTINCT, so it confirms which channel is pending, while the counter above
    // proves the single creation.
    EXPECT_THAT(repo->pending_sync_channel_ids().value(), UnorderedElementsAre("chan"));
}

// A store written before one live slot per channel was enforced: the open repairs it before the
// unique index is built, and requests then follow the current rules.
TEST(SyncChannelUpgrade, OpenRepairsLegacySlotsBeforeTheUniqueIndex) {
    const corvanta_base::testutil::TempDir dir;
    const std::string path = dir.file("account.db");
    {
        // The first open builds a current schema that is then turned back into an older state. The
        // block closes this handle before the file is opened again.
        auto db = corvanta_core::schema::open_account_database(path);
        ASSERT_TRUE(db.has_value()) << db.error().display();
        auto held = (*db)->lock_conn();
        // Dropping the index lets duplicate live rows in, and deleting the two migration keys
        // makes the next open run those repairs again. The rows cover a running and a waiting slot
        // for c1, two waiting slots for c2 and a failed one for c3.
        ASSERT_TRUE(
            held->exec("DROP INDEX idx_action_queue_active_sync_channel;"
                       "DELETE FROM _data_migration WHERE key IN "
                       "('delete_legacy_failed_sync_channel_rows_v1', "
                       "'coalesce_active_sync_channel_rows_v1');"
                       "INSERT INTO action_queue (id, action_type, entity_type, channel_id, "
                       "status, rerun_requested) VALUES "
                       "('p1', 'sync_channel', 'channel', 'c1', 'processing', 1),"
                       "('q1', 'sync_channel', 'channel', 'c1', 'queued', 0),"
                       "('q2', 'sync_channel', 'channel', 'c2', 'queued', 0),"
                       "('q3', 'sync_channel', 'channel', 'c2', 'queued', 0),"
                       "('f1', 'sync_channel', 'channel', 'c3', 'failed', 0);")
                .has_value());
    }
    auto reopened = corvanta_core::schema::open_account_database(path);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().display();
    ActionQueueRepository repo(*reopened);
    {
        auto held = (*reopened)->lock_conn();
        // There is no status filter, so a failed row that survived would show up here.
        auto live = held->query_all<std::string, std::string>(
            "SELECT channel_id, status FROM action_queue WHERE action_type = 'sync_channel' "
            "ORDER BY channel_id");
        ASSERT_TRUE(live.has_value());
        using Row = std::tuple<std::string, std::string>;
        // c1 and c2 are each reduced from two rows to one queued row, and the failed row of c3 is
        // gone.
        EXPECT_THAT(*live, ::testing::ElementsAre(Row{"c1", "queued"}, Row{"c2", "queued"}));
        // The index could only be rebuilt once the duplicates were removed, so finding it confirms
        // the order of the repair.
        EXPECT_EQ(held->query_one<std::int64_t>("SELECT COUNT(*) FROM sqlite_schema WHERE name = "
                                                "'idx_action_queue_active_sync_channel'")
                      .value(),
                  1);
    }
    // c1 still has its queued slot, so the request is absorbed; c3 has no row left and gets a new
    // one. The block above has released the connection by now.
    EXPECT_EQ(repo.request_sync_channel("c1", std::nullopt, "{}", kChannelNow), false);
    EXPECT_EQ(repo.request_sync_channel("c3", std::nullopt, "{}", kChannelNow), true);
    EXPECT_THAT(repo.pending_sync_channel_ids().value(), UnorderedElementsAre("c1", "c2", "c3"));
    reopened->reset();
}

}  // namespace
}  // namespace corvanta_core::store
