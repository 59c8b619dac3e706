/*
 * Runs the repository against an in-memory database and checks the stored rows through raw SQL as
 * well as through its own reads. The tests cover which user decisions survive a poll, how the best
 * suggestion is picked, what the two bulk deletes leave behind, and that a failing poll is rolled
 * back. Times are plain numbers passed in by the tests, so no clock is involved.
 */
#include "store/assist/connect_suggestion.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using testutil::texts;

// In seconds; ten days are 864000, the base of the times in the expected row texts.
constexpr double kDay = 86'400;

// Match count and last-seen time are the same for each input, so rows of equal score fall back to
// slug order unless a test changes the time.
ConnectSuggestionInput input(std::string slug, double score, std::string status = "open",
                             std::optional<double> snooze = std::nullopt) {
    ConnectSuggestionInput in;
    in.source_slug = slug;
    in.source_name = "Name of " + slug;
    in.score = score;
    in.match_count = 4;
    in.last_seen_at = 100;
    in.status = std::move(status);
    in.snooze_until = snooze;
    return in;
}

class ConnectSuggestionTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so each starts with its own database. The
    // repository is an optional because it can only be built once the database is open.
    void SetUp() override {
        db = testutil::open_memory();
        ASSERT_TRUE(db);
        repo.emplace(db);
    }

    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    void cache(const std::vector<ConnectSuggestionInput>& in, double at) {
        ASSERT_TRUE(repo->cache(in, at));
    }

    // slug|status|snooze|score of every row.
    std::vector<std::string> rows() {
        // Joining NULL with || would make the whole text NULL, hence the COALESCE. Real values
        // print with a decimal part, as in 864005.0.
        return texts(*db,
                     "SELECT source_slug || '|' || status || '|' || COALESCE(snooze_until, '-') || "
                     "'|' || score FROM connect_suggestion ORDER BY source_slug");
    }

    std::vector<std::string> best(double now, double minimum = 0.5) {
        std::vector<std::string> out;
        for (const auto& s : testutil::value(repo->list_best(now, minimum))) {
            out.push_back(s.source_slug);
        }
        return out;
    }

    std::shared_ptr<db::Database> db;
    std::optional<ConnectSuggestionRepository> repo;
};

// The user's decisions outlive polls: a dismissal for good, a snooze until it ends.
TEST_F(ConnectSuggestionTest, DismissalsAndSnoozesSurvivePolls) {
    const double today = 10 * kDay;
    cache({input("dismissed", 0.9), input("snoozed", 0.8), input("open", 0.7)}, today);
    // This snooze ends before the next poll at today + 60, so its survival as 864005.0 shows that
    // a dismissal alone keeps both columns.
    ASSERT_TRUE(repo->set_state("dismissed", "dismissed", today + 5));
    ASSERT_TRUE(repo->set_state("snoozed", "open", today + kDay));
    // An unknown slug succeeds and adds no row; the row lists below would show it.
    ASSERT_TRUE(repo->set_state("unknown", "dismissed", std::nullopt));

    // The next poll today returns all three as open and unsnoozed, with new scores.
    cache({input("dismissed", 0.95), input("snoozed", 0.85), input("open", 0.75)}, today + 60);
    EXPECT_EQ(rows(), (std::vector<std::string>{"dismissed|dismissed|864005.0|0.95",
                                                "open|open|-|0.75", "snoozed|open|950400.0|0.85"}));
    // The other two score higher, 0.95 and 0.85, but are hidden by status and snooze.
    EXPECT_EQ(best(today + 60), std::vector<std::string>{"open"});

    // A poll that no longer returns them: the open row goes, the decided ones stay.
    cache({}, today + 120);
    EXPECT_EQ(rows(), (std::vector<std::string>{"dismissed|dismissed|864005.0|0.95",
                                                "snoozed|open|950400.0|0.85"}));
    // A poll without results still counts as a poll.
    EXPECT_EQ(testutil::value(repo->last_polled_at()), today + 120);

    // After the snooze the cloud's status and snooze apply again; the dismissal stays.
    cache({input("dismissed", 0.9), input("snoozed", 0.8, "open")}, today + 2 * kDay);
    // The poll is at 1036800, past the snooze end of 950400, so the incoming empty snooze replaces
    // it.
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"dismissed|dismissed|864005.0|0.9", "snoozed|open|-|0.8"}));
    EXPECT_EQ(best(today + 2 * kDay), std::vector<std::string>{"snoozed"});
}

TEST_F(ConnectSuggestionTest, ListsTheBestVisibleSuggestion) {
    const double now = 1000;
    auto seen = [](ConnectSuggestionInput in, double at) {
        in.last_seen_at = at;
        return in;
    };
    // The 0.99 rows are each hidden for a different reason, a snooze until 1001 and a status other
    // than 'open', which leaves the three rows at 0.8 to compete at time 1000.
    cache({seen(input("b-tie", 0.8), 50), seen(input("a-tie", 0.8), 50),
           seen(input("later", 0.8), 60), input("low", 0.4), input("best", 0.99, "open", now + 1),
           input("other-status", 0.99, "connected")},
          now - 100);
    struct Case {
        const char* name;
        double now;
        double minimum;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"snoozed one second past now is hidden; latest match wins a tie", now, 0.5, {"later"}},
        {"snooze equal to now is shown", now + 1, 0.5, {"best"}},
        {"nothing reaches the minimum", now, 0.995, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(best(c.now, c.minimum), c.expected);
    }
    ASSERT_TRUE(repo->set_state("later", "dismissed", std::nullopt));
    // With "later" gone, the remaining two share score and time, so the slug decides.
    EXPECT_EQ(best(now), std::vector<std::string>{"a-tie"});

    // The whole cache, whatever the status, snooze or score, in the same order.
    std::vector<std::string> all;
    for (const auto& s : testutil::value(repo->list_all())) {
        all.push_back(s.source_slug + "|" + s.status);
    }
    // "low" was seen at 100, later than the 0.8 rows, yet comes last because score is compared
    // first.
    EXPECT_EQ(all,
              (std::vector<std::string>{"best|open", "other-status|connected", "later|dismissed",
                                        "a-tie|open", "b-tie|open", "low|open"}));
}

TEST_F(ConnectSuggestionTest, RetainClearAndLastPoll) {
    EXPECT_EQ(testutil::value(repo->last_polled_at()), std::nullopt);
    cache({input("a", 0.9), input("b", 0.9), input("c", 0.9)}, 50);
    ASSERT_TRUE(repo->set_state("b", "dismissed", std::nullopt));
    ASSERT_TRUE(repo->retain({"b", "c"}));
    EXPECT_EQ(rows().size(), 2u);
    // The empty list removes "b" too, although it is dismissed.
    ASSERT_TRUE(repo->retain({}));
    EXPECT_TRUE(rows().empty());
    cache({input("a", 0.9)}, 60);
    ASSERT_TRUE(repo->clear());
    EXPECT_TRUE(rows().empty());
    // The poll time outlives the cleared rows.
    EXPECT_EQ(testutil::value(repo->last_polled_at()), 60);
}

// A poll that fails part-way leaves the previous cache and poll time as they were.
TEST_F(ConnectSuggestionTest, FailedPollChangesNothing) {
    cache({input("a", 0.9)}, 50);
    // The trigger makes the insert of one particular slug fail, so the error comes in the middle
    // of a poll.
    testutil::exec(*db,
                   "CREATE TEMP TRIGGER fail BEFORE INSERT ON connect_suggestion WHEN "
                   "NEW.source_slug = 'bad' BEGIN SELECT RAISE(ABORT, 'injected'); END");
    // "ok" is written before "bad" fails, so the rollback has to take it out again.
    EXPECT_FALSE(repo->cache({input("ok", 0.9), input("bad", 0.9)}, 70));
    EXPECT_EQ(rows(), std::vector<std::string>{"a|open|-|0.9"});
    EXPECT_EQ(testutil::value(repo->last_polled_at()), 50);
}

}  // namespace
}  // namespace corvanta_core::store
