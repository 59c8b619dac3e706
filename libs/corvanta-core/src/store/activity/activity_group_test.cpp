/*
 * Checks the group repository against a real database: whole-row replacement, filtering and order,
 * notification counts, and independence from the activity table. The fixture supplies the
 * repository and empties both tables before each test, so the tests don't depend on the order they
 * run in. Expected results are compared as whole records or as ordered id lists, so a lost column
 * or a wrong sort shows up directly.
 */
#include "store/activity/activity_group.hpp"

#include "store/activity/activity.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The timestamps have fractions so that a column cut to whole numbers would fail the equality
// checks.
ActivityGroup group(std::string id, std::int64_t sort_order, std::string status = "pending") {
    ActivityGroup g;
    g.id = std::move(id);
    // Reads g.id because the parameter has already been moved from.
    g.name = "name of " + g.id;
    g.sort_order = sort_order;
    g.status = std::move(status);
    g.created_at = 100.5;
    g.updated_at = 200.25;
    return g;
}

using CountingObserver = testutil::CountingObserver<ActivityGroupObserver, ActivityGroup>;

using testutil::ids_of;

class ActivityGroupTest : public testutil::SharedDatabaseTest<ActivityGroupRepository> {
  protected:
    void SetUp() override {
        // The trigger is part of the schema and outlives the rows, so it is dropped by name; IF
        // EXISTS covers the tests that never create it.
        reset(
            "DROP TRIGGER IF EXISTS refuse_boom; DELETE FROM activity_group; "
            "DELETE FROM activity;");
    }
};

TEST_F(ActivityGroupTest, WriteReplacesTheWholeRowAndReadsBack) {
    ActivityGroup g = group("g1", 3);
    g.is_auto_grouped = true;
    g.grouping_key = "sender:ann";
    put(g);
    EXPECT_EQ(repo->get("g1").value(), g);

    // created_at is whatever the latest write carries, 0 included; absent values clear.
    ActivityGroup again = group("g1", 1);
    again.created_at = 0;
    put(again);
    EXPECT_EQ(repo->get("g1").value(), again);

    // Raw SQL is needed here because a bool field can't carry 7. A nonzero integer must read back
    // as true.
    exec("UPDATE activity_group SET is_auto_grouped = 7 WHERE id = 'g1'");
    EXPECT_TRUE(repo->get("g1")->is_auto_grouped);

    auto missing = repo->get("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: activity_group nope");
}

TEST_F(ActivityGroupTest, ListFilters) {
    ActivityGroup auto_grouped = group("auto", 2);
    auto_grouped.is_auto_grouped = true;
    // b-same goes in before a-same with an equal sort_order of 5, so only the id tie-break can
    // list a-same first.
    ASSERT_TRUE(repo->upsert_many({group("b-same", 5), group("a-same", 5), auto_grouped,
                                   group("gone", 1, "deleted"), group("done", 9, "completed")}));
    struct Case {
        const char* name;
        ActivityGroupFilter filter;
        std::vector<std::string> ids;
    };
    // Conditions combine with AND: status "deleted" with exclude_deleted contradicts itself and
    // gives an empty list, not an error. The last case finds "auto" because group() defaults its
    // status to "pending".
    const Case cases[] = {
        {"everything, soft-deleted included, ties by id",
         {},
         {"gone", "auto", "a-same", "b-same", "done"}},
        {"exclude_deleted", {.exclude_deleted = true}, {"auto", "a-same", "b-same", "done"}},
        {"exclude_deleted false is no filter",
         {.exclude_deleted = false},
         {"gone", "auto", "a-same", "b-same", "done"}},
        {"auto_grouped_only", {.auto_grouped_only = true}, {"auto"}},
        {"auto_grouped_only false is no filter",
         {.auto_grouped_only = false},
         {"gone", "auto", "a-same", "b-same", "done"}},
        {"status", {.status = "completed"}, {"done"}},
        {"deleted status with exclude_deleted", {.status = "deleted", .exclude_deleted = true}, {}},
        {"status and auto", {.status = "pending", .auto_grouped_only = true}, {"auto"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listed = repo->list(c.filter);
        // Stops the test on an error, since the list read on the next line would not exist.
        ASSERT_TRUE(listed.has_value()) << listed.error().display();
        EXPECT_THAT(ids_of(*listed), ElementsAreArray(c.ids));
    }
}

TEST_F(ActivityGroupTest, BatchesAndNotifications) {
    auto observer = std::make_shared<CountingObserver>();
    auto sub = repo->observe({.exclude_deleted = true}, observer);
    ASSERT_TRUE(sub.has_value());
    // Subscribing delivers a first snapshot before observe returns. The counts below are
    // cumulative and start from this 1.
    ASSERT_EQ(observer->calls, 1);

    ASSERT_TRUE(repo->upsert_many({}));
    EXPECT_EQ(observer->calls, 1);

    // Two records cause one call, and the snapshot is sorted: b with 1 comes before a with 2.
    ASSERT_TRUE(repo->upsert_many({group("a", 2), group("b", 1)}));
    EXPECT_EQ(observer->calls, 2);
    EXPECT_THAT(ids_of(observer->last), ElementsAre("b", "a"));

    // A failing record in the middle stores none of the batch and notifies nobody.
    exec(
        "CREATE TRIGGER refuse_boom BEFORE INSERT ON activity_group WHEN NEW.name = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ActivityGroup bad = group("bad", 0);
    bad.name = "boom";
    // The first record is valid and would change a's sort_order from 2 to 0 before "boom" fails.
    // Finding 2 afterwards proves that the earlier write was rolled back, and c's absence that
    // nothing later was stored.
    auto failed = repo->upsert_many({group("a", 0), bad, group("c", 0)});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_EQ(observer->calls, 2);
    EXPECT_THAT(ids_of(repo->list({}).value()), ElementsAre("b", "a"));
    EXPECT_EQ(repo->get("a")->sort_order, 2);

    // The row stays in the table but leaves the observer's filter, so the observer is called with
    // a snapshot that no longer has b.
    put(group("b", 1, "deleted"));
    EXPECT_EQ(observer->calls, 3);
    EXPECT_THAT(ids_of(observer->last), ElementsAre("a"));

    ASSERT_TRUE(repo->remove("missing"));
    EXPECT_EQ(observer->calls, 3);
    // The deleted b is still stored at this point; the snapshot is empty only because the
    // subscription excludes it.
    ASSERT_TRUE(repo->remove("a"));
    EXPECT_EQ(observer->calls, 4);
    EXPECT_TRUE(observer->last.empty());
}

TEST_F(ActivityGroupTest, DeletingAGroupLeavesItsActivities) {
    put(group("g", 0));
    ActivityRepository activities(db);
    Activity member;
    member.id = "act";
    member.group_id = "g";
    member.group_sort_order = 4;
    ASSERT_TRUE(activities.upsert(member));

    // Tries the soft delete and then the real one. Comparing the whole activity afterwards shows
    // that group_id "g" and group_sort_order 4 survive both.
    put(group("g", 0, "deleted"));
    ASSERT_TRUE(repo->remove("g"));
    auto listed = activities.list({.group_id = "g"});
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    EXPECT_THAT(*listed, ElementsAre(member));
}

}  // namespace
}  // namespace corvanta_core::store
