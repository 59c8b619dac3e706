/*
 * Checks the work log repository against an in-memory database: which rows each filter selects and
 * in what order, that optional columns survive storage, and that a log outlives its focus session.
 */
#include "store/activity/work_log.hpp"

#include "store/activity/activity_child_testutil.hpp"
#include "store/activity/focus_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using testutil::open_memory;

// Leaves description, duration and end time unset, and uses `created_at` as the update time too.
WorkLog entry(std::string id, std::string activity, std::optional<std::string> session,
              std::optional<double> started_at, double created_at) {
    return WorkLog{std::move(id), std::move(activity), std::move(session), std::nullopt,
                   std::nullopt,  started_at,          std::nullopt,       "{}",
                   created_at,    created_at};
}

TEST(WorkLogRepository, ListFiltersAndOrdersByWhenTheEntryWasWritten) {
    auto db = open_memory();
    WorkLogRepository repo(db);
    // Sorting by start time would put w1 (500) before w2 (10), while the write times 200 and 100
    // give w2 first. w4 is inserted before w3 at the same time 150, so only the id tie-break
    // yields w3, w4.
    for (const auto& w :
         {entry("w1", "a1", "s1", 500, 100),         // started late, written early
          entry("w2", "a1", std::nullopt, 10, 200),  // started early, written late
          entry("w4", "a1", "s1", std::nullopt, 150), entry("w3", "a1", "s1", std::nullopt, 150),
          entry("w5", "a2", std::nullopt, std::nullopt, 300),
          entry("w6", "a2", "s2", std::nullopt, 50)}) {
        ASSERT_TRUE(repo.upsert(w));
    }
    struct Case {
        const char* name;
        WorkLogFilter filter;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"no filter", {}, {"w5", "w2", "w3", "w4", "w1", "w6"}},
        {"activity", {"a1", std::nullopt}, {"w2", "w3", "w4", "w1"}},
        {"session never matches NULL", {std::nullopt, "s1"}, {"w3", "w4", "w1"}},
        {"activity and session", {"a2", "s2"}, {"w6"}},
        {"empty session id is a value", {std::nullopt, ""}, {}},
    };
    testutil::expect_listed_ids(repo, cases);
}

TEST(WorkLogRepository, OptionalColumnsRoundTripAndDeletingTheSessionKeepsTheLog) {
    auto db = open_memory();
    WorkLogRepository logs(db);
    FocusSessionRepository sessions(db);
    const WorkLog bare = entry("w1", "a1", std::nullopt, std::nullopt, 7);
    // The fractions are halves, which a double holds exactly, so the whole record can be compared
    // with ==.
    const WorkLog full{"w2",   "a1",   "s1",   "reviewed the draft",
                       5400,   1000.5, 6400.5, "{\"billable\":true}",
                       6400.5, 6401};
    // The full log names session s1 before that session is stored, so the upsert can't depend on
    // the session row.
    for (const auto& w : {bare, full}) {
        ASSERT_TRUE(logs.upsert(w));
        EXPECT_EQ(logs.get(w.id).value(), w);
    }
    ASSERT_TRUE(sessions.upsert(FocusSession{"s1", "a1", "completed", 1000.5, 6400.5, 5400,
                                             std::nullopt, "{}", 1000.5, 6400.5}));
    ASSERT_TRUE(sessions.remove("s1"));
    EXPECT_THAT(logs.list({std::nullopt, "s1"}).value(), ElementsAre(full));
}

}  // namespace
}  // namespace corvanta_core::store
