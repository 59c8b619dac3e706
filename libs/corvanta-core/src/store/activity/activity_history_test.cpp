/*
 * Checks the history repository against in-memory databases through its public calls: rows go in
 * with `upsert`, come back through `list` and `get`, and a recording observer catches deliveries.
 * Each test opens its own database, so no rows carry over. The last test also writes with
 * `upsert_activity_history_row` on a connection held in a transaction, where delivery waits for an
 * explicit `refresh`.
 */
#include "store/activity/activity_history.hpp"

#include "store/activity/activity_child_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using testutil::exec_sql;
using testutil::ids_of;
using testutil::open_memory;
using Rec = testutil::Recorder<ActivityHistoryObserver, ActivityHistory>;

// `at` fills both time fields, so one number sets where a row sorts. The texts in between are
// fixed, so two rows are equal when id, activity, user and time agree.
ActivityHistory row(std::string id, std::string activity, std::string user, double at) {
    return ActivityHistory{std::move(id),
                           std::move(activity),
                           std::move(user),
                           "status",
                           "pending",
                           "ready",
                           "update",
                           at,
                           at};
}

TEST(ActivityHistoryRepository, ListFiltersAndOrdersNewestFirstThenById) {
    auto db = open_memory();
    ActivityHistoryRepository repo(db);
    // h2 goes in before h1 with the same time 10, so insertion order cannot pass for the tie-break
    // by id.
    for (const auto& h :
         {row("h2", "a1", "u2", 10), row("h1", "a1", "u1", 10), row("h0", "a2", "u1", 20),
          row("h3", "a1", "u1", 5), row("h4", "A1", "u1", 30)}) {
        ASSERT_TRUE(repo.upsert(h));
    }
    struct Case {
        const char* name;
        ActivityHistoryFilter filter;
        std::vector<std::string> ids;
    };
    // h4 belongs to "A1", so it shows up unfiltered and under user u1 but not under "a1": ids are
    // case-sensitive.
    const Case cases[] = {
        {"no filter", {}, {"h4", "h0", "h1", "h2", "h3"}},
        {"activity", {"a1", std::nullopt}, {"h1", "h2", "h3"}},
        {"user", {std::nullopt, "u1"}, {"h4", "h0", "h1", "h3"}},
        {"activity and user", {"a1", "u1"}, {"h1", "h3"}},
        {"no match", {"a1", "u9"}, {}},
        {"empty text is a value", {"", std::nullopt}, {}},
    };
    testutil::expect_listed_ids(repo, cases);
}

TEST(ActivityHistoryRepository, AbsentValuesAreNullAndARewriteMovesTheRow) {
    auto db = open_memory();
    ActivityHistoryRepository repo(db);
    const ActivityHistory created{"h1",         "a1",     "u1",   "*",   std::nullopt,
                                  std::nullopt, "create", 100.25, 100.25};
    ASSERT_TRUE(repo.upsert(created));
    ASSERT_TRUE(repo.upsert(row("h2", "a1", "u1", 200)));
    EXPECT_EQ(repo.get("h1").value(), created);
    {
        // The inner block gives the connection back before the repository is used again.
        auto held = db->lock_conn();
        auto nulls = held->query_one<std::int64_t>(
            "SELECT count(*) FROM activity_history WHERE old_value IS NULL AND new_value IS NULL");
        ASSERT_TRUE(nulls);
        EXPECT_EQ(*nulls, 1);
    }
    EXPECT_THAT(ids_of(repo.list({}).value()), ElementsAre("h2", "h1"));

    // Time 300 lifts h1 from behind h2 (200) to the front, and there are still two rows: the id
    // was replaced, not added.
    auto rewritten = row("h1", "a1", "u1", 300);
    ASSERT_TRUE(repo.upsert(rewritten));
    EXPECT_THAT(repo.list({}).value(), ElementsAre(rewritten, row("h2", "a1", "u1", 200)));
}

TEST(ActivityHistoryRepository, RowsWrittenInTheCallersTransactionAreDeliveredByRefresh) {
    auto db = open_memory();
    ActivityHistoryRepository repo(db);
    auto recorder = std::make_shared<Rec>();
    auto sub = repo.observe({"a1", std::nullopt}, recorder);
    ASSERT_TRUE(sub);
    // Observing delivers the current list at once, here an empty one. `taken` also drains it, so
    // later checks count new calls only.
    EXPECT_THAT(recorder->taken(), ElementsAre(IsEmpty()));

    auto done = db->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        for (const auto& h : {row("s1", "a1", "system", 1), row("s2", "a1", "system", 2)}) {
            if (auto one = upsert_activity_history_row(conn, h); !one) {
                return one;
            }
        }
        return {};
    });
    ASSERT_TRUE(done) << done.error().display();
    // The commit by itself tells observers nothing; the writer has to call `refresh`.
    EXPECT_THAT(recorder->taken(), IsEmpty());
    ASSERT_TRUE(repo.refresh());
    auto calls = recorder->taken();
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_THAT(ids_of(calls[0]), ElementsAre("s2", "s1"));

    // The same writer outside a transaction fails like any statement would.
    exec_sql(*db,
             "CREATE TEMP TRIGGER refuse BEFORE INSERT ON activity_history BEGIN SELECT "
             "RAISE(ABORT, 'refused'); END");
    // s3 would match the observed filter "a1", so the silence checked below comes from the failed
    // write and not from filtering.
    auto refused = repo.upsert(row("s3", "a1", "u1", 3));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "sqlite error: refused");
    EXPECT_THAT(recorder->taken(), IsEmpty());
}

}  // namespace
}  // namespace corvanta_core::store
