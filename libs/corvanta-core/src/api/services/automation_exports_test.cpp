// Creating, saving and switching automation rules through the public functions on a real
// account: the safety checks refuse what this version cannot run, with the storage error's
// texts, and write nothing then.

#include "corvanta/automation_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/handle_fixture_testutil.hpp"
#include "base/matchers_testutil.hpp"

namespace corvanta_core::api {
namespace {

using corvanta_base::testutil::IsOk;

// The accepted shape that these tests start from: format version 1 with one condition.
constexpr std::string_view kSubject =
    R"({"v":1,"all":[{"field":"subject","op":"contains","value":"invoice"}]})";
// The full display text, with the prefix that kind Other adds; a NotFound error starts with "not
// found: " instead.
constexpr std::string_view kUnsupported =
    "storage error: automation rule uses an unsupported condition or action";

// Builds a draft that is accepted as long as the conditions and action are. created_at is 100,
// below the times of 200 and more passed to save, so a changed updated_at can be told from it.
AutomationRuleDraft draft(std::string id, std::string_view conditions,
                          std::string action = "archive") {
    AutomationRuleDraft d;
    d.id = std::move(id);
    d.name = "Invoices";
    d.conditions = std::string(conditions);
    d.action = std::move(action);
    d.action_params = "{}";
    d.enabled = true;
    d.source = "manual";
    d.created_at = 100;
    return d;
}

class AutomationRulesTest : public testutil::HandleFixture {
  protected:
    // Counts through the handle and not through the functions under test. It uses EXPECT because
    // ASSERT needs a function that returns void; the 0 given on failure cannot hide the failure,
    // which is already noted by then.
    std::size_t stored_rules() {
        auto rules = handle->list_automation_rules();
        EXPECT_THAT(rules, IsOk());
        return rules ? rules->size() : 0;
    }
};

TEST_F(AutomationRulesTest, CreateAndSaveRefuseWhatTheChecksRefuse) {
    struct Case {
        const char* label;
        std::string conditions;
        std::string action;
    };
    // The first six cases have bad conditions with a good action, the last the reverse. Which
    // operators are allowed depends on the field: contains is fine for subject but refused for
    // sender_email. The blank value case therefore uses equals, so that only its value is wrong.
    const std::vector<Case> cases = {
        {"newer format", R"({"v":2,"all":[{"field":"subject","op":"contains","value":"x"}]})",
         "archive"},
        {"no version", R"({"all":[{"field":"subject","op":"contains","value":"x"}]})", "archive"},
        {"no conditions", R"({"v":1,"all":[]})", "archive"},
        {"wrong operator",
         R"({"v":1,"all":[{"field":"sender_email","op":"contains","value":"a"}]})", "archive"},
        {"blank value", R"({"v":1,"all":[{"field":"sender_email","op":"equals","value":"  "}]})",
         "archive"},
        {"not JSON", "archive everything", "archive"},
        {"unknown action", std::string(kSubject), "delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto created = create_automation_rule(*handle, draft("new", c.conditions, c.action));
        // Must stop here on success, because reading error() of a result that holds a value is
        // undefined.
        ASSERT_FALSE(created.has_value());
        EXPECT_EQ(created.error().kind, CoreStorageErrorKind::Other);
        EXPECT_EQ(created.error().display(), kUnsupported);
        auto saved = save_automation_rule(*handle, draft("new", c.conditions, c.action), 200);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().display(), kUnsupported);
        // Checked after both calls in each round, so a refused rule that was stored all the same
        // shows up under its own label. It also lets every case reuse the id "new".
        EXPECT_EQ(stored_rules(), 0u);
    }
}

TEST_F(AutomationRulesTest, CreateSaveAndEnable) {
    // Comparing the whole result with true fails for an error as well as for false.
    EXPECT_EQ(create_automation_rule(*handle, draft("r1", kSubject)), true);
    // The same shape in another key order and spacing is a duplicate.
    EXPECT_EQ(
        create_automation_rule(
            *handle,
            draft(
                "r2",
                R"({ "all": [ {"value":"invoice","op":"contains","field":"subject"} ], "v": 1 })")),
        false);
    // A new id through save creates; an existing one is updated and gives false.
    EXPECT_EQ(save_automation_rule(*handle, draft("r3", kSubject, "mark_read"), 200), true);
    // Only the name differs from the stored r3, so the fingerprint is unchanged and the rule must
    // not collide with itself.
    AutomationRuleDraft renamed = draft("r3", kSubject, "mark_read");
    renamed.name = "Read invoices";
    EXPECT_EQ(save_automation_rule(*handle, renamed, 300), false);
    auto stored = handle->get_automation_rule("r3");
    ASSERT_THAT(stored, IsOk());
    // Two checks before the fields are read: the call worked, and a rule with that id was found.
    ASSERT_TRUE(stored->has_value());
    EXPECT_EQ((*stored)->name, "Read invoices");
    EXPECT_EQ((*stored)->updated_at, 300);
    // An edit that collides with another rule's fingerprint fails and changes nothing.
    auto collided = save_automation_rule(*handle, draft("r3", kSubject), 400);
    // With the default action archive, r3 would equal r1. It was accepted earlier with mark_read,
    // so the action counts towards the fingerprint along with the conditions.
    ASSERT_FALSE(collided.has_value());
    EXPECT_EQ(collided.error().kind, CoreStorageErrorKind::Other);
    // An unsupported edit of an existing rule is refused too.
    auto bad_edit = save_automation_rule(*handle, draft("r3", kSubject, "delete"), 400);
    ASSERT_FALSE(bad_edit.has_value());
    EXPECT_EQ(bad_edit.error().display(), kUnsupported);

    ASSERT_THAT(update_automation_rule_enabled(*handle, "r1", false, 500), IsOk());
    auto off = handle->get_automation_rule("r1");
    ASSERT_THAT(off, IsOk());
    EXPECT_FALSE((*off)->enabled);
    auto missing = update_automation_rule_enabled(*handle, "nope", true, 500);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, CoreStorageErrorKind::NotFound);
    EXPECT_EQ(missing.error().display(), "not found: automation rule");
}

TEST_F(AutomationRulesTest, ARuleThisVersionCannotRunCanStillBeSwitchedOffAndIsReported) {
    // Inserted through the handle, since the public create function would refuse it. Conditions,
    // action and parameters are those of an accepted draft; the entity type "thread" sets it
    // apart.
    AutomationRule rule;
    rule.id = "future";
    rule.entity_type = "thread";
    rule.conditions = std::string(kSubject);
    rule.action = "archive";
    rule.action_params = "{}";
    rule.source = "manual";
    // A made-up fingerprint, so that the "ok" rule below, with the same conditions and action, is
    // not taken for a duplicate.
    rule.fingerprint = std::string(64, 'f');
    rule.created_at = 50;
    ASSERT_THAT(handle->insert_automation_rule(rule), IsOk());
    ASSERT_TRUE(create_automation_rule(*handle, draft("ok", kSubject)).value_or(false));
    ASSERT_THAT(update_automation_rule_enabled(*handle, "future", false, 60), IsOk());
    auto statuses = automation_rule_statuses(*handle);
    ASSERT_THAT(statuses, IsOk());
    // The comparison depends on order: "ok", created at 100, comes before "future", created at 50.
    // The flag is true for the rule that cannot run, and a rule that is switched off is still
    // listed.
    const std::vector<AutomationRuleStatus> expected = {{"ok", false}, {"future", true}};
    EXPECT_EQ(*statuses, expected);
}

}  // namespace
}  // namespace corvanta_core::api
