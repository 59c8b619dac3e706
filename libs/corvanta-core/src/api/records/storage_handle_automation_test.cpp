// Automation rules, the run ledger and the engine state through the handle: fingerprint
// de-duplication, the rule counters a run moves (together with the run or not at all), the
// guarded reversal stamp and the ledger's reads.

#include "api/handle_fixture_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using Kind = CoreStorageError::Kind;

// Exercises rules, runs and engine state through the handle, with two builders that fill a whole
// record from the few values a test varies. A rule must be inserted before a run is recorded
// against it, since recording also moves that rule's counters. Tests then read the rule or run
// back, often comparing the whole record, to show that a failed call changed nothing. This builder
// uses one time for both creation and update, so a test that needs them apart sets the update time
// itself.
AutomationRule rule(std::string id, std::string fingerprint, double created_at = 100) {
    AutomationRule r;
    r.id = std::move(id);
    r.name = "Newsletters";
    r.entity_type = "message";
    r.conditions = R"({"v":1,"all":[]})";
    r.action = "archive";
    r.action_params = "{}";
    r.source = "manual";
    r.fingerprint = std::move(fingerprint);
    r.created_at = created_at;
    r.updated_at = created_at;
    return r;
}

// The affected count and the id list are set separately and need not agree, which the ledger test
// uses to pair a count of 5 with unreadable ids.
AutomationRun run(std::string id, std::optional<std::string> rule_id, double ran_at,
                  std::int64_t affected = 1, std::string affected_ids = "[]") {
    AutomationRun r;
    r.id = std::move(id);
    r.rule_id = std::move(rule_id);
    // Reads the member, because the parameter has just been moved from. A run with a rule id
    // becomes "rule", one without becomes "scheduler".
    r.kind = r.rule_id ? "rule" : "scheduler";
    r.action = "archive";
    r.detail = "Archived";
    r.affected_count = affected;
    r.affected_ids = std::move(affected_ids);
    r.ran_at = ran_at;
    return r;
}

// Keeps the order of the result, which the listing tests rely on. A failed read gives an empty
// list, so it fails any check that names ids.
std::vector<std::string> rule_ids(const StorageResult<std::vector<AutomationRule>>& rules) {
    std::vector<std::string> ids;
    for (const auto& r : rules.value_or(std::vector<AutomationRule>{})) {
        ids.push_back(r.id);
    }
    return ids;
}

using AutomationTest = testutil::HandleFixture;

// ---- rules ------------------------------------------------------------------------------------

TEST_F(AutomationTest, AFingerprintIsStoredOnceAndAnIdTakenUnderAnotherFingerprintFails) {
    EXPECT_THAT(handle->insert_automation_rule(rule("r1", "fp")), Optional(true));
    // A known fingerprint under a new id is an ordinary "false", not an error, and r2 is not
    // stored.
    EXPECT_THAT(handle->insert_automation_rule(rule("r2", "fp")), Optional(false));
    EXPECT_THAT(rule_ids(handle->list_automation_rules()), ElementsAre("r1"));

    // The fingerprint is new, so de-duplication does not apply and the taken id makes the insert
    // fail.
    auto clash = rule("r1", "fp-other");
    clash.name = "changed";
    EXPECT_THAT(handle->insert_automation_rule(clash), HasErrorKind(Kind::Other));
    // Comparing the whole record shows that the changed name did not reach the stored rule.
    EXPECT_THAT(handle->get_automation_rule("r1"), Optional(Optional(rule("r1", "fp"))));
}

TEST_F(AutomationTest, RulesListNewestFirstAndEnabledOnesOldestFirstByIdOnTies) {
    ASSERT_THAT(handle->insert_automation_rule(rule("r3", "f3", 100)), IsOk());
    ASSERT_THAT(handle->insert_automation_rule(rule("r1", "f1", 100)), IsOk());
    ASSERT_THAT(handle->insert_automation_rule(rule("r2", "f2", 200)), IsOk());
    // The oldest rule is the disabled one, so it would come first in the enabled list if it were
    // not filtered out.
    auto off = rule("r0", "f0", 50);
    off.enabled = false;
    ASSERT_THAT(handle->insert_automation_rule(off), IsOk());

    // r1 and r3 share time 100 and r3 was inserted first, so the id decides between them; r2 at
    // 200 comes last.
    EXPECT_THAT(rule_ids(handle->list_enabled_automation_rules()), ElementsAre("r1", "r3", "r2"));
    // Only the ends are checked: r2 at 200 first and r0 at 50 last. The order of the two tied
    // rules between them is left open.
    const auto all = rule_ids(handle->list_automation_rules());
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.front(), "r2");
    EXPECT_EQ(all.back(), "r0");
}

TEST_F(AutomationTest, UpdateRewritesAllButCreationAndToleratesAMissingIdButNotAFingerprintClash) {
    ASSERT_THAT(handle->insert_automation_rule(rule("r1", "f1", 100)), IsOk());
    ASSERT_THAT(handle->insert_automation_rule(rule("r2", "f2", 100)), IsOk());

    // The builder puts 999 in both times, so a stored creation time of 100 shows that the update
    // leaves it alone.
    auto changed = rule("r1", "f1b", 999);
    changed.enabled = false;
    changed.hit_count = 7;
    ASSERT_THAT(handle->update_automation_rule(changed), IsOk());
    auto stored = handle->get_automation_rule("r1");
    // Stops the test here if the rule is absent, since the lines below dereference the inner
    // optional.
    ASSERT_THAT(stored, Optional(::testing::Ne(std::nullopt)));
    EXPECT_EQ((*stored)->created_at, 100);
    EXPECT_EQ((*stored)->updated_at, 999);
    EXPECT_EQ((*stored)->fingerprint, "f1b");
    EXPECT_FALSE((*stored)->enabled);

    EXPECT_THAT(handle->update_automation_rule(rule("r9", "f9")), IsOk());
    EXPECT_THAT(handle->get_automation_rule("r9"), Optional(std::nullopt));

    // By now r1 holds "f1b", so giving it to r2 breaks the uniqueness of fingerprints and is an
    // error.
    EXPECT_THAT(handle->update_automation_rule(rule("r2", "f1b")), HasErrorKind(Kind::Other));
}

// ---- runs -------------------------------------------------------------------------------------

TEST_F(AutomationTest, ARuleRunMovesTheCountersAndNeverTheUpdateTimeBackwards) {
    auto r = rule("r1", "f1", 100);
    // Placed between the first two runs, so the run at 300 must leave it alone and the run at 600
    // must raise it.
    r.updated_at = 500;
    ASSERT_THAT(handle->insert_automation_rule(r), IsOk());

    // The counter grows by the affected count, not by one per run: 4 and then 2 make 6.
    ASSERT_THAT(handle->record_rule_automation_run(run("u1", "r1", 300, 4)), IsOk());
    ASSERT_THAT(handle->record_rule_automation_run(run("u2", "r1", 600, 2)), IsOk());
    auto stored = handle->get_automation_rule("r1");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->hit_count, 6);
    EXPECT_EQ((*stored)->last_run_at, 600);
    EXPECT_EQ((*stored)->updated_at, 600);

    // A run recorded late, at 400, sets the last run time back to 400, while the update time stays
    // at the higher 600.
    ASSERT_THAT(handle->record_rule_automation_run(run("u3", "r1", 400, 1)), IsOk());
    stored = handle->get_automation_rule("r1");
    EXPECT_EQ((*stored)->last_run_at, 400);
    EXPECT_EQ((*stored)->updated_at, 600);
}

TEST_F(AutomationTest, ARuleRunThatCannotCountIsNotStored) {
    ASSERT_THAT(handle->insert_automation_rule(rule("r1", "f1")), IsOk());

    auto unnamed = handle->record_rule_automation_run(run("u1", std::nullopt, 10));
    ASSERT_THAT(unnamed, HasErrorKind(Kind::Other));
    EXPECT_EQ(unnamed.error().display(), "storage error: rule automation run requires rule_id");

    // With the rule deleted, the run names an id that matches nothing. That is NotFound, unlike
    // the missing id above, which is Other.
    ASSERT_THAT(handle->delete_automation_rule("r1"), IsOk());
    auto gone = handle->record_rule_automation_run(run("u2", "r1", 10));
    ASSERT_THAT(gone, HasErrorKind(Kind::NotFound));
    EXPECT_EQ(gone.error().display(), "not found: automation rule r1");

    // The counter update is the last statement: when it fails, the run goes with it.
    ASSERT_THAT(handle->insert_automation_rule(rule("r2", "f2")), IsOk());
    // The condition "1" is true for every row, so each update of the rule table fails until the
    // fault is cleared.
    inject_fault("BEFORE UPDATE", "automation_rule", "1");
    auto failed = handle->record_rule_automation_run(run("u3", "r2", 10));
    ASSERT_THAT(failed, HasErrorKind(Kind::Other));
    EXPECT_EQ(failed.error().display(), "storage error: sqlite error: injected");
    // One check covers all three failed attempts, as -1 lists the whole ledger.
    EXPECT_THAT(handle->list_automation_runs(-1), Optional(IsEmpty()));
    clear_fault();
    // The same run id goes in once the fault is gone, so the failed attempt left nothing behind to
    // clash with it.
    EXPECT_THAT(handle->record_rule_automation_run(run("u3", "r2", 10)), IsOk());
    EXPECT_THAT(handle->get_automation_run("u3"), Optional(Optional(run("u3", "r2", 10))));
}

TEST_F(AutomationTest, ARunIsStampedReversedOnceAndKeepsTheFirstDetail) {
    ASSERT_THAT(handle->insert_scheduler_automation_run(run("s1", std::nullopt, 10)), IsOk());
    // A repeated run id is an error, unlike a repeated rule fingerprint, which is quietly skipped.
    EXPECT_THAT(handle->insert_scheduler_automation_run(run("s1", std::nullopt, 11)),
                HasErrorKind(Kind::Other));

    ASSERT_THAT(handle->mark_automation_run_reversed("s1", 20, "Undone"), IsOk());
    // One run already reversed and one never stored: both must give the same refusal.
    for (const auto* id : {"s1", "missing"}) {
        auto again = handle->mark_automation_run_reversed(id, 30, "Undone twice");
        ASSERT_THAT(again, HasErrorKind(Kind::Other)) << id;
        EXPECT_EQ(again.error().display(),
                  "storage error: automation run is missing or already reversed");
    }
    auto stored = handle->get_automation_run("s1");
    ASSERT_TRUE(stored && *stored);
    // The reversal replaced the builder's "Archived" with its own detail, and the refused second
    // call changed neither detail nor time.
    EXPECT_EQ((*stored)->detail, "Undone");
    EXPECT_EQ((*stored)->reversed_at, 20);
}

TEST_F(AutomationTest, TheLedgerReadsCountStandingRunsAndSkipUnreadableIds) {
    ASSERT_THAT(handle->insert_automation_rule(rule("r1", "f1")), IsOk());
    ASSERT_THAT(handle->record_rule_automation_run(run("u1", "r1", 100, 2, R"(["m1","m2"])")),
                IsOk());
    // Its count of 5 still goes into the handled total, though its unreadable id list yields no
    // pairs.
    ASSERT_THAT(handle->record_rule_automation_run(run("u2", "r1", 200, 5, "not json")), IsOk());
    ASSERT_THAT(handle->record_rule_automation_run(run("u3", "r1", 300, 1, R"(["m1"])")), IsOk());
    // Once reversed, u3 drops out of the handled total, yet its pair for m1 is still expected
    // among the recent ones.
    ASSERT_THAT(handle->mark_automation_run_reversed("u3", 310, "Undone"), IsOk());
    ASSERT_THAT(handle->insert_scheduler_automation_run(run("s1", std::nullopt, 100, 3)), IsOk());
    // The builder would make this a scheduler run, so the kind is overwritten. Its count of 50
    // would stand out if it slipped into the sum of 10.
    auto other = run("o1", std::nullopt, 100, 50);
    other.kind = "import";
    ASSERT_THAT(handle->insert_scheduler_automation_run(other), IsOk());

    // Since is inclusive; reversed runs and other kinds do not count.
    EXPECT_THAT(handle->automation_handled_count_since(100), Optional(2 + 5 + 3));
    EXPECT_THAT(handle->automation_handled_count_since(1000), Optional(0));
    EXPECT_THAT(
        handle->recent_automation_affected_pairs_for_bridge(0),
        Optional(ElementsAre(AutomationAffectedPair{"r1", "m1"}, AutomationAffectedPair{"r1", "m2"},
                             AutomationAffectedPair{"r1", "m1"})));

    // Lists run ids for a given limit. A failed read also gives an empty list, so the later checks
    // that name ids are the ones that prove the read works.
    auto ids = [&](std::int64_t limit) {
        std::vector<std::string> out;
        for (const auto& r :
             handle->list_automation_runs(limit).value_or(std::vector<AutomationRun>{})) {
            out.push_back(r.id);
        }
        return out;
    };
    EXPECT_THAT(ids(0), IsEmpty());
    EXPECT_THAT(ids(1), ElementsAre("u3"));
    EXPECT_EQ(ids(-1).size(), 5u);

    // The cut at 200 removes the three runs made at 100, whatever their kind, and keeps u2 at
    // exactly 200. The reversed u3 stays too, as only the time counts.
    ASSERT_THAT(handle->prune_automation_runs_for_bridge(200), IsOk());
    EXPECT_THAT(ids(-1), ElementsAre("u3", "u2"));
}

// ---- state ------------------------------------------------------------------------------------

TEST_F(AutomationTest, StateIsAbsentUntilSetAndKeepsTheLastValueEvenEmpty) {
    // A key never written is a successful read with nothing in it; the last line shows that an
    // empty string is kept as a value and not treated as removal.
    EXPECT_THAT(handle->get_automation_state("k"), Optional(std::nullopt));
    ASSERT_THAT(handle->set_automation_state("k", "[\"a\"]"), IsOk());
    ASSERT_THAT(handle->set_automation_state("k", ""), IsOk());
    EXPECT_THAT(handle->get_automation_state("k"), Optional(Optional(std::string())));
}

}  // namespace
}  // namespace corvanta_core
