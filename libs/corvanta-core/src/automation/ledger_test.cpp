/*
 * These tests run the ledger functions against an in-memory database, seeding message and run rows
 * through the real repositories and then checking returned plans, error texts and stored rows.
 * Times are offsets from one fixed instant, so the 30-day and 90-day limits can be tested to the
 * second. No test applies an inverse action: messages are seeded in the state they would have
 * afterwards.
 */
#include "automation/ledger.hpp"

#include "base/matchers_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "store/automation/automation.hpp"
#include "store/mail/message.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::automation {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kLedgerNow = 1'700'000'000;
constexpr double kLedgerDay = 86'400;

// GoogleTest builds a new fixture for each TEST_F, so rows from one test never reach another and
// ids such as "run" can be reused.
class LedgerTest : public ::testing::Test {
  protected:
    // The ASSERT in this helper returns from the helper alone; after a failed insert the calling
    // test carries on with the row absent.
    void message(std::string id, std::string status, bool read = false,
                 std::optional<double> snoozed_until = std::nullopt) {
        store::Message m;
        m.id = std::move(id);
        m.channel_id = "c1";
        m.type = "email";
        m.title = "t";
        m.status = std::move(status);
        m.is_read = read;
        m.snoozed_until = snoozed_until;
        ASSERT_THAT(messages.upsert(m), IsOk());
    }

    void run(std::string id, std::string action, std::string ids, double ran_at,
             std::string kind = "rule") {
        // Braced initialisers are evaluated left to right, so `kind` is compared with "rule"
        // before it is moved into the next field. Only rule runs get a rule id.
        AutomationRun r{
            std::move(id),   kind == "rule" ? std::optional<std::string>("r1") : std::nullopt,
            std::move(kind), std::move(action),
            "Archived",      0,
            std::move(ids),  ran_at,
            std::nullopt};
        ASSERT_THAT(runs.insert_run(r), IsOk());
    }

    // Members are initialised in declaration order, so `db` has to stay above the two repositories
    // built from it.
    std::shared_ptr<db::Database> db = testutil::open_memory();
    store::MessageRepository messages{db};
    store::AutomationRepository runs{db};
};

TEST_F(LedgerTest, CandidatesAreTheMessagesStillCarryingTheEffect) {
    for (const char* id : {"m1", "m2", "m3", "m4"}) {
        message(id, "archived");
    }
    message("m5", "pending");
    message("m6", "pending");
    // The seven ids mix four archived messages, two pending ones and one with no row, out of
    // sequence, to show that filtering keeps ledger order.
    run("run", "archive", R"(["m1","m5","m2","gone","m3","m6","m4"])", kLedgerNow - kLedgerDay);
    auto plan = automation_revert_candidates(db, "run", kLedgerNow);
    ASSERT_THAT(plan, IsOk());
    EXPECT_EQ(*plan, (AutomationRevertPlan{"run", "unarchive", {"m1", "m2", "m3", "m4"}, 7}));

    // This snooze ended five seconds before the run is examined, so nothing is left to undo, yet
    // the plan still succeeds and names its inverse.
    message("s1", "pending", false, kLedgerNow - 5);
    run("snooze", "snooze", R"(["s1"])", kLedgerNow - kLedgerDay);
    auto snoozed = automation_revert_candidates(db, "snooze", kLedgerNow);
    ASSERT_THAT(snoozed, IsOk());
    EXPECT_EQ(snoozed->inverse_action, "unsnooze");
    EXPECT_THAT(snoozed->message_ids, IsEmpty());

    // Status is "pending" here because mark_read is judged by the read flag alone.
    message("r1", "pending", true);
    message("t1", "deleted");
    run("read", "mark_read", R"(["r1"])", kLedgerNow);
    run("trash", "trash", R"(["t1"])", kLedgerNow);
    EXPECT_THAT(automation_revert_candidates(db, "read", kLedgerNow)->message_ids,
                ElementsAre("r1"));
    EXPECT_EQ(automation_revert_candidates(db, "read", kLedgerNow)->inverse_action, "mark_unread");
    EXPECT_THAT(automation_revert_candidates(db, "trash", kLedgerNow)->message_ids,
                ElementsAre("t1"));
}

TEST_F(LedgerTest, CandidateRefusals) {
    // The age is exactly 2,592,000 seconds, which is accepted; the next run is one second older
    // and is refused.
    run("ok", "archive", "[]", kLedgerNow - 30 * kLedgerDay);
    run("late", "archive", "[]", kLedgerNow - 30 * kLedgerDay - 1);
    run("sched", "archive", "[]", kLedgerNow, "scheduler");
    // Valid JSON of the wrong shape, so it gets past the parser and fails on the array check.
    run("bad", "archive", R"({"ids":[]})", kLedgerNow);
    // Rule kind, age and id list are all acceptable, so the check reached last, the one for an
    // inverse, is what refuses it.
    run("odd", "delete", "[]", kLedgerNow);
    struct Case {
        const char* run_id;
        const char* error;  // empty: succeeds
    };
    const Case cases[] = {
        {"ok", ""},
        {"late", "automation run is outside the 30-day revert window"},
        {"sched", "automation run cannot be reverted"},
        {"missing", "not found: automation run missing"},
        {"bad", "invalid JSON: automation run affected ids must be an array of strings"},
        {"odd", "automation action has no supported inverse"},
    };
    for (const Case& c : cases) {
        auto plan = automation_revert_candidates(db, c.run_id, kLedgerNow);
        if (std::string_view(c.error).empty()) {
            EXPECT_THAT(plan, IsOk()) << c.run_id;
        } else {
            // Must be fatal: calling error() on a result that holds a value is undefined
            // behaviour.
            ASSERT_FALSE(plan) << c.run_id;
            EXPECT_EQ(plan.error().display(), c.error) << c.run_id;
        }
    }
}

TEST_F(LedgerTest, FinishStampsTheSummaryOnce) {
    message("m1", "pending");
    message("m2", "pending");
    message("m3", "archived");
    // At 40 days old this run would be too late for the candidates call, but finishing it is still
    // allowed.
    run("run", "archive", R"(["m1","m2","m3","m4","m5"])", kLedgerNow - 40 * kLedgerDay);

    // "m1" is a listed id, yet the unlisted one beside it rejects the whole call, and the count
    // below confirms that no stamp was written.
    auto outsider = finish_automation_revert(db, "run", {"m1", "other"}, kLedgerNow);
    ASSERT_THAT(outsider, HasErrorKind(AutomationError::Kind::Other));
    EXPECT_EQ(outsider.error().display(),
              "reverted ids must be a subset of the durable automation run");
    EXPECT_EQ(testutil::count(*db,
                              "SELECT COUNT(*) FROM automation_run WHERE reversed_at IS "
                              "NOT NULL"),
              0);

    // No window here; m3 did not go back, m4 is gone.
    ASSERT_THAT(finish_automation_revert(db, "run", {"m1", "m2", "m3", "m4"}, kLedgerNow), IsOk());
    const auto stamped = testutil::value(runs.get_run("run"));
    ASSERT_TRUE(stamped);
    EXPECT_EQ(stamped->reversed_at, kLedgerNow);
    // Only m1 and m2 are pending. The total of 5 includes m5, which was listed but never passed
    // in.
    EXPECT_EQ(stamped->detail, "Reverted (2 of 5 \xE2\x80\x94 3 had changed since)");

    // The run is also past the window, but the reversed check comes first in
    // automation_revert_candidates, so its error is the one expected at the end.
    auto again = finish_automation_revert(db, "run", {}, kLedgerNow);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "automation run cannot be marked reverted");
    // A reverted run is no candidate either.
    EXPECT_EQ(automation_revert_candidates(db, "run", kLedgerNow).error().display(),
              "automation run cannot be reverted");
}

TEST_F(LedgerTest, FinishWithoutIdsAndOnAnEmptyList) {
    // Neither message exists, and none needs to: with no reverted ids no message is looked up, and
    // the run is stamped all the same.
    run("run", "mark_read", R"(["a","b"])", kLedgerNow);
    ASSERT_THAT(finish_automation_revert(db, "run", {}, kLedgerNow), IsOk());
    EXPECT_EQ(testutil::value(runs.get_run("run"))->detail,
              "Reverted (0 of 2 \xE2\x80\x94 2 had changed since)");
    // With an empty ledger list every passed id is foreign.
    run("empty", "archive", "[]", kLedgerNow);
    EXPECT_EQ(finish_automation_revert(db, "empty", {"a"}, kLedgerNow).error().display(),
              "reverted ids must be a subset of the durable automation run");
}

TEST_F(LedgerTest, PruneKeepsExactlyNinetyDays) {
    run("kept", "archive", "[]", kLedgerNow - 90 * kLedgerDay);
    run("pruned", "archive", "[]", kLedgerNow - 90 * kLedgerDay - 1);
    // A scheduler run is pruned like a rule run, since age is the only criterion.
    run("sched", "archive", "[]", kLedgerNow - 100 * kLedgerDay, "scheduler");
    ASSERT_THAT(prune_automation_ledger(db, kLedgerNow), IsOk());
    EXPECT_EQ(testutil::texts(*db, "SELECT id FROM automation_run"),
              std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace corvanta_core::automation
