/*
 * Checks AutomationRepository on an in-memory database: storing rules, recording and reversing
 * their runs, and keeping plain text state. Two builders make complete records, so a test changes
 * just the fields it is about, and the fixture gives each test its own database handle with a
 * repository on top. Rules and runs meet in record_rule_run, which writes a ledger row and moves
 * the rule's counters together. Some tests also run raw SQL on the same handle, to count rows or
 * to plant values that are then read back through the repository.
 */
#include "store/automation/automation.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The fingerprint is a parameter because two stored rules may not share one. created_at is also
// copied into updated_at, so a test that needs the two to differ has to update the rule or record
// a run.
AutomationRule rule(std::string id, std::string fingerprint, double created_at) {
    AutomationRule r;
    r.id = std::move(id);
    r.name = "Archive newsletters";
    r.entity_type = "message";
    r.conditions = R"({"v":1,"all":[{"field":"sender_domain","op":"equals","value":"x.com"}]})";
    r.action = "archive";
    r.action_params = "{}";
    r.enabled = true;
    r.source = "manual";
    r.fingerprint = std::move(fingerprint);
    r.created_at = created_at;
    r.updated_at = created_at;
    return r;
}

// The defaults describe a rule run over two messages; scheduler runs pass no rule_id and name
// their kind. The text stays "Archived 2" whatever count is, so checks on totals rest on count
// alone. The closing nullopt leaves the run not yet reversed.
AutomationRun run(std::string id, std::optional<std::string> rule_id, double ran_at,
                  std::int64_t count = 2, std::string ids = R"(["m1","m2"])",
                  std::string kind = "rule") {
    return AutomationRun{
        std::move(id), std::move(rule_id), std::move(kind), "archive",   "Archived 2",
        count,         std::move(ids),     ran_at,          std::nullopt};
}

std::vector<std::string> rule_ids(const std::vector<AutomationRule>& rules) {
    std::vector<std::string> out;
    for (const auto& r : rules) {
        out.push_back(r.id);
    }
    return out;
}

class AutomationRepositoryTest : public ::testing::Test {
  protected:
    // Must stay above repo: members are initialised in declaration order, and repo is built from
    // this handle.
    std::shared_ptr<Database> db = testutil::open_memory();
    AutomationRepository repo{db};
};

TEST_F(AutomationRepositoryTest, FingerprintDuplicateIsRefusedQuietly) {
    AutomationRule first = rule("r1", "fp", 10);
    // A count other than zero makes the full comparison below show whether a refused insert
    // touched the stored row.
    first.hit_count = 4;
    auto inserted = repo.insert_rule(first);
    ASSERT_TRUE(inserted) << inserted.error().display();
    // The result has two layers: the outer one tells whether the statement failed, the inner bool
    // whether a row was added. Testing only the outer one would miss a refused duplicate.
    EXPECT_TRUE(*inserted);
    AutomationRule twin = rule("r2", "fp", 20);
    twin.name = "Other";
    EXPECT_FALSE(testutil::value(repo.insert_rule(twin)));
    // This record clashes on both id and fingerprint, and the answer is still a quiet false.
    EXPECT_FALSE(testutil::value(repo.insert_rule(first)));
    EXPECT_EQ(testutil::value(repo.get_rule("r1")), std::optional<AutomationRule>(first));
    EXPECT_EQ(testutil::value(repo.get_rule("r2")), std::nullopt);

    // Only a fingerprint clash is absorbed.
    auto id_clash = repo.insert_rule(rule("r1", "other-fp", 1));
    // Here the id is taken but the fingerprint is free, so the clash comes back as a constraint
    // error and not as false.
    ASSERT_FALSE(id_clash);
    EXPECT_TRUE(id_clash.error().sqlite.is_constraint());
}

TEST_F(AutomationRepositoryTest, ListOrdersAndUpdate) {
    // "b" goes in before "a" with the same created_at, so the order a, b expected below must come
    // from the id and not from insertion.
    ASSERT_TRUE(repo.insert_rule(rule("b", "f1", 5)));
    ASSERT_TRUE(repo.insert_rule(rule("a", "f2", 5)));
    ASSERT_TRUE(repo.insert_rule(rule("c", "f3", 9)));
    AutomationRule off = rule("d", "f4", 1);
    off.enabled = false;
    ASSERT_TRUE(repo.insert_rule(off));

    // The two lists run in opposite directions: list_rules puts the newest rule (created_at 9)
    // first, while list_enabled_rules starts with the oldest. "d" has the lowest created_at, 1,
    // and would lead the second list if it were enabled.
    EXPECT_EQ(rule_ids(testutil::value(repo.list_rules())).front(), "c");
    EXPECT_THAT(rule_ids(testutil::value(repo.list_enabled_rules())), ElementsAre("a", "b", "c"));

    // The builder puts 99 into both timestamps, which lets the checks below show that an update
    // takes updated_at from the record but ignores its created_at.
    AutomationRule changed = rule("a", "f2b", 99);
    changed.enabled = false;
    changed.last_run_at = 50;
    changed.hit_count = 7;
    ASSERT_TRUE(repo.update_rule(changed));
    auto stored = repo.get_rule("a");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->created_at, 5);  // kept
    EXPECT_EQ((*stored)->updated_at, 99);
    EXPECT_EQ((*stored)->fingerprint, "f2b");
    EXPECT_FALSE((*stored)->enabled);
    // Updating an id that has no row succeeds, so a good result does not prove that the rule
    // exists.
    EXPECT_TRUE(repo.update_rule(rule("missing", "f9", 1)));

    // Taking another rule's fingerprint fails and changes neither.
    auto clash = repo.update_rule(rule("b", "f3", 5));
    // "f3" belongs to "c". Unlike insert_rule, update_rule reports a taken fingerprint as an
    // error.
    ASSERT_FALSE(clash);
    EXPECT_EQ((testutil::value(repo.get_rule("b")))->fingerprint, "f1");

    ASSERT_TRUE(repo.delete_rule("b"));
    // The second delete finds no row and still succeeds.
    ASSERT_TRUE(repo.delete_rule("b"));
    EXPECT_EQ(testutil::value(repo.get_rule("b")), std::nullopt);
}

TEST_F(AutomationRepositoryTest, RecordRuleRunMovesCountersInOneTransaction) {
    ASSERT_TRUE(repo.insert_rule(rule("r", "fp", 100)));
    ASSERT_TRUE(repo.record_rule_run(run("run1", "r", 200, 3)));
    ASSERT_TRUE(repo.record_rule_run(run("run2", "r", 150, 2)));  // recorded late
    auto stored = testutil::value(repo.get_rule("r"));
    // hit_count adds up the affected counts of the runs, 3 + 2 = 5, and not the number of runs.
    EXPECT_EQ(stored->hit_count, 5);
    // last_run_at takes the time of the run recorded last, even when that time is earlier: 200 is
    // replaced by 150.
    EXPECT_EQ(stored->last_run_at, 150);
    // updated_at does not move backwards: it goes from 100 to 200 and stays there when the run at
    // 150 arrives.
    EXPECT_EQ(stored->updated_at, 200);

    struct Case {
        AutomationRun run;
        DatabaseError::Kind kind;
        const char* display;
    };
    // One case for each way to fail: no rule id, a rule id without a row, and a run id already in
    // the ledger. The last names an existing rule, so it gets as far as the unique constraint.
    const Case cases[] = {
        {run("x1", std::nullopt, 300), DatabaseError::Kind::InvalidData,
         "invalid data: rule automation run requires rule_id"},
        {run("x2", "gone", 300), DatabaseError::Kind::NotFound, "not found: automation rule gone"},
        {run("run1", "r", 300), DatabaseError::Kind::Sqlite, "UNIQUE constraint failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run.id);
        auto failed = repo.record_rule_run(c.run);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, c.kind);
        EXPECT_THAT(failed.error().display(), HasSubstr(c.display));
    }
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM automation_run"), 2);
    // The "run1" case carries the default count of 2, so a counter update that outlived its failed
    // insert would show here as 7.
    EXPECT_EQ((testutil::value(repo.get_rule("r")))->hit_count, 5);
}

TEST_F(AutomationRepositoryTest, ReversalHappensOnceAndLeavesPairs) {
    ASSERT_TRUE(repo.insert_rule(rule("r", "fp", 1)));
    ASSERT_TRUE(repo.record_rule_run(run("run", "r", 100, 2)));
    ASSERT_TRUE(repo.insert_run(run("sched", std::nullopt, 100, 4, R"(["a1"])", "scheduler")));
    // Both runs lie exactly on the cutoff, so it is inclusive: 2 from the rule and 4 from the
    // scheduler.
    EXPECT_EQ(testutil::value(repo.handled_count_since(100)), 6);

    ASSERT_TRUE(
        repo.mark_run_reversed("run", 110, "Reverted (2 of 2 \xE2\x80\x94 0 had changed since)"));
    // A run that was already reversed and an id that does not exist give the same error, so
    // callers cannot tell them apart by it.
    for (const char* id : {"run", "nope"}) {
        auto again = repo.mark_run_reversed(id, 120, "second");
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().display(),
                  "invalid data: automation run is missing or already reversed");
    }
    auto stored = testutil::value(repo.get_run("run"));
    // The time and text of the first reversal survive the refused second attempt at 120.
    EXPECT_EQ(stored->reversed_at, 110);
    EXPECT_THAT(stored->detail, HasSubstr("Reverted (2 of 2"));
    // A reversed run no longer counts as handled: 6 - 2 = 4. Moving the cutoff to 101 then leaves
    // out the scheduler run as well.
    EXPECT_EQ(testutil::value(repo.handled_count_since(100)), 4);
    EXPECT_EQ(testutil::value(repo.handled_count_since(101)), 0);
    // Reversing a run does not remove its pairs. The scheduler's "a1" is absent because that run
    // belongs to no rule.
    auto pairs = repo.recent_rule_affected_pairs(0);
    ASSERT_TRUE(pairs);
    EXPECT_THAT(*pairs,
                ElementsAre(AutomationAffectedPair{"r", "m1"}, AutomationAffectedPair{"r", "m2"}));
}

// Malformed ledger text is skipped, not an error: the planning pass must go on.
TEST_F(AutomationRepositoryTest, AffectedPairsSkipUnreadableIdLists) {
    struct Case {
        const char* ids;
        std::vector<std::string> messages;
    };
    // An id list is taken whole or not at all: ["e",1] yields nothing, not even "e". Repeated ids
    // are kept in their order, and white space around the array is accepted.
    const Case cases[] = {
        {R"(["a","b","a"])", {"a", "b", "a"}},
        {" [\"c\"] \n", {"c"}},
        {"[]", {}},
        {"not json", {}},
        {R"({"ids":["d"]})", {}},
        {R"(["e",1])", {}},
        {R"(["f"] x)", {}},
        {R"(["g"],["h"])", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids);
        testutil::exec(*db, "DELETE FROM automation_run");
        // No rule "r" is stored in this test; insert_run, unlike record_rule_run, accepts a run
        // whose rule has no row.
        ASSERT_TRUE(repo.insert_run(run("bad", "r", 50, 1, c.ids)));
        // This run and the next are valid decoys: one lies before the cutoff of 20, the other
        // comes from the scheduler. Neither may add a message.
        ASSERT_TRUE(repo.insert_run(run("old", "r", 10, 1, R"(["too-old"])")));
        ASSERT_TRUE(repo.insert_run(run("s", std::nullopt, 50, 1, R"(["sched"])", "scheduler")));
        auto pairs = repo.recent_rule_affected_pairs(20);
        ASSERT_TRUE(pairs) << pairs.error().display();
        std::vector<std::string> messages;
        for (const auto& p : *pairs) {
            EXPECT_EQ(p.rule_id, "r");
            messages.push_back(p.message_id);
        }
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(AutomationRepositoryTest, RunListingAndPruning) {
    for (int i = 1; i <= 3; ++i) {
        // The runs get the times 10, 20 and 30, so the prune cutoff below falls exactly on "r2".
        ASSERT_TRUE(repo.insert_run(
            run("r" + std::to_string(i), std::nullopt, i * 10.0, 1, "[]", "scheduler")));
    }
    EXPECT_THAT(testutil::value(repo.list_runs(0)), IsEmpty());
    // A negative limit means no limit, while 0 asks for no rows.
    EXPECT_EQ(repo.list_runs(-1)->size(), 3u);
    auto newest = repo.list_runs(1);
    ASSERT_EQ(newest->size(), 1u);
    EXPECT_EQ(newest->front().id, "r3");
    auto dup = repo.insert_run(run("r1", std::nullopt, 1));
    EXPECT_FALSE(dup);

    ASSERT_TRUE(repo.prune_runs(20));  // keeps ran_at == 20
    EXPECT_THAT(testutil::rows(*db, "SELECT id FROM automation_run ORDER BY id"),
                ElementsAre("r2", "r3"));
    EXPECT_EQ(testutil::value(repo.get_run("r1")), std::nullopt);
}

TEST_F(AutomationRepositoryTest, StateIsPlainText) {
    // A key that was not set reads as nullopt and not as an error, which keeps it apart from a key
    // set to empty text.
    EXPECT_EQ(testutil::value(repo.get_state("global_paused")), std::nullopt);
    ASSERT_TRUE(repo.set_state("global_paused", "true"));
    ASSERT_TRUE(repo.set_state("global_paused", "false"));
    ASSERT_TRUE(repo.set_state("empty", ""));
    EXPECT_EQ(testutil::value(repo.get_state("global_paused")),
              std::optional<std::string>("false"));
    EXPECT_EQ(testutil::value(repo.get_state("empty")), std::optional<std::string>(""));
}

// `enabled` is a flag: any stored integer other than 0 reads as true, however wide.
TEST_F(AutomationRepositoryTest, EnabledReadsEveryNonZeroIntegerAsTrue) {
    struct Case {
        const char* stored;
        bool enabled;
    };
    // 4294967296 is 2^32 and its low 32 bits are all zero, as are those of the smallest 64-bit
    // integer. Narrowing the value to 32 bits before comparing it with 0 would turn both into
    // false.
    const Case cases[] = {
        {"0", false},         {"1", true},          {"-1", true},
        {"2147483648", true}, {"4294967296", true}, {"-9223372036854775808", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        testutil::exec(*db, "DELETE FROM automation_rule");
        ASSERT_TRUE(repo.insert_rule(rule("r", "fp", 1)));
        testutil::exec(*db, std::string("UPDATE automation_rule SET enabled = ") + c.stored);
        auto listed = repo.list_rules();
        ASSERT_TRUE(listed) << listed.error().display();
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().enabled, c.enabled);
        auto got = repo.get_rule("r");
        // Two checks are needed: the read has to succeed, and the optional inside has to hold a
        // rule.
        ASSERT_TRUE(got && got->has_value());
        EXPECT_EQ((*got)->enabled, c.enabled);
    }
}

TEST_F(AutomationRepositoryTest, ReadsRefuseValuesOfTheWrongType) {
    // These values go in past the repository. One bad column fails the single read and the whole
    // list; the row is neither skipped nor given a default.
    const char* updates[] = {
        "UPDATE automation_rule SET enabled = 'yes'",
        "UPDATE automation_rule SET enabled = 1.5",
        "UPDATE automation_rule SET hit_count = 'many'",
        "UPDATE automation_rule SET last_run_at = 'then'",
    };
    for (const char* update : updates) {
        SCOPED_TRACE(update);
        testutil::exec(*db, "DELETE FROM automation_rule");
        ASSERT_TRUE(repo.insert_rule(rule("r", "fp", 1)));
        testutil::exec(*db, update);
        EXPECT_FALSE(repo.list_rules());
        EXPECT_FALSE(repo.get_rule("r"));
    }
    ASSERT_TRUE(repo.insert_run(run("x", "r", 1)));
    // The text starts with a digit on purpose: SQLite's own conversion to an integer would give 2,
    // so a lenient read would go unnoticed.
    testutil::exec(*db, "UPDATE automation_run SET affected_count = '2 items'");
    EXPECT_FALSE(repo.get_run("x"));
}

}  // namespace
}  // namespace corvanta_core::store
