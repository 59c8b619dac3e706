/*
 * Tests the checklist repository: filters and order, batch writes, the swap of a whole checklist,
 * and reads that run during swaps. The fixture gives each of its tests a new in-memory database
 * with a repository on top, and recorders count how often observers are called. The concurrency
 * test opens an account database in a temporary directory instead, because it needs a pool of read
 * connections. Failing writes are provoked with items titled "boom".
 */
#include "store/activity/activity_item.hpp"
#include "schema/account_database.hpp"

#include "base/temp_dir_testutil.hpp"
#include "store/activity/activity_child_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using testutil::exec_sql;
using testutil::fail_inserts_where;
using testutil::ids_of;
using testutil::open_memory;
using ItemRecorder = testutil::Recorder<ActivityItemObserver, ActivityItem>;

// The times are fixed at 1.5 and 2.5, so items built from equal arguments compare equal and whole
// lists can be checked at once.
ActivityItem item(std::string id, std::string activity, std::int64_t position, bool done = false,
                  std::string title = "step") {
    return ActivityItem{
        std::move(id), std::move(activity), std::move(title), done, position, 1.5, 2.5};
}

class ActivityItemTest : public ::testing::Test {
  protected:
    // The ids of each checklist, "a1:[...] a2:[...]".
    std::string checklists() {
        std::string out;
        for (const char* a : {"a1", "a2"}) {
            // An id is followed by a comma and a checklist after the first by a space before it:
            // "a1:o1,o2, a2:b1,b2,". An empty a1 gives "a1: a2:b1,b2,".
            out += std::string(out.empty() ? "" : " ") + a + ":";
            for (const auto& id : ids_of(repo.list({a, std::nullopt}).value())) {
                out += id + ",";
            }
        }
        return out;
    }

    // Must stay above `repo`: members are initialized in declaration order, and `repo` is built
    // from `db`.
    std::shared_ptr<db::Database> db = open_memory();
    ActivityItemRepository repo{db};
};

TEST_F(ActivityItemTest, ListFiltersAndOrdersByPositionThenId) {
    // i2 is written before i1 at the same position 1, so only the id tie-break puts i1 first. i0
    // shows that a negative position is kept and sorts to the front.
    ASSERT_TRUE(
        repo.upsert_many({item("i3", "a1", 2, true), item("i2", "a1", 1), item("i1", "a1", 1, true),
                          item("i0", "a1", -5), item("j1", "a2", 0, true)}));
    // Another writer's non-zero flag other than 1 reads as completed.
    exec_sql(*db,
             "INSERT INTO activity_item (id, activity_id, is_completed, position) VALUES "
             "('k1', 'a3', 7, 0)");
    EXPECT_TRUE(repo.get("k1").value().is_completed);

    struct Case {
        const char* name;
        ActivityItemFilter filter;
        std::vector<std::string> ids;
    };
    // Without a filter the positions run -5, 0, 0, 1, 1, 2, and ties go by id across activities:
    // j1 before k1, i1 before i2. k1 holds the flag 7, so it is listed there but not under
    // completed_only, whose clause asks for exactly 1.
    const Case cases[] = {
        {"no filter", {}, {"i0", "j1", "k1", "i1", "i2", "i3"}},
        {"activity", {"a1", std::nullopt}, {"i0", "i1", "i2", "i3"}},
        {"completed_only false lists all", {"a1", false}, {"i0", "i1", "i2", "i3"}},
        {"completed_only true", {"a1", true}, {"i1", "i3"}},
        {"completed everywhere", {std::nullopt, true}, {"j1", "i1", "i3"}},
        {"unknown activity", {"a9", std::nullopt}, {}},
    };
    testutil::expect_listed_ids(repo, cases);
}

// The observer watches a1 only, and the initial delivery is drained first, so each later `taken`
// shows what one step caused.
TEST_F(ActivityItemTest, UpsertManyIsOneTransactionAndOneDelivery) {
    auto recorder = std::make_shared<ItemRecorder>();
    auto sub = repo.observe({"a1", std::nullopt}, recorder);
    ASSERT_TRUE(sub);
    (void)recorder->taken();

    ASSERT_TRUE(repo.upsert_many({}));
    EXPECT_THAT(recorder->taken(), IsEmpty());

    // Later items win over earlier ones with the same id.
    ASSERT_TRUE(repo.upsert_many(
        {item("i1", "a1", 0), item("i2", "a1", 1), item("i1", "a1", 2, true, "last")}));
    // Three items with i1 twice leave two rows: the second i1 replaces the first and moves from
    // position 0 to 2, behind i2. The observer sees only this end state, in a single call.
    auto calls = recorder->taken();
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_THAT(calls[0], ElementsAre(item("i2", "a1", 1), item("i1", "a1", 2, true, "last")));

    // A failing insert in the middle leaves none of the batch written.
    fail_inserts_where(*db, "activity_item", "title", "boom");
    // i1 comes before the failing i3, so its move to position 9 has already run when the batch
    // breaks off. The list below still has it at position 2, which shows the rollback.
    auto failed = repo.upsert_many(
        {item("i1", "a1", 9), item("i3", "a1", 3, false, "boom"), item("i4", "a1", 4)});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_THAT(repo.list({}).value(),
                ElementsAre(item("i2", "a1", 1), item("i1", "a1", 2, true, "last")));
    EXPECT_THAT(recorder->taken(), IsEmpty());
    // The write connection is usable again afterwards.
    ASSERT_TRUE(repo.upsert(item("i4", "a1", 4)));
    // The successful write also proves that the observer is still subscribed after the failed
    // batch.
    EXPECT_THAT(recorder->taken(), SizeIs(1));
}

TEST_F(ActivityItemTest, ReplaceForActivity) {
    struct Case {
        const char* name;
        std::string activity;
        std::vector<ActivityItem> items;
        const char* error;  // display text, or nullptr
        const char* after;
    };
    // `after` covers both checklists, so a swap that touches a2 by mistake shows up. In the
    // takeover case o1 and o2 are deleted, then b1 is replaced by id and leaves a2, giving
    // "a1:b1,n1, a2:b2,".
    const Case cases[] = {
        {"new checklist replaces the old one",
         "a1",
         {item("n2", "a1", 0, true), item("n1", "a1", 1)},
         nullptr,
         "a1:n2,n1, a2:b1,b2,"},
        {"empty list empties the checklist", "a1", {}, nullptr, "a1: a2:b1,b2,"},
        {"an item of another activity is refused before any write",
         "a1",
         {item("n1", "a1", 0), item("n2", "a2", 1)},
         "invalid data: replacement checklist contains an item for another activity",
         "a1:o1,o2, a2:b1,b2,"},
        {"activity ids compare byte for byte",
         "a1",
         {item("n1", "A1", 0)},
         "invalid data: replacement checklist contains an item for another activity",
         "a1:o1,o2, a2:b1,b2,"},
        {"an id of another checklist is taken over",
         "a1",
         {item("b1", "a1", 0), item("n1", "a1", 1)},
         nullptr,
         "a1:b1,n1, a2:b2,"},
        {"a failing insert keeps the old checklist",
         "a1",
         {item("n1", "a1", 0), item("n2", "a1", 1, false, "boom")},
         "sqlite error: insert refused",
         "a1:o1,o2, a2:b1,b2,"},
    };
    // Set up once for the whole loop: clearing the table below removes rows, not the trigger, and
    // the seed items carry the title "step".
    fail_inserts_where(*db, "activity_item", "title", "boom");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from o1,o2 in a1 and b1,b2 in a2, whatever the case before it
        // left.
        exec_sql(*db, "DELETE FROM activity_item");
        ASSERT_TRUE(repo.upsert_many({item("o1", "a1", 0, true), item("o2", "a1", 1),
                                      item("b1", "a2", 0), item("b2", "a2", 1)}));
        // Created after the seeding, so the seed batch is not counted. The empty filter means that
        // changes to either checklist would be delivered.
        auto recorder = std::make_shared<ItemRecorder>();
        auto sub = repo.observe({}, recorder);
        ASSERT_TRUE(sub);
        (void)recorder->taken();

        auto replaced = repo.replace_for_activity(c.activity, c.items);
        if (c.error) {
            ASSERT_FALSE(replaced);
            EXPECT_EQ(replaced.error().display(), c.error);
            EXPECT_THAT(recorder->taken(), IsEmpty());
        } else {
            ASSERT_TRUE(replaced) << replaced.error().display();
            // The delete and the inserts together cause one call; observers never get the emptied
            // checklist in between.
            EXPECT_THAT(recorder->taken(), SizeIs(1));
        }
        EXPECT_EQ(checklists(), c.after);
    }
    // The new items are written as given, nothing carried over from the old rows.
    ASSERT_TRUE(repo.replace_for_activity("a1", {item("o1", "a1", 5, false, "fresh")}));
    // The failed last case left the seeded o1, completed at position 0 with the title "step".
    // Flag, position and title must now be the new ones.
    EXPECT_EQ(repo.get("o1").value(), item("o1", "a1", 5, false, "fresh"));
}

// One thread lists a1 while the main thread keeps swapping its checklist, so a read that caught a
// swap half done would match neither list.
TEST(ActivityItemConcurrency, ReadersSeeTheOldOrTheNewChecklistNeverAMix) {
    corvanta_base::testutil::TempDir dir;
    auto opened = corvanta_core::schema::open_account_database(dir.file("account.db"));
    ASSERT_TRUE(opened) << opened.error().display();
    auto db = *opened;
    // Without read connections the test would not exercise reads running beside the writer.
    ASSERT_GT(db->read_pool_size(), 0U);
    ActivityItemRepository repo(db);

    std::vector<ActivityItem> first;
    std::vector<ActivityItem> second;
    // The two lists use the same positions 0 to 19 but share no id, so leftovers of one in the
    // other cannot go unnoticed.
    for (int i = 0; i < 20; ++i) {
        first.push_back(item("f" + std::to_string(100 + i), "a1", i));
        second.push_back(item("s" + std::to_string(100 + i), "a1", i));
    }
    ASSERT_TRUE(repo.replace_for_activity("a1", first));

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            auto listed = repo.list({"a1", std::nullopt});
            // A failed read counts as mixed too, so errors during a swap also fail the test.
            if (!listed || (*listed != first && *listed != second)) {
                mixed.fetch_add(1);
            }
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 50; ++round) {
        // `first` is already stored, so round 0 writes `second` and each round changes the
        // content.
        ASSERT_TRUE(repo.replace_for_activity("a1", round % 2 == 0 ? second : first));
    }
    // The swaps may finish before the reader has got going. Waiting for ten reads keeps the test
    // from passing with nothing checked.
    while (reads.load() < 10) {
        std::this_thread::yield();
    }
    // Must come before `join`, as the reader loops until it sees the flag.
    stop.store(true);
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace corvanta_core::store
