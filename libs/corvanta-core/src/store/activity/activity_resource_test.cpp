/*
 * Tests how resource pointers are filtered, ordered and replaced, each test on its own in-memory
 * database. Rows are written with `upsert` and read back through `list` or `get`; one check
 * queries the table directly to tell NULL from empty text. The filter cases run in both
 * directions, from an activity to its resources and from resource ids back to the rows that name
 * them.
 */
#include "store/activity/activity_resource.hpp"

#include "store/activity/activity_child_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using testutil::ids_of;
using testutil::open_memory;

// `at` sets both times and so the place in the list. The url and metadata stay empty, and a
// `target` of nullopt gives a row that names no resource.
ActivityResource resource(std::string id, std::string activity, std::string type,
                          std::optional<std::string> target, double at) {
    return ActivityResource{std::move(id),
                            std::move(activity),
                            std::move(type),
                            std::move(target),
                            "title",
                            std::nullopt,
                            std::nullopt,
                            at,
                            at};
}

TEST(ActivityResourceRepository, ListFiltersForwardAndReverse) {
    auto db = open_memory();
    ActivityResourceRepository repo(db);
    const std::string odd = "m\"4,\xF0\x9F\x93\xA7";  // a quote, a comma and a non-BMP letter
    // r1 is written before r0 with the same target and time. Both must be kept, and r0 must be
    // listed first because of its id.
    for (const auto& r : {
             resource("r1", "a1", "message", "m1", 10),
             resource("r0", "a1", "message", "m1", 10),  // a second pointer at m1, same time
             resource("r2", "a1", "thread", "t1", 5),
             resource("r3", "a2", "message", "m2", 20),
             resource("r4", "a2", "link", std::nullopt, 1),
             resource("r5", "a3", "message", "M1", 30),
             resource("r6", "a3", "message", odd, 40),
         }) {
        ASSERT_TRUE(repo.upsert(r));
    }
    using Ids = std::vector<std::string>;
    struct Case {
        const char* name;
        ActivityResourceFilter filter;
        Ids ids;
    };
    // Trailing filter fields left out of a case are unset. For the ids m2, t1, m1 the times
    // decide, not the order of the list: r2 (5), r0 and r1 (10), r3 (20). "M1" in r5 is not
    // matched by "m1". r4 has no resource, so neither "" nor the text "null" finds it.
    const Case cases[] = {
        {"no filter", {}, {"r4", "r2", "r0", "r1", "r3", "r5", "r6"}},
        {"one activity", {"a1"}, {"r2", "r0", "r1"}},
        {"activity and type", {"a1", "message"}, {"r0", "r1"}},
        {"reverse lookup by type and id", {std::nullopt, "thread", "t1"}, {"r2"}},
        {"ids compare byte for byte", {std::nullopt, std::nullopt, "m1"}, {"r0", "r1"}},
        {"empty id list does not restrict",
         {"a2", std::nullopt, std::nullopt, Ids{}},
         {"r4", "r3"}},
        {"any of three ids, oldest first",
         {std::nullopt, std::nullopt, std::nullopt, Ids{"m2", "t1", "m1"}},
         {"r2", "r0", "r1", "r3"}},
        {"single id and list together intersect",
         {std::nullopt, std::nullopt, "m1", Ids{"m1", "m2"}},
         {"r0", "r1"}},
        {"single id outside the list matches nothing",
         {std::nullopt, std::nullopt, "m1", Ids{"m2"}},
         {}},
        {"list with the type", {std::nullopt, "message", std::nullopt, Ids{"t1", "m2"}}, {"r3"}},
        {"ids that need JSON escaping",
         {std::nullopt, std::nullopt, std::nullopt, Ids{odd}},
         {"r6"}},
        {"a NULL resource never matches",
         {std::nullopt, "link", std::nullopt, Ids{"", "null"}},
         {}},
    };
    testutil::expect_listed_ids(repo, cases);
}

TEST(ActivityResourceRepository, ALongIdListIsOneParameter) {
    auto db = open_memory();
    ActivityResourceRepository repo(db);
    ASSERT_TRUE(repo.upsert(resource("r1", "a1", "message", "m39999", 1)));
    ASSERT_TRUE(repo.upsert(resource("r2", "a1", "message", "x", 2)));
    std::vector<std::string> ids;
    // 40000 is more than SQLite accepts as separate bound parameters by default, so a query with
    // one placeholder per id would fail here.
    for (int i = 0; i < 40000; ++i) {
        ids.push_back("m" + std::to_string(i));
    }
    auto listed = repo.list({std::nullopt, std::nullopt, std::nullopt, ids});
    ASSERT_TRUE(listed) << listed.error().display();
    // r1 points at m39999, the last id generated, so a list cut short on its way to the query
    // would miss it. r2 points at "x" and must stay out.
    EXPECT_THAT(ids_of(*listed), ElementsAre("r1"));

    // Text that cannot be JSON is refused instead of being matched loosely.
    auto invalid =
        repo.list({std::nullopt, std::nullopt, std::nullopt, std::vector<std::string>{"m\xFF"}});
    // The byte 0xFF does not occur in valid UTF-8, so the id has no JSON form and the error comes
    // from building the parameter.
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, DatabaseError::Kind::Serialization);
}

TEST(ActivityResourceRepository, UpsertClearsAbsentOptionalColumns) {
    auto db = open_memory();
    ActivityResourceRepository repo(db);
    // Starts with url and metadata set and no resource_id, the reverse of the row that replaces
    // it.
    ActivityResource full{"r1",
                          "a1",
                          "link",
                          std::nullopt,
                          "Design draft",
                          "https://example.test/d",
                          R"({"kind":"doc"})",
                          1,
                          2};
    ASSERT_TRUE(repo.upsert(full));
    EXPECT_EQ(repo.get("r1").value(), full);

    // Has the same id, so it replaces `full`. An update that skipped absent values would keep the
    // old url and metadata. The empty title is a value and is stored as such.
    ActivityResource bare{"r1", "a1", "message", "m1", "", std::nullopt, std::nullopt, 1, 3};
    ASSERT_TRUE(repo.upsert(bare));
    EXPECT_EQ(repo.get("r1").value(), bare);
    auto held = db->lock_conn();
    // `get` has already returned empty optionals; the count of 1 confirms that the columns
    // themselves hold NULL.
    auto nulls = held->query_one<std::int64_t>(
        "SELECT count(*) FROM activity_resource WHERE url IS NULL AND metadata IS NULL");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, 1);
}

}  // namespace
}  // namespace corvanta_core::store
