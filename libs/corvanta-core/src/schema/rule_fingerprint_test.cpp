#include "schema/rule_fingerprint.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvanta_core::schema {
namespace {

TEST(CanonicalRuleJson, NormalisesParsableTextAndTrimsTheRest) {
    struct Case {
        const char* input;
        const char* canonical;
    };
    const Case cases[] = {
        // Members sorted at every depth, white space dropped, array order kept.
        {R"( { "v" : 1, "all" : [ {"value":true,"op":"equals","field":"unread"} ] } )",
         R"({"all":[{"field":"unread","op":"equals","value":true}],"v":1})"},
        // Floats keep a decimal point or exponent; integers stay plain.
        {R"({"b":1e3,"a":[2.50,7]})", R"({"a":[2.5,7],"b":1000.0})"},
        // Escapes only where JSON needs them; other characters as UTF-8.
        {R"(["\u00e9\/x","tab\there"])", "[\"\xC3\xA9/x\",\"tab\\there\"]"},
        {"\"plain string\"", "\"plain string\""},
        {"null", "null"},
        // Not JSON: only trimmed, Unicode white space included (U+2003 EM SPACE).
        {"  not json \n", "not json"},
        {"\xE2\x80\x83{\"v\":1,\xE2\x80\x83", "{\"v\":1,"},
        // The strict reader refuses a repeated member, so the text is kept as written.
        {R"( {"v":1,"v":2} )", R"({"v":1,"v":2})"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonical_rule_json(c.input), c.canonical) << c.input;
    }
}

TEST(AutomationRuleFingerprint, KnownAnswers) {
    struct Case {
        const char* conditions;
        const char* action;
        const char* params;
        const char* fingerprint;
    };
    // Digests computed independently over "<canonical conditions>\n<action>\n<canonical params>".
    const Case cases[] = {
        {R"({"v":1,"all":[{"field":"subject","op":"contains","value":"invoice"},{"field":"unread","op":"equals","value":true}]})",
         "archive", "{}", "cfa62f2b3efa7c8e6999ce1fd85856f3f87416363deeeb95420983f73842f253"},
        // Same conditions with other member order and spacing: same fingerprint.
        {R"({"all":[{"op":"contains","value":"invoice","field":"subject"},{"value":true,"field":"unread","op":"equals"}],"v":1})",
         "archive", " { } ", "cfa62f2b3efa7c8e6999ce1fd85856f3f87416363deeeb95420983f73842f253"},
        {"  not json  ", "trash", R"({ "preset" : "next_week" })",
         "29700ee98b52881c578b36f9240f15f420b8dab9f494df99fe9b32fbc6b71231"},
        {R"({"all":[{"field":"sender_email","op":"equals","value":"a@b.com"}],"v":1})", "archive",
         "{}", "7931c950306aae93c78f42f172c2fa06828febbb8fd06cbed9939f30293360fa"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automation_rule_fingerprint(c.conditions, c.action, c.params), c.fingerprint)
            << c.conditions;
    }
}

TEST(AutomationRuleFingerprint, ActionIsHashedUnchanged) {
    const std::string plain = rule_fingerprint("{}", "archive", "{}");
    EXPECT_NE(plain, rule_fingerprint("{}", " archive", "{}"));
    EXPECT_NE(plain, rule_fingerprint("{}", "Archive", "{}"));
    EXPECT_EQ(plain, automation_rule_fingerprint(" {} ", "archive", "{ }"));
    EXPECT_EQ(plain.size(), 64u);
}

}  // namespace
}  // namespace corvanta_core::schema
