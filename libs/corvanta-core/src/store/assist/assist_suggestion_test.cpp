/*
 * Checks the assist suggestion store on in-memory databases. The tests cover duplicate and
 * clashing inserts, filtering, order and the row cap, and then the resolution time as statuses
 * change. Times stamped by the database are compared with readings of the process clock taken
 * around the call.
 */
#include "store/assist/assist_suggestion.hpp"

#include "base/clock.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The detail holds UTF-8 curly quotes, so comparing whole records also checks that non-ASCII text
// survives. The hex escape before Q3 ends there because Q isn't a hex digit.
AssistSuggestion suggestion(std::string id, std::string source_key, double created_at,
                            std::string status = "open", std::string kind = "commitment") {
    return AssistSuggestion{std::move(id),
                            std::move(kind),
                            std::move(source_key),
                            "Send the deck",
                            "You wrote this in \xE2\x80\x9CQ3\xE2\x80\x9D",
                            created_at,
                            std::move(status)};
}

std::vector<std::string> ids(const std::vector<AssistSuggestion>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) {
        out.push_back(s.id);
    }
    return out;
}

using corvanta_base::clock::now_seconds;

// A re-scan of the same source must not bring back what the user resolved.
TEST(AssistSuggestionRepository, InsertIfNewNeverResurrects) {
    // Each status gets a fresh database, since the stored row would otherwise block the next
    // round's insert.
    for (const char* stored_status : {"open", "done", "dismissed"}) {
        SCOPED_TRACE(stored_status);
        auto db = testutil::open_memory();
        AssistSuggestionRepository repo(db);
        const AssistSuggestion first = suggestion("s1", "msg-1:0", 10, stored_status);
        ASSERT_TRUE(repo.insert_if_new(first));
        // Only the source key matches the first row. Id, time and title differ, so comparing the
        // listed row with `first` shows that nothing was overwritten.
        AssistSuggestion rescan = suggestion("s2", "msg-1:0", 20);
        rescan.title = "Something else";
        ASSERT_TRUE(repo.insert_if_new(rescan));
        auto listed = repo.list(stored_status);
        ASSERT_TRUE(listed) << listed.error().display();
        EXPECT_THAT(*listed, ElementsAre(first));
        EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM assist_suggestion"), 1);
    }
}

TEST(AssistSuggestionRepository, SameIdUnderAnotherSourceKeyFails) {
    auto db = testutil::open_memory();
    AssistSuggestionRepository repo(db);
    ASSERT_TRUE(repo.insert_if_new(suggestion("s1", "a:0", 1)));
    // The source key is new, so the conflict clause doesn't apply and the repeated id surfaces as
    // a constraint error.
    auto clash = repo.insert_if_new(suggestion("s1", "b:0", 1));
    ASSERT_FALSE(clash);
    EXPECT_TRUE(clash.error().sqlite.is_constraint());
}

TEST(AssistSuggestionRepository, ListsByStatusAndBoundsOpenCommitments) {
    auto db = testutil::open_memory();
    AssistSuggestionRepository repo(db);
    // c goes in before a with the same time 5, so getting a first in the limited lists shows the
    // id tie-break and not insertion order.
    ASSERT_TRUE(repo.insert_if_new(suggestion("c", "k:c", 5)));
    ASSERT_TRUE(repo.insert_if_new(suggestion("a", "k:a", 5)));
    ASSERT_TRUE(repo.insert_if_new(suggestion("b", "k:b", 7)));
    // x (time 9) and d (time 8) are newer than the open commitments, so either would lead the
    // limited lists if the kind or status condition were lost.
    ASSERT_TRUE(repo.insert_if_new(suggestion("x", "k:x", 9, "open", "behavior_rule")));
    ASSERT_TRUE(repo.insert_if_new(suggestion("d", "k:d", 8, "done")));

    auto open = repo.list("open");
    ASSERT_TRUE(open);
    // Only the first id and the size are checked, because `list` sets no order between a and c,
    // which share a time.
    EXPECT_EQ(ids(*open).front(), "x");
    EXPECT_EQ(open->size(), 4u);
    EXPECT_THAT(*repo.list("nobody"), IsEmpty());

    struct Case {
        std::uint32_t limit;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {0, {}},
        {1, {"b"}},
        {2, {"b", "a"}},
        {1000, {"b", "a", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        auto listed = repo.list_open_commitments(c.limit);
        ASSERT_TRUE(listed) << listed.error().display();
        EXPECT_EQ(ids(*listed), c.ids);
    }
}

TEST(AssistSuggestionRepository, OpenCommitmentsAreCappedAt500) {
    auto db = testutil::open_memory();
    // Inserts 600 rows with times 1 to 600. Kind and status are left out, so the column defaults
    // have to make these rows open commitments for the list to find them.
    testutil::exec(*db,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                   "INSERT INTO assist_suggestion (id, source_key, created_at) SELECT "
                   "printf('s%04d', i), printf('k%04d', i), i FROM n");
    AssistSuggestionRepository repo(db);
    auto listed = repo.list_open_commitments(1000);
    ASSERT_TRUE(listed) << listed.error().display();
    ASSERT_EQ(listed->size(), 500u);
    // The newest 500 of 600 run from 600 down to 101.
    EXPECT_EQ(listed->front().id, "s0600");
    EXPECT_EQ(listed->back().id, "s0101");
}

// The resolution time is the database's clock with its fraction, taken at each update.
TEST(AssistSuggestionRepository, SetStatusStampsAndClearsResolvedAt) {
    auto db = testutil::open_memory();
    AssistSuggestionRepository repo(db);
    ASSERT_TRUE(repo.insert_if_new(suggestion("s", "k:0", 1)));
    // `rows` prints NULL as "~" and separates columns with "|".
    const char* kResolved = "SELECT resolved_at FROM assist_suggestion WHERE id = 's'";
    EXPECT_THAT(testutil::rows(*db, kResolved), ElementsAre("~"));

    const double before = now_seconds();
    ASSERT_TRUE(repo.set_status("s", "done"));
    // Takes the lock inside the lambda and releases it on return, so the connection isn't held
    // across the next `set_status`.
    auto held_time = [&] {
        auto held = db->lock_conn();
        auto t = held->query_one<double>(kResolved);
        EXPECT_TRUE(t) << t.error().display();
        return t ? *t : 0.0;
    };
    const double first = held_time();
    // One second of slack on both sides allows for small differences between the process clock and
    // the database clock.
    EXPECT_GE(first, before - 1);
    EXPECT_LE(first, now_seconds() + 1);

    // With whole seconds, two updates 20 ms apart would usually get equal times, so the strict
    // comparison below needs the fraction. It also shows that repeating a status stamps again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(repo.set_status("s", "done"));
    const double second = held_time();
    EXPECT_GT(second, first);

    ASSERT_TRUE(repo.set_status("s", "dismissed"));
    // There is no pause before this update, so an equal time is accepted.
    EXPECT_GE(held_time(), second);
    ASSERT_TRUE(repo.set_status("s", "open"));
    EXPECT_THAT(testutil::rows(*db, kResolved), ElementsAre("~"));
    // A status outside the known ones is stored as given and leaves the time NULL.
    ASSERT_TRUE(repo.set_status("s", "snoozed"));
    EXPECT_THAT(testutil::rows(*db, "SELECT status, resolved_at FROM assist_suggestion"),
                ElementsAre("snoozed|~"));
    EXPECT_TRUE(repo.set_status("missing", "done"));
}

TEST(AssistSuggestionSweep, DismissesOnlyOpenCommitmentsWithTheDatabaseClock) {
    auto db = testutil::open_memory();
    AssistSuggestionRepository repo(db);
    ASSERT_TRUE(repo.insert_if_new(suggestion("open", "k:1", 1)));
    ASSERT_TRUE(repo.insert_if_new(suggestion("done", "k:2", 1, "done")));
    ASSERT_TRUE(repo.insert_if_new(suggestion("habit", "k:3", 1, "open", "behavior_rule")));
    const double before = now_seconds();
    struct Case {
        const char* id;
        bool changed;
    };
    // "open" comes twice on purpose: the first call dismisses it, and the second finds no open row
    // and reports false.
    for (const Case c : {Case{"done", false}, Case{"habit", false}, Case{"missing", false},
                         Case{"open", true}, Case{"open", false}}) {
        SCOPED_TRACE(c.id);
        // The lock ends with each round, before the table is read below.
        auto held = db->lock_conn();
        auto changed = dismiss_open_commitment_in(held.conn(), c.id);
        ASSERT_TRUE(changed) << changed.error().display();
        EXPECT_EQ(*changed, c.changed);
    }
    // The "done" row has no time because the insert doesn't write `resolved_at` and the sweep
    // skipped the row.
    EXPECT_THAT(testutil::rows(*db,
                               "SELECT id, status, resolved_at IS NOT NULL FROM "
                               "assist_suggestion ORDER BY id"),
                ElementsAre("done|done|0", "habit|open|0", "open|dismissed|1"));
    auto held = db->lock_conn();
    auto stamped =
        held->query_one<double>("SELECT resolved_at FROM assist_suggestion WHERE id = 'open'");
    ASSERT_TRUE(stamped);
    EXPECT_GE(*stamped, before - 1);
    EXPECT_LE(*stamped, now_seconds() + 1);
}

}  // namespace
}  // namespace corvanta_core::store
