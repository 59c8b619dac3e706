/*
 * Checks how stored rule conditions are parsed, how a whole rule is graded, and which rules or
 * conditions the selecting functions let through. The text tables run through `outcome`, which
 * folds a parse result into one word, and mostly through `one`, which wraps a single condition in
 * the version 1 object form so that a row shows just what varies. The later tests build complete
 * rules with `rule_with` and pass them to the functions that judge or select rules.
 */
#include "automation/conditions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace corvanta_core::automation {
namespace {

// The outcome of parse_conditions as the support vocabulary names it.
std::string outcome(std::string_view text) {
    auto parsed = parse_conditions(text);
    if (parsed) {
        return "supported";
    }
    // Any error kind other than Unsupported reads as "invalid", so a kind added later would be
    // counted there without a word.
    return parsed.error().kind == ConditionError::Kind::Unsupported ? "unsupported" : "invalid";
}

// Pastes its pieces in without escaping. `value` is raw JSON: a string must bring its own quotes,
// while true, 5 or null go in bare, which lets the tables tell the string "false" from the boolean
// false. `field` and `op` get their quotes here.
std::string one(std::string_view field, std::string_view op, std::string_view value) {
    return R"({"v":1,"all":[{"field":")" + std::string(field) + R"(","op":")" + std::string(op) +
           R"(","value":)" + std::string(value) + "}]}";
}

// The version is judged before the conditions. An empty list is invalid in version 1, yet version
// 2 with an empty list is unsupported, and so is version 2 with an unknown field and a null value.
// A version that is missing, negative, written as 1.0 or given as a string is invalid rather than
// unsupported.
TEST(ParseConditions, ShapeAndVersion) {
    struct Case {
        std::string text;
        const char* expected;
    };
    // Repeats are tolerated for unknown members alone: two `note` members pass, while a second
    // `op` makes its condition invalid. In the array forms the position gives the meaning, so
    // `[1]` lacks its list and a two-element condition lacks its value. The outer and inner forms
    // are independent: an array may hold object conditions.
    const Case cases[] = {
        {R"({"v":1,"all":[{"field":"subject","op":"contains","value":"invoice"},{"field":"unread","op":"equals","value":true}]})",
         "supported"},
        // Members in any order, unknown members skipped (even repeated ones), white space around.
        {R"( {"all":[{"value":"x","extra":1,"op":"contains","field":"subject"}],"note":1,"note":2,"v":1} )",
         "supported"},
        // The array forms of both records.
        {R"([1,[["subject","contains","invoice"]]])", "supported"},
        {R"([1,[{"field":"subject","op":"contains","value":"a"}]])", "supported"},
        {R"([1])", "invalid"},
        {R"([1,[["subject","contains"]]])", "invalid"},
        {R"([1,[],3])", "invalid"},
        {R"({"v":2,"all":[]})", "unsupported"},
        {R"({"v":2,"all":[{"field":"anything","op":"x","value":null}]})", "unsupported"},
        {R"({"all":[{"field":"subject","op":"contains","value":"a"}]})", "invalid"},
        {R"({"v":1})", "invalid"},
        {R"({"v":1,"all":[]})", "invalid"},
        {R"({"v":1,"v":1,"all":[]})", "invalid"},
        {R"({"v":-1,"all":[]})", "invalid"},
        {R"({"v":1.0,"all":[{"field":"subject","op":"contains","value":"a"}]})", "invalid"},
        {R"({"v":"1","all":[{"field":"subject","op":"contains","value":"a"}]})", "invalid"},
        {R"({"v":1,"all":{}})", "invalid"},
        {R"({"v":1,"all":[{"field":"subject","op":"contains"}]})", "invalid"},
        {R"({"v":1,"all":[{"field":"subject","op":"contains","value":"a","op":"x"}]})", "invalid"},
        {R"({"v":1,"all":[{"field":5,"op":"contains","value":"a"}]})", "invalid"},
        {R"({"v":1,"all":["subject"]})", "invalid"},
        {one("subject", "contains", R"("a")") + " x", "invalid"},
        {"not json", "invalid"},
        {"", "invalid"},
        {"{}", "invalid"},
        {"null", "invalid"},
    };
    for (const Case& c : cases) {
        // The text is streamed so that a failure names its row, and EXPECT lets the remaining rows
        // run.
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
    }
}

// In these rows `subject` goes with `contains` and the other accepted fields go with `equals`. A
// known field with another operator is unsupported, as is an unknown field, while a value of the
// wrong type or range is invalid. Field names are matched with case, so `Subject` is an unknown
// field.
TEST(ParseConditions, FieldOperatorAndValue) {
    struct Case {
        const char* field;
        const char* op;
        const char* value;
        const char* expected;
    };
    // An unread flag may be a boolean or the exact string "false", but not "TRUE", "yes" or 1. An
    // age is a number not below zero or a string holding one: "2.5e1" is read, while " 30" fails
    // for its leading space. 18446744073709551615 is 2^64 - 1, which does not fit a signed 64-bit
    // integer and must still be accepted.
    const Case cases[] = {
        {"sender_email", "equals", R"("a@b.com")", "supported"},
        {"sender_email", "contains", R"("a@b.com")", "unsupported"},
        {"sender_email", "equals", R"("")", "invalid"},
        {"sender_email", "equals", R"("   ")", "invalid"},
        // U+3000 IDEOGRAPHIC SPACE is white space too.
        {"sender_email", "equals", "\"\xE3\x80\x80\"", "invalid"},
        {"sender_email", "equals", "5", "invalid"},
        {"sender_domain", "equals", R"("@x.org")", "supported"},
        {"sender_domain", "contains", R"("x.org")", "unsupported"},
        {"subject", "contains", R"("invoice")", "supported"},
        {"subject", "equals", R"("invoice")", "unsupported"},
        {"account", "equals", R"("channel-1")", "supported"},
        {"account", "equals", "null", "invalid"},
        {"label", "equals", R"("Label_1")", "supported"},
        {"label", "equals", R"([])", "invalid"},
        {"unread", "equals", "true", "supported"},
        {"unread", "equals", "false", "supported"},
        {"unread", "equals", R"("false")", "supported"},
        {"unread", "equals", R"("TRUE")", "invalid"},
        {"unread", "equals", R"("yes")", "invalid"},
        {"unread", "equals", "1", "invalid"},
        {"unread", "contains", "true", "unsupported"},
        {"age_days", "equals", "0", "supported"},
        {"age_days", "equals", "7.5", "supported"},
        {"age_days", "equals", R"("30")", "supported"},
        {"age_days", "equals", R"("2.5e1")", "supported"},
        {"age_days", "equals", "18446744073709551615", "supported"},
        {"age_days", "equals", "-1", "invalid"},
        {"age_days", "equals", R"("-1")", "invalid"},
        {"age_days", "equals", R"("abc")", "invalid"},
        {"age_days", "equals", R"("NaN")", "invalid"},
        {"age_days", "equals", R"(" 30")", "invalid"},
        {"age_days", "equals", R"("")", "invalid"},
        {"age_days", "equals", "null", "invalid"},
        {"age_days", "contains", "3", "unsupported"},
        {"from", "equals", R"("a@b.com")", "unsupported"},
        {"Subject", "contains", R"("a")", "unsupported"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(one(c.field, c.op, c.value)), c.expected)
            << c.field << " " << c.op << " " << c.value;
    }
}

// Conditions are judged from the front and the first failure settles the result. The same two bad
// conditions give "invalid" in one order and "unsupported" in the other, so neither kind outranks
// the other across the list.
TEST(ParseConditions, FirstFailingConditionDecidesValueBeforeOperator) {
    const std::string bad_value = R"({"field":"unread","op":"equals","value":"yes"})";
    const std::string unknown = R"({"field":"importance","op":"equals","value":"high"})";
    EXPECT_EQ(outcome(R"({"v":1,"all":[)" + bad_value + "," + unknown + "]}"), "invalid");
    EXPECT_EQ(outcome(R"({"v":1,"all":[)" + unknown + "," + bad_value + "]}"), "unsupported");
    // A wrong operator with a bad value is invalid: the value is looked at first.
    EXPECT_EQ(outcome(one("unread", "contains", R"("yes")")), "invalid");
}

// Mixes an array condition with an object condition: both must end up as the same struct, in input
// order. The second value is compared with a boolean, not with the text "true".
TEST(ParseConditions, KeepsTheConditionsInOrder) {
    auto parsed = parse_conditions(
        R"({"v":1,"all":[["subject","contains","a"],{"field":"unread","op":"equals","value":true}]})");
    // These two checks are ASSERT and not EXPECT because the lines below depend on them: a failed
    // parse has no value to look into, and a short list would be indexed past its end.
    ASSERT_TRUE(parsed) << parsed.error().display();
    ASSERT_EQ(parsed->all.size(), 2u);
    EXPECT_EQ(parsed->all[0], (RuleCondition{"subject", "contains", "a"}));
    EXPECT_EQ(parsed->all[1], (RuleCondition{"unread", "equals", true}));
}

// Leaves `enabled` at the default of the struct, so a test that depends on it sets it itself.
// Every rule gets the same id, which a test must replace to tell rules apart.
AutomationRule rule_with(std::string entity, std::string action, std::string conditions) {
    AutomationRule rule;
    rule.id = "r";
    rule.entity_type = std::move(entity);
    rule.action = std::move(action);
    rule.conditions = std::move(conditions);
    rule.action_params = "{}";
    return rule;
}

// A rule is supported when the entity, the action and the conditions all are. Actions are matched
// with case, so `Archive` fails where `archive` passes. The grade of the conditions shows through
// once the other two pass: unreadable text makes the rule invalid, a version 2 text makes it
// unsupported.
TEST(RuleSupport, EntityActionAndConditions) {
    const std::string ok = one("subject", "contains", R"("a")");
    struct Case {
        AutomationRule rule;
        RuleSupport expected;
    };
    const Case cases[] = {
        {rule_with("message", "archive", ok), RuleSupport::Supported},
        {rule_with("message", "trash", ok), RuleSupport::Supported},
        {rule_with("message", "snooze", ok), RuleSupport::Supported},
        {rule_with("message", "mark_read", ok), RuleSupport::Supported},
        {rule_with("message", "delete", ok), RuleSupport::Unsupported},
        {rule_with("message", "Archive", ok), RuleSupport::Unsupported},
        {rule_with("thread", "archive", ok), RuleSupport::Unsupported},
        // The entity and action are judged before the conditions.
        {rule_with("thread", "archive", "not json"), RuleSupport::Unsupported},
        {rule_with("message", "archive", "not json"), RuleSupport::Invalid},
        {rule_with("message", "archive", R"({"v":2,"all":[]})"), RuleSupport::Unsupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rule_support(c.rule), c.expected)
            << c.rule.entity_type << " " << c.rule.action << " " << c.rule.conditions;
    }
    // `outcome` spells its words itself, so this is where the library's own spelling is checked,
    // for one value.
    EXPECT_EQ(rule_support_name(RuleSupport::Invalid), "invalid");
}

// The selection of runnable rules ignores `enabled`; the condition set takes enabled rules only
// and each distinct condition once.
TEST(RuleSelections, ApplicableRulesAndEnabledConditions) {
    const std::string subject = one("subject", "contains", R"("a")");
    const std::string sender = one("sender_email", "equals", R"("ann@x.org")");
    // Takes the rule by value, so each row of the list owns its copy and can be given its own id
    // and state.
    auto named = [](AutomationRule rule, std::string id, bool enabled) {
        rule.id = std::move(id);
        rule.enabled = enabled;
        return rule;
    };
    // The first four rules each have one thing that a selection may object to: disabled, another
    // action, another entity, unreadable conditions. The last two are fine but repeat conditions
    // met before. "other-action" is the first enabled rule, so it puts the subject condition ahead
    // of the sender condition in the collected set.
    const std::vector<AutomationRule> rules = {
        named(rule_with("message", "archive", subject), "disabled-ok", false),
        named(rule_with("message", "label", subject), "other-action", true),
        named(rule_with("thread", "trash", sender), "other-entity", true),
        named(rule_with("message", "trash", "not json"), "bad-conditions", true),
        named(rule_with("message", "mark_read", sender), "enabled-ok", true),
        named(rule_with("message", "snooze", subject), "same-condition", true),
    };
    std::vector<std::string> ids;
    for (const AutomationRule& rule : applicable_message_rules(rules)) {
        ids.push_back(rule.id);
    }
    // ElementsAre checks length and order as well, so the selection has to keep the input order.
    EXPECT_THAT(ids, ::testing::ElementsAre("disabled-ok", "enabled-ok", "same-condition"));

    // Enabled rules with readable conditions, whatever their entity or action: the thread rule's
    // sender condition and the shared subject condition each count once; the disabled rule and
    // the unreadable one add nothing.
    const auto conditions = enabled_rule_conditions(rules);
    ASSERT_EQ(conditions.size(), 2U);
    EXPECT_EQ(conditions[0].field, "subject");
    EXPECT_EQ(conditions[1].field, "sender_email");
    EXPECT_TRUE(
        enabled_rule_conditions({named(rule_with("message", "archive", subject), "x", false)})
            .empty());
}

// An address comes back when the rule is enabled, archives, and has one `sender_email` equality as
// its whole condition list. Each variant below copies the accepted rule and changes one of these
// points, so an empty result is due to that change.
TEST(ArchivedSenderOfRule, OnlyEnabledSingleSenderArchiveRules) {
    AutomationRule rule =
        rule_with("message", "archive", one("sender_email", "equals", R"(" Ann@X.org ")"));
    rule.enabled = true;
    // The stored value has outer spaces and capitals and the result has neither, so callers get a
    // normalised address and not the stored text.
    EXPECT_EQ(archived_sender_of_rule(rule), "ann@x.org");

    AutomationRule disabled = rule;
    disabled.enabled = false;
    EXPECT_EQ(archived_sender_of_rule(disabled), std::nullopt);
    AutomationRule trash = rule;
    trash.action = "trash";
    EXPECT_EQ(archived_sender_of_rule(trash), std::nullopt);
    // The added unread condition narrows the rule, so it no longer archives everything from that
    // sender.
    AutomationRule two = rule;
    two.conditions =
        R"({"v":1,"all":[["sender_email","equals","a@x.org"],["unread","equals",true]]})";
    EXPECT_EQ(archived_sender_of_rule(two), std::nullopt);
    // A domain can stand for many senders, so there is no single address to return.
    AutomationRule domain = rule;
    domain.conditions = one("sender_domain", "equals", R"("x.org")");
    EXPECT_EQ(archived_sender_of_rule(domain), std::nullopt);
}

}  // namespace
}  // namespace corvanta_core::automation
