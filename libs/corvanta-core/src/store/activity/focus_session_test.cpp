/*
 * Checks the focus session repository by writing rows with `upsert` and reading them back through
 * `list` and `get`. Each test opens its own database, so ids such as "s1" can be reused between
 * tests. One test covers filtering and order, the other the full rewrite of a single row.
 */
#include "store/activity/focus_session.hpp"

#include "store/activity/activity_child_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using testutil::open_memory;

// The start time also fills the last two fields. End, duration and notes stay absent, as for a
// session that has not ended.
FocusSession session(std::string id, std::optional<std::string> activity, std::string status,
                     double started_at) {
    return FocusSession{std::move(id), std::move(activity), std::move(status), started_at,
                        std::nullopt,  std::nullopt,        std::nullopt,      "{}",
                        started_at,    started_at};
}

TEST(FocusSessionRepository, ListFiltersAndOrdersLatestStartFirstThenById) {
    auto db = open_memory();
    FocusSessionRepository repo(db);
    // s2 goes in before s1 with the same start of 100, so insertion order cannot pass for the
    // ascending id order. "Running" and "running " are near misses that the status filter must not
    // match.
    for (const auto& s : {session("s2", "a1", "running", 100), session("s1", "a1", "running", 100),
                          session("s3", "a1", "completed", 50), session("s4", "a2", "Running", 300),
                          session("s5", std::nullopt, "running ", 200),
                          session("s6", std::nullopt, "running", 10)}) {
        ASSERT_TRUE(repo.upsert(s));
    }
    struct Case {
        const char* name;
        FocusSessionFilter filter;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"no filter", {}, {"s4", "s5", "s1", "s2", "s3", "s6"}},
        {"status text must match exactly", {std::nullopt, "running"}, {"s1", "s2", "s6"}},
        {"activity", {"a1", std::nullopt}, {"s1", "s2", "s3"}},
        {"activity and status", {"a1", "completed"}, {"s3"}},
        {"unknown activity", {"a9", std::nullopt}, {}},
    };
    testutil::expect_listed_ids(repo, cases);
}

TEST(FocusSessionRepository, RunningThenEndedRoundTrips) {
    auto db = open_memory();
    FocusSessionRepository repo(db);
    struct Case {
        const char* name;
        FocusSession written;
    };
    const Case cases[] = {
        {"running: no end, no duration, no notes", session("s1", "a1", "running", 1000.5)},
        {"ended: a full rewrite", FocusSession{"s1", "a1", "completed", 1000.5, 2500.25, 1499,
                                               "deep work", "{\"k\":1}", 1000.5, 2500.25}},
        {"empty metadata stays empty, no activity",
         FocusSession{"s1", std::nullopt, "paused", 0, std::nullopt, 0, "", "", 0, 0}},
    };
    // Every case writes id "s1", so each upsert has to replace the row before it, and the last one
    // must clear the end time and activity set by the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(repo.upsert(c.written));
        auto read = repo.get("s1");
        ASSERT_TRUE(read) << read.error().display();
        EXPECT_EQ(*read, c.written);
    }
    // Reads the columns directly, to tell an empty string from NULL without going through the
    // repository's own row reading.
    auto held = db->lock_conn();
    auto stored = held->query_one<std::string, std::optional<std::string>>(
        "SELECT metadata, activity_id FROM focus_session WHERE id = 's1'");
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::get<0>(*stored), "");
    EXPECT_EQ(std::get<1>(*stored), std::nullopt);
}

}  // namespace
}  // namespace corvanta_core::store
