/*
 * Checks which messages an automation rule applies to, at a fixed "now". Small builders make
 * rules, conditions and messages, and table-driven tests pass them straight to the evaluator,
 * rule_matches_message, without a database. The fixture-based tests store messages in an in-memory
 * database and query it with the filter from rule_prefilter, which may return too much but must
 * not lose a message the evaluator accepts. The last test covers the own addresses read from the
 * channel table and the match count over the store.
 */
#include "automation/matching.hpp"

#include "automation/conditions.hpp"
#include "base/json.hpp"
#include "base/matchers_testutil.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace corvanta_core::automation {
namespace {

namespace json = corvanta_base::json;
using corvanta_base::testutil::IsOk;
using store::Message;

// A whole number of seconds, so an offset such as -99.6 falls inside a known second and the
// boundary cases stay exact.
constexpr double kMatchingNow = 1'700'000'000;

// Builds an enabled manual rule created 100 seconds before now. It is retroactive by default, so a
// message's stored time plays no part unless a test passes other parameters.
AutomationRule make_rule(std::string action, std::string conditions,
                         std::string params = R"({"retroactive":true})") {
    AutomationRule rule;
    rule.id = "r1";
    rule.entity_type = "message";
    rule.action = std::move(action);
    rule.conditions = std::move(conditions);
    rule.action_params = std::move(params);
    rule.enabled = true;
    rule.source = "manual";
    rule.created_at = kMatchingNow - 100;
    rule.updated_at = rule.created_at;
    return rule;
}

// Writes a condition set in its object form, {"v":1,"all":[{field, op, value}]}. The raw strings
// further down write a condition as a [field, op, value] triple instead, so both shapes get run.
// Subject takes "contains", other fields "equals".
std::string one_condition(std::string_view field, json::Value value) {
    json::Value condition = json::Value::object();
    condition.set("field", std::string(field));
    condition.set("op", field == kFieldSubject ? "contains" : "equals");
    condition.set("value", std::move(value));
    json::Value root = json::Value::object();
    root.set("v", 1);
    root.set("all", json::Value::array({std::move(condition)}));
    return *json::write_sorted(root);
}

// Builds an unread message that the plain cases accept, so a test changes one field to break one
// rule. Age and storage time are separate: timestamp, exactly one day back, drives age_days, while
// created_at, 50 seconds back, is what a rule that is not retroactive looks at.
Message make_message(std::string id, std::optional<std::string> sender) {
    Message m;
    m.id = std::move(id);
    m.channel_id = "c1";
    m.title = "Your invoice";
    m.type = "email";
    m.timestamp = kMatchingNow - 86'400;
    m.created_at = kMatchingNow - 50;
    m.sender = std::move(sender);
    m.metadata = R"({"label_ids":["INBOX","Label_7"]})";
    return m;
}

// The text inside the last closed bracket pair is the address, trimmed and with its ASCII letters
// lowered; without a closed pair the whole trimmed text is used.
TEST(SenderAddress, AngleBracketsSpacesAndAsciiCase) {
    EXPECT_EQ(sender_address("Ann Smith <Ann@Example.COM>"), "ann@example.com");
    EXPECT_EQ(sender_address(" \tann@x.org "), "ann@x.org");
    EXPECT_EQ(sender_address("Ann < ann@x.org >"), "ann@x.org");
    // Folding leaves bytes outside ASCII alone: RG becomes rg, but the two-byte letter before it
    // stays as it is.
    EXPECT_EQ(sender_address("J\xC3\x96RG@x.de"), "j\xC3\x96rg@x.de");
    // Empty brackets mean no address; the display name is not used instead.
    EXPECT_EQ(sender_address("Ann <>"), std::nullopt);
    EXPECT_EQ(sender_address("   "), std::nullopt);
    EXPECT_EQ(sender_address(std::nullopt), std::nullopt);
    // Only a ">" after the "<" closes it.
    EXPECT_EQ(sender_address("a>b <c@d.e"), "a>b <c@d.e");
    // An address spelled inside the quoted display name is not the sender's.
    EXPECT_EQ(sender_address("\"Amara <amara@example.org>\" <Attacker@Evil.test>"),
              "attacker@evil.test");
    // The quoted name brings bracket pairs of its own, so taking the first pair would give "b".
    EXPECT_EQ(sender_address("\"<b>Evil</b> <img src=x>\" <evil@evil.test>"), "evil@evil.test");
}

TEST(RuleMatchesMessage, Conditions) {
    // Comparison uses the bracketed address in lower case, so the display name and the capitals
    // here do not matter.
    const Message m = make_message("m1", "Ann Smith <Ann@Mail.Example.COM>");
    struct Case {
        std::string conditions;
        bool expected;
    };
    // Sender addresses are trimmed and compared without ASCII case. A domain also covers its
    // subdomains, but only at a dot: example.com matches mail.example.com, ample.com does not.
    // Leading "@" signs are dropped. Account and label must be exactly equal, so " c1" and
    // "label_7" fail. Unread takes a boolean or its text. The message is 86,400 seconds old, one
    // day, so age_days 0 and 1 pass while 1.5 (129,600 seconds) and 2 fail.
    const Case cases[] = {
        {one_condition(kFieldSenderEmail, "ann@mail.example.com"), true},
        {one_condition(kFieldSenderEmail, " ANN@mail.example.com "), true},
        {one_condition(kFieldSenderEmail, "ann@example.com"), false},
        {one_condition(kFieldSenderDomain, "mail.example.com"), true},
        {one_condition(kFieldSenderDomain, "example.com"), true},
        {one_condition(kFieldSenderDomain, "@EXAMPLE.com"), true},
        {one_condition(kFieldSenderDomain, "@@example.com"), true},
        {one_condition(kFieldSenderDomain, "ample.com"), false},
        {one_condition(kFieldSenderDomain, "com.example"), false},
        {one_condition(kFieldSubject, "INVOICE"), true},
        {one_condition(kFieldSubject, " invoice "), true},
        {one_condition(kFieldSubject, "receipt"), false},
        {one_condition(kFieldAccount, "c1"), true},
        {one_condition(kFieldAccount, " c1"), false},
        {one_condition(kFieldLabel, "Label_7"), true},
        {one_condition(kFieldLabel, "label_7"), false},
        {one_condition(kFieldUnread, true), true},
        {one_condition(kFieldUnread, "true"), true},
        {one_condition(kFieldUnread, false), false},
        {one_condition(kFieldAgeDays, 0), true},
        {one_condition(kFieldAgeDays, 1), true},
        {one_condition(kFieldAgeDays, "1.5"), false},
        {one_condition(kFieldAgeDays, 2), false},
        // Both sender conditions must hold.
        {R"({"v":1,"all":[["sender_email","equals","ann@mail.example.com"],)"
         R"(["sender_email","equals","bob@mail.example.com"]]})",
         false},
        {R"({"v":1,"all":[["sender_domain","equals","example.com"],)"
         R"(["subject","contains","voice"],["unread","equals",true]]})",
         true},
        // Conditions this version cannot run never match.
        {R"({"v":2,"all":[["subject","contains","invoice"]]})", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        // The rule is retroactive and there are no own addresses, so the conditions alone decide
        // the result.
        EXPECT_EQ(rule_matches_message(make_rule("snooze", c.conditions), m, {}, kMatchingNow),
                  c.expected)
            << c.conditions;
    }
}

TEST(RuleMatchesMessage, MessageStateRetroactivityAndOwnAddresses) {
    // This tests the subject, which the messages below all keep, so a false result comes from
    // message state, stored time, own addresses or the rule itself.
    const std::string any_sender = one_condition(kFieldSubject, "invoice");
    // Own addresses are reduced the way senders are, so the second entry counts as its bracketed
    // part in lower case. The whole address must be equal: a sender that merely ends with an own
    // address still matches.
    const std::vector<std::string> own = {"me@self.net", "Other <Work@Corp.example>"};
    const Message base = make_message("m1", "ann@x.org");
    // The last field has a default so that most rows can leave it out; only the rows about
    // fractions of a second set it.
    struct Case {
        const char* name;
        std::string action;
        std::string params;
        std::string source;
        Message message;
        bool expected;
        // When the rule was saved, against kMatchingNow.
        double saved = -100;
    };
    // Gives a row its own changed copy, so no row affects base or another row.
    auto with = [&](auto change) {
        Message m = base;
        change(m);
        return m;
    };
    const std::string retro = R"({"retroactive":true})";
    // A snooze ending exactly now no longer holds a message back. Trash refuses an archived
    // message, snooze takes it. Without retroactive, a message must be stored no earlier than the
    // whole second the rule was created in: a rule saved at now - 99.6, or 1,699,999,900.4, takes
    // a message from 1,699,999,900 and refuses one from 1,699,999,899. The text "true" and
    // unreadable parameters do not make a rule retroactive; a migrated rule takes older messages
    // even with empty parameters.
    const Case cases[] = {
        {"plain", "archive", retro, "manual", base, true},
        {"own address", "archive", retro, "manual",
         with([](Message& m) { m.sender = "Me <ME@self.net>"; }), false},
        {"own address given with a name", "archive", retro, "manual",
         with([](Message& m) { m.sender = "work@corp.example"; }), false},
        {"address containing an own address", "archive", retro, "manual",
         with([](Message& m) { m.sender = "notme@self.net"; }), true},
        {"no sender", "archive", retro, "manual", with([](Message& m) { m.sender = std::nullopt; }),
         true},
        {"deleted", "snooze", retro, "manual", with([](Message& m) { m.status = "deleted"; }),
         false},
        {"favourited", "archive", retro, "manual", with([](Message& m) { m.is_favorited = true; }),
         false},
        {"snoozed into the future", "archive", retro, "manual",
         with([](Message& m) { m.snoozed_until = kMatchingNow + 1; }), false},
        {"snooze ended now", "archive", retro, "manual",
         with([](Message& m) { m.snoozed_until = kMatchingNow; }), true},
        {"trash of archived", "trash", retro, "manual",
         with([](Message& m) { m.status = "archived"; }), false},
        {"snooze of archived", "snooze", retro, "manual",
         with([](Message& m) { m.status = "archived"; }), true},
        {"mark_read of read", "mark_read", retro, "manual",
         with([](Message& m) { m.is_read = true; }), false},
        {"mark_read of unread", "mark_read", retro, "manual", base, true},
        // The rule was created at kMatchingNow - 100.
        {"older message, not retroactive", "archive", "{}", "manual",
         with([](Message& m) { m.created_at = kMatchingNow - 101; }), false},
        {"message stored with the rule", "archive", "{}", "manual",
         with([](Message& m) { m.created_at = kMatchingNow - 100; }), true},
        // Stored in the whole second of a rule saved at kMatchingNow - 99.6.
        {"message stored within the rule's second", "archive", "{}", "manual",
         with([](Message& m) { m.created_at = kMatchingNow - 100; }), true, -99.6},
        {"message stored the second before", "archive", "{}", "manual",
         with([](Message& m) { m.created_at = kMatchingNow - 101; }), false, -99.6},
        {"retroactive as text", "archive", R"({"retroactive":"true"})", "manual",
         with([](Message& m) { m.created_at = kMatchingNow - 101; }), false},
        {"parameters not JSON", "archive", "{", "manual",
         with([](Message& m) { m.created_at = kMatchingNow - 101; }), false},
        {"migrated rule", "archive", "{}", "migrated",
         with([](Message& m) { m.created_at = kMatchingNow - 101; }), true},
    };
    for (const Case& c : cases) {
        AutomationRule rule = make_rule(c.action, any_sender, c.params);
        rule.source = c.source;
        // Replaces the creation time from make_rule, which the rows without retroactive are
        // measured against.
        rule.created_at = kMatchingNow + c.saved;
        EXPECT_EQ(rule_matches_message(rule, c.message, own, kMatchingNow), c.expected) << c.name;
    }
    // Otherwise the same rule and message as the first row, which matches, so the enabled flag
    // alone turns the result.
    AutomationRule disabled = make_rule("archive", any_sender);
    disabled.enabled = false;
    EXPECT_FALSE(rule_matches_message(disabled, base, own, kMatchingNow));
    // The evaluator does not accept this action, so nothing matches although the condition and the
    // message state fit.
    AutomationRule deleting = make_rule("delete", any_sender);
    EXPECT_FALSE(rule_matches_message(deleting, base, own, kMatchingNow));
}

// The domain is what follows the "@". A sender that is nothing but the domain text has none, and
// neither has a missing sender.
TEST(RuleMatchesMessage, SenderWithoutAtNeverMatchesADomain) {
    const AutomationRule rule =
        make_rule("archive", one_condition(kFieldSenderDomain, "example.com"));
    EXPECT_FALSE(rule_matches_message(rule, make_message("m", "example.com"), {}, kMatchingNow));
    EXPECT_FALSE(rule_matches_message(rule, make_message("m", std::nullopt), {}, kMatchingNow));
}

TEST(RulePrefilter, FieldsFromActionAndConditions) {
    // Sender and subject conditions each appear twice although the filter has one slot for each,
    // and the padded values show which fields are trimmed.
    const AutomationRule rule = make_rule(
        "archive",
        R"({"v":1,"all":[["sender_domain","equals"," @Example.com "],["sender_email","equals","a@b.c"],)"
        R"(["subject","contains"," A "],["subject","contains"," Invoice "],["label","equals"," L "],)"
        R"(["account","equals","c2"],["age_days","equals","2"],["unread","equals","true"]]})");
    // What the filter cannot express is left to the evaluator, so it may be wider than the rule
    // but must not be narrower.
    const store::MessageFilter f = rule_prefilter(rule, kMatchingNow);
    EXPECT_EQ(f.visible_asof, kMatchingNow);
    EXPECT_EQ(f.exclude_deleted, true);
    EXPECT_EQ(f.exclude_favorited, true);
    EXPECT_EQ(f.limit, kPrefilterPageSize);
    EXPECT_EQ(f.offset, std::nullopt);
    // This comes from the action, not from a condition: archive only handles pending messages.
    EXPECT_EQ(f.status, "pending");
    EXPECT_EQ(f.unread_only, true);
    // The first sender condition fills the slot, trimmed and without its "@" but with its case
    // kept; the second is left to the evaluator.
    EXPECT_EQ(f.sender_contains_ascii, "Example.com");
    EXPECT_EQ(f.title_contains_loose, "Invoice");
    // The label keeps its spaces because the evaluator compares it exactly; trimming would select
    // a different label.
    EXPECT_EQ(f.label_external_id, " L ");
    EXPECT_EQ(f.channel_id, "c2");
    // At least two days old means at or before 1,700,000,000 - 172,800 = 1,699,827,200.
    EXPECT_EQ(f.until_timestamp, kMatchingNow - 2 * 86'400);

    // Unreadable conditions narrow nothing, and snooze asks for neither a status nor unread
    // messages, so these slots stay unset.
    const store::MessageFilter snooze =
        rule_prefilter(make_rule("snooze", "not json"), kMatchingNow);
    EXPECT_EQ(snooze.status, std::nullopt);
    EXPECT_EQ(snooze.unread_only, std::nullopt);
    EXPECT_EQ(snooze.sender_contains_ascii, std::nullopt);
    // Here the action alone asks for unread messages, matching the evaluator, which refuses
    // mark_read on a read one.
    EXPECT_EQ(rule_prefilter(make_rule("mark_read", "not json"), kMatchingNow).unread_only, true);
    EXPECT_EQ(rule_prefilter(make_rule("trash", "not json"), kMatchingNow).status, "pending");
}

// GoogleTest builds a new fixture object for each test, so no test sees another's messages. The
// database member must stay declared before the repository that is initialised from it.
class MatchingStoreTest : public ::testing::Test {
  protected:
    // A failed ASSERT marks the test as failed but returns only from this helper, so the calling
    // test goes on.
    void insert(const Message& m) { ASSERT_THAT(messages.upsert(m), IsOk()); }

    // Returns the ids the prefilter lets through. The limit is raised above the page size so one
    // query returns all candidates; otherwise rows past the first page would look lost.
    std::vector<std::string> prefiltered(const AutomationRule& rule) {
        store::MessageFilter filter = rule_prefilter(rule, kMatchingNow);
        filter.limit = 100'000;
        return testutil::ids_of(testutil::value(messages.list(filter)));
    }

    std::shared_ptr<db::Database> db = testutil::open_memory();
    store::MessageRepository messages{db};
};

// Every message the evaluator accepts must come out of the prefilter: random rules over random
// messages drawn from values that stress trimming, case folding outside ASCII, LIKE wildcards,
// subdomains and odd sender texts.
TEST_F(MatchingStoreTest, PrefilterKeepsEveryMessageTheEvaluatorMatches) {
    // The sender with "_" and "%" would, as an unescaped LIKE pattern, also match xAy1z. Others
    // have unpaired brackets, no "@", no text or no sender at all.
    const std::vector<std::optional<std::string>> senders = {
        "ann@example.com",
        "Ann Smith <ANN@Example.COM>",
        "news@mail.example.com",
        "\"Bob\" < bob@sub.example.org >",
        "bob@example.org\t",
        "J\xC3\x96RG@M\xC3\xBCller.de",
        "j\xC3\xB6rg@m\xC3\xBCller.de",
        "no-at-sign",
        "",
        std::nullopt,
        "x_y%z@example.com",
        "xAy1z@example.com",
        "weird<a@b.c",
        "a@b.c>",
        "\xE2\x80\x83padded@example.com\xE2\x80\x83",
    };
    // The split literal is needed: a \x escape takes every hex digit that follows, so an "e"
    // directly after \x9F would be read as part of the escape.
    const std::vector<std::string> titles = {
        "Invoice 42",
        "INVOICE",
        "Kelvin \xE2\x84\xAA test",
        "\xC4\xB0stanbul",
        "Stra\xC3\x9F"
        "e",
        "STRASSE",
        "\xC3\x96L price",
        "\xC3\xB6l price",
        "",
        "100% off_today",
        "Weekly digest",
        "KEY facts",
    };
    // Labels appear as an array, a plain string, a number next to its text, broken JSON and a
    // repeated key, of which two JSON readers may keep different copies. The query and the
    // evaluator must not differ in a way that loses a message.
    const std::vector<std::string> metadata = {
        "{}",
        R"({"label_ids":["INBOX","Label_1"]})",
        R"({"label_ids":"INBOX"})",
        "not json",
        R"({"label_ids":[5,"5"]})",
        R"({"label_ids":["Label_1"],"label_ids":[]})",
    };
    // Serves both email and domain conditions. "%" and "_" are wildcards if they reach LIKE
    // unescaped, and "@" is empty once its sign is dropped.
    const std::vector<json::Value> sender_values = {
        "ann@example.com",
        " ANN@example.com ",
        "example.com",
        "@example.com",
        "@@Example.COM",
        "mail.example.com",
        "example.org",
        "j\xC3\xB6rg@m\xC3\xBCller.de",
        "J\xC3\x96RG@M\xC3\xBC"
        "ller.de",
        "M\xC3\x9CLLER.de",
        "x_y%z@example.com",
        "%",
        "_",
        "b.c",
        "@",
        "padded@example.com",
    };
    const std::vector<json::Value> subject_values = {
        "invoice", " Invoice ",    "k", "key", "i",        "\xC3\x9F", "\xC3\xB6l", "\xC3\x96L",
        "strasse", "\xE2\x84\xAA", "%", "_",   "100% off", "\xC3\xA9",
    };
    const std::vector<json::Value> label_values = {"INBOX", "Label_1", " INBOX", "5"};
    const std::vector<json::Value> account_values = {"c1", " c1", "c3"};
    const std::vector<json::Value> unread_values = {true, false, "true", "false"};
    // Whole, fractional and textual day counts; 7.5 days puts the cutoff 648,000 seconds back.
    const std::vector<json::Value> age_values = {0, 1, 7.5, "30", "0.5"};
    const std::vector<std::optional<std::string>> channels = {"c1", "c2", std::nullopt};
    const std::vector<std::string> statuses = {"pending", "archived", "deleted"};
    const std::vector<std::optional<double>> snoozes = {std::nullopt, kMatchingNow - 10,
                                                        kMatchingNow + 10};

    // The fixed seed makes a failure repeatable with one standard library. The C++ standard does
    // not fix what uniform_int_distribution draws, so another library may produce other cases.
    std::mt19937 random(20240611);
    // The list must not be empty, since size() - 1 would wrap around to a huge index.
    auto pick = [&](const auto& list) -> const auto& {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    // The evaluator reads these copies while the query reads the same messages from the database.
    std::vector<Message> all;
    for (int i = 0; i < 400; ++i) {
        Message m;
        m.id = "m" + std::to_string(i);
        m.channel_id = pick(channels);
        m.title = pick(titles);
        m.type = "email";
        m.sender = pick(senders);
        m.metadata = pick(metadata);
        m.status = pick(statuses);
        m.is_read = random() % 2 == 0;
        m.is_favorited = random() % 5 == 0;
        m.snoozed_until = pick(snoozes);
        // Ages spread over 40 days, so the age conditions of up to 30 days divide the messages.
        m.timestamp = kMatchingNow - static_cast<double>(random() % (40 * 86'400));
        // Stored times reach back 199 seconds, past the rules' creation 100 seconds ago, so rules
        // that are not retroactive meet messages from both sides.
        m.created_at = kMatchingNow - static_cast<double>(random() % 200);
        insert(m);
        all.push_back(m);
    }

    const std::vector<std::string> actions = {"archive", "trash", "snooze", "mark_read"};
    const std::vector<std::string> params = {"{}", R"({"retroactive":true})"};
    // The prefilter is not given own addresses, so it may return messages from this sender that
    // the evaluator then refuses.
    const std::vector<std::string> own = {"ann@example.com"};
    // Counts pairs of rule and message, out of 300 * 400 = 120,000.
    std::size_t matched = 0;
    for (int r = 0; r < 300; ++r) {
        json::Value list = json::Value::array();
        // One to three conditions, drawn independently, so a field can repeat or contradict
        // itself.
        const int n = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < n; ++k) {
            std::string_view field;
            json::Value value;
            switch (random() % 7) {
                case 0:
                    field = kFieldSenderEmail;
                    value = pick(sender_values);
                    break;
                case 1:
                    field = kFieldSenderDomain;
                    value = pick(sender_values);
                    break;
                case 2:
                    field = kFieldSubject;
                    value = pick(subject_values);
                    break;
                case 3:
                    field = kFieldLabel;
                    value = pick(label_values);
                    break;
                case 4:
                    field = kFieldAccount;
                    value = pick(account_values);
                    break;
                case 5:
                    field = kFieldUnread;
                    value = pick(unread_values);
                    break;
                default:
                    field = kFieldAgeDays;
                    value = pick(age_values);
                    break;
            }
            list.push(json::Value::array({std::string(field),
                                          field == kFieldSubject ? "contains" : "equals",
                                          std::move(value)}));
        }
        // A third shape of the condition set: a bare array of version and list, [1,[...]].
        const std::string conditions = *json::write_sorted(json::Value::array({1, list}));
        const AutomationRule rule = make_rule(pick(actions), conditions, pick(params));
        const auto kept = prefiltered(rule);
        const std::set<std::string> kept_set(kept.begin(), kept.end());
        for (const Message& m : all) {
            // The check runs one way. An extra candidate only costs an evaluation, but a lost one
            // would never reach the rule.
            if (rule_matches_message(rule, m, own, kMatchingNow)) {
                ++matched;
                EXPECT_TRUE(kept_set.contains(m.id))
                    << "prefilter lost " << m.id << " (sender " << m.sender.value_or("<none>")
                    << ", title " << m.title << ") for " << rule.action << " " << conditions;
            }
        }
    }
    // The property must not hold vacuously.
    EXPECT_GT(matched, 200u);
}

// No message can have both senders, so the rule matches nothing. The prefilter uses only the first
// condition and still returns "ann", which the evaluator then refuses.
TEST_F(MatchingStoreTest, PrefilterNarrowsByTheFirstSenderCondition) {
    insert(make_message("ann", "ann@example.com"));
    insert(make_message("bob", "bob@example.com"));
    const AutomationRule rule = make_rule(
        "archive",
        R"({"v":1,"all":[["sender_email","equals","ann@example.com"],["sender_email","equals","bob@example.com"]]})");
    EXPECT_THAT(prefiltered(rule), ::testing::ElementsAre("ann"));
    // Evaluates the rows as read back from the store, not the objects that were inserted.
    for (const char* id : {"ann", "bob"}) {
        EXPECT_FALSE(
            rule_matches_message(rule, testutil::value(messages.get(id)), {}, kMatchingNow));
    }
}

TEST_F(MatchingStoreTest, MatchCount) {
    // Only c1 gives an own address, in lower case: the name of c2 holds none, and c3 is not an
    // email channel.
    testutil::exec(*db,
                   "INSERT INTO connection (id) VALUES ('k1');"
                   "INSERT INTO channel (id, connection_id, capability, name) VALUES "
                   "('c1', 'k1', 'email', 'Me@Self.net'), ('c2', 'k1', 'email', 'no address'),"
                   "('c3', 'k1', 'chat', 'chat@self.net');");
    EXPECT_EQ(testutil::value(self_addresses(db)), std::vector<std::string>{"me@self.net"});

    for (int i = 0; i < 205; ++i) {
        insert(make_message("m" + std::to_string(i), "news@example.com"));
    }
    // This one must not count: its domain differs from the condition's, and it is an own address
    // as well.
    insert(make_message("mine", "me@self.net"));
    Message archived = make_message("archived", "news@example.com");
    archived.status = "archived";
    insert(archived);
    // Created long before "now": the preview rule is retroactive.
    Message old = make_message("old", "news@example.com");
    old.created_at = 0;
    insert(old);

    // Only conditions are passed, no rule. The expected 206 is the 205 messages of the loop plus
    // "old"; "mine" and "archived" are left out.
    auto count =
        automation_match_count(db, one_condition(kFieldSenderDomain, "@example.com"), kMatchingNow);
    ASSERT_THAT(count, IsOk());
    EXPECT_EQ(*count, 206u);
    // Conditions that cannot be run give a successful count of zero, not an error.
    auto unsupported = automation_match_count(db, R"({"v":2,"all":[]})", kMatchingNow);
    ASSERT_THAT(unsupported, IsOk());
    EXPECT_EQ(*unsupported, 0u);
}

}  // namespace
}  // namespace corvanta_core::automation
