/*
 * Runs the automation rule functions against an in-memory database and checks both what they
 * return and what the repository then holds. Each test builds its input with `draft`, passes it to
 * create, save, enable or status, and reads the row back through `stored`. Identity rests on the
 * fingerprint, so several tests depend on which drafts share one. The boolean inside a successful
 * result tells a new row from an existing one.
 */
#include "automation/rules.hpp"

#include "base/matchers_testutil.hpp"
#include "schema/rule_fingerprint.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::automation {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;

// The default conditions of `draft`: two drafts that keep them and the default action have the
// same fingerprint, whatever their ids.
constexpr const char* kInvoice =
    R"({"v":1,"all":[{"field":"subject","op":"contains","value":"invoice"},{"field":"unread","op":"equals","value":true}]})";
constexpr const char* kInvoiceReordered =
    R"( {"all":[{"op":"contains","value":"invoice","field":"subject"},{"value":true,"field":"unread","op":"equals"}],"v":1} )";

// Positional initialisation, so the values must stay in the order of the struct's fields. The 1000
// at the end is the creation time that later checks expect.
AutomationRuleDraft draft(std::string id, std::string conditions = kInvoice) {
    return AutomationRuleDraft{
        std::move(id), "Invoices", std::move(conditions), "archive", "{}", true, "manual", 1000};
}

class RulesTest : public ::testing::Test {
  protected:
    // Two layers are tested: the outer one fails on a read error, the inner one is empty when no
    // rule has the id. Either is recorded as a failure, and a default rule comes back so that
    // nothing empty is dereferenced.
    AutomationRule stored(std::string_view id) {
        auto rule = repo.get_rule(id);
        EXPECT_TRUE(rule && *rule) << id;
        return rule && *rule ? **rule : AutomationRule{};
    }

    std::shared_ptr<db::Database> db = testutil::open_memory();
    // Declared after `db`, because members are initialised in declaration order and this one reads
    // `db`.
    store::AutomationRepository repo{db};
};

TEST_F(RulesTest, CreateFillsTheRuleAndDeduplicatesByFingerprint) {
    auto created = create_automation_rule(repo, draft("r1"));
    ASSERT_THAT(created, IsOk());
    EXPECT_TRUE(*created);
    const AutomationRule rule = stored("r1");
    EXPECT_EQ(rule.entity_type, "message");
    // A literal digest: one recomputed with the same function would still match after a change to
    // its input or format.
    EXPECT_EQ(rule.fingerprint, "cfa62f2b3efa7c8e6999ce1fd85856f3f87416363deeeb95420983f73842f253");
    EXPECT_EQ(rule.hit_count, 0);
    EXPECT_EQ(rule.last_run_at, std::nullopt);
    EXPECT_EQ(rule.created_at, 1000);
    EXPECT_EQ(rule.updated_at, 1000);

    // Same conditions in another member order and spacing, another name: nothing new.
    AutomationRuleDraft twin = draft("r2", kInvoiceReordered);
    twin.name = "Other";
    // The switch is no part of a rule's identity either; a differing value still meets the stored
    // fingerprint.
    twin.enabled = false;
    auto second = create_automation_rule(repo, twin);
    ASSERT_THAT(second, IsOk());
    // A duplicate is a success holding false, not an error.
    EXPECT_FALSE(*second);
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM automation_rule"), 1);
}

TEST_F(RulesTest, UnsupportedRulesAreRefusedAndNothingIsWritten) {
    struct Case {
        AutomationRuleDraft draft;
    };
    // Three separate grounds for refusal: conditions that do not parse, a condition version of 2,
    // and an action that is not supported.
    AutomationRuleDraft not_json = draft("a", "  not json ");
    AutomationRuleDraft newer = draft("b", R"({"v":2,"all":[]})");
    AutomationRuleDraft deleting = draft("c");
    deleting.action = "delete";
    for (const AutomationRuleDraft& d : {not_json, newer, deleting}) {
        auto created = create_automation_rule(repo, d);
        ASSERT_THAT(created, HasErrorKind(AutomationError::Kind::Other)) << d.id;
        EXPECT_EQ(created.error().display(),
                  "automation rule uses an unsupported condition or action");
        // Saving refuses the same drafts although none of their ids is stored, so the create path
        // of a save is checked too.
        auto saved = save_automation_rule(repo, d, 2000);
        EXPECT_THAT(saved, HasErrorKind(AutomationError::Kind::Other)) << d.id;
    }
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM automation_rule"), 0);
}

TEST_F(RulesTest, SaveCreatesOrEditsKeepingOrigin) {
    auto created = save_automation_rule(repo, draft("r1"), 1500);
    ASSERT_THAT(created, IsOk());
    EXPECT_TRUE(*created);

    AutomationRuleDraft edit = draft("r1", R"({"v":1,"all":[["subject","contains","receipt"]]})");
    edit.name = "Receipts";
    edit.action = "mark_read";
    edit.enabled = false;
    // Origin fields are set to other values here to show that an edit ignores them: the row keeps
    // "manual" and 1000, not "card_accept" and 5.
    edit.source = "card_accept";
    edit.created_at = 5;
    auto saved = save_automation_rule(repo, edit, 3000);
    ASSERT_THAT(saved, IsOk());
    EXPECT_FALSE(*saved);
    const AutomationRule rule = stored("r1");
    EXPECT_EQ(rule.name, "Receipts");
    EXPECT_EQ(rule.action, "mark_read");
    EXPECT_FALSE(rule.enabled);
    EXPECT_EQ(rule.source, "manual");
    EXPECT_EQ(rule.created_at, 1000);
    EXPECT_EQ(rule.updated_at, 3000);
    // The fingerprint follows the edited conditions and action. This also frees the invoice
    // fingerprint, which lets `r2` be created with it further down.
    EXPECT_EQ(rule.fingerprint,
              schema::automation_rule_fingerprint(edit.conditions, "mark_read", "{}"));

    // Saving unchanged still answers false.
    auto again = save_automation_rule(repo, edit, 3100);
    ASSERT_THAT(again, IsOk());
    // False says that the row already existed, not that nothing changed: the real edit above gave
    // false as well.
    EXPECT_FALSE(*again);

    // An edit onto another rule's fingerprint fails and leaves the rule as it was.
    ASSERT_THAT(create_automation_rule(repo, draft("r2")), IsOk());
    // The default draft would turn `r1` back into the invoice rule, whose fingerprint now belongs
    // to `r2`.
    auto clash = save_automation_rule(repo, draft("r1"), 4000);
    EXPECT_THAT(clash, HasErrorKind(AutomationError::Kind::Storage));
    // The storage failure's own text, nothing put before it.
    EXPECT_TRUE(clash.error().display().starts_with("sqlite error: ")) << clash.error().display();
    EXPECT_EQ(stored("r1").name, "Receipts");
}

TEST_F(RulesTest, EnableSwitchAndStatuses) {
    ASSERT_THAT(create_automation_rule(repo, draft("r1")), IsOk());
    EXPECT_THAT(update_automation_rule_enabled(repo, "missing", false, 10),
                HasErrorKind(AutomationError::Kind::NotFound));
    EXPECT_EQ(update_automation_rule_enabled(repo, "missing", false, 10).error().display(),
              "not found: automation rule");

    // A rule stored by an older or newer version that this one cannot run.
    AutomationRule thread_rule =
        rule_from_draft(draft("r2", R"({"v":1,"all":[["subject","contains","x"]]})"));
    // Set on the finished rule and inserted through the repository, which goes around the checks
    // of `create_automation_rule`.
    thread_rule.entity_type = "thread";
    thread_rule.created_at = 2000;
    ASSERT_THAT(repo.insert_rule(thread_rule), IsOk());
    // The switch works on this rule too, and changes the flag and the update time while the
    // fingerprint stays.
    ASSERT_THAT(update_automation_rule_enabled(repo, "r2", false, 2500), IsOk());
    EXPECT_FALSE(stored("r2").enabled);
    EXPECT_EQ(stored("r2").updated_at, 2500);
    EXPECT_EQ(stored("r2").fingerprint, thread_rule.fingerprint);

    auto statuses = automation_rule_statuses(repo);
    ASSERT_THAT(statuses, IsOk());
    // The newer rule (2000 against 1000) is expected first.
    EXPECT_EQ(*statuses, (std::vector<AutomationRuleStatus>{{"r2", true}, {"r1", false}}));
}

}  // namespace
}  // namespace corvanta_core::automation
