/*
 * Checks the two pure steps that turn search input into SQL: cleaning free text into an FTS5
 * query, and turning a message scope into a condition with bound values. Both tests are tables of
 * named cases run in a loop, with the case name printed on failure, so a new rule needs just a new
 * row. No database is opened.
 */
#include "store/search/search.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using sqlite::Value;

// ---- query sanitising ----

TEST(SanitizeFtsQuery, Cases) {
    struct Case {
        const char* name;
        std::string query;
        std::string expected;
    };
    // AND, OR and NOT are FTS5 operators when bare and in upper case, so those words are expected
    // in quotes. NEAR is special only before a parenthesis, which the cleaning removes, so it
    // stays a plain word. The last case joins two literals because "\xffb" would be read as one
    // longer hex escape.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"punctuation and blanks only", " !?-*():\"' \t", ""},
        {"colon and hyphen split words", "re: foo-bar", "re* foo* bar*"},
        {"case kept, runs of blanks collapse", "  Hello   World  ", "Hello* World*"},
        {"operator words are quoted", "Q AND A", "Q* \"AND\"* A*"},
        {"every operator word", "this OR that NOT and", "this* \"OR\"* that* \"NOT\"* and*"},
        {"lower-case operators stay words", "or not", "or* not*"},
        {"near group is broken up", "NEAR(a b)", "NEAR* a* b*"},
        {"fts syntax characters", "a_b*c(d):e\"f'g^h+i{j}", "a* b* c* d* e* f* g* h* i* j*"},
        {"unicode letters and digits", "Grüße, 東京 ٣", "Grüße* 東京* ٣*"},
        {"numeric symbols kept", "½ ²", "½* ²*"},
        {"unicode white space splits", "x\u00A0y\u3000z", "x* y* z*"},
        {"non-alphanumeric symbols split", "a\u2014b\u00A9c", "a* b* c*"},
        {"invalid bytes split", std::string("a\xff") + "b", "a* b*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_fts_query(c.query), c.expected) << c.name;
    }
}

// ---- message scope ----

// Which messages a scope matches is asserted by SearchStoreTest.SearchMessagesAppliesScope;
// here: when the scope adds a condition at all, and the values it binds, in order.
TEST(AddMessageScope, Cases) {
    struct Case {
        const char* name;
        MessageSearchScope scope;
        bool adds_condition;
        std::vector<Value> params;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing set", {}, false, {}});
    {
        MessageSearchScope s;
        s.sender = " \t ";
        cases.push_back({"blank sender adds nothing", s, false, {}});
    }
    {
        MessageSearchScope s;
        // A list that is set but empty differs from one that is not set: it adds a condition that
        // binds nothing, so even the status "read" is absent from the expected values.
        s.channel_ids = std::vector<std::string>{};
        s.status = "read";
        cases.push_back({"empty channel list matches nothing", s, true, {}});
    }
    {
        MessageSearchScope s;
        s.channel_ids = std::vector<std::string>{"a", "b"};
        s.status = "read";
        s.message_type = "email";
        // The sender is expected trimmed and in lower case: "  Bob " binds as "bob".
        s.sender = "  Bob ";
        cases.push_back(
            {"every clause in order",
             s,
             true,
             {Value(std::string("a")), Value(std::string("b")), Value(std::string("read")),
              Value(std::string("email")), Value(std::string("bob"))}});
    }
    {
        MessageSearchScope s;
        // Sender is set before type here, yet the type is expected first: clause order is fixed,
        // not taken from the caller.
        s.sender = "  Bob ";
        s.message_type = "chat";
        cases.push_back({"blank fields skipped",
                         s,
                         true,
                         {Value(std::string("chat")), Value(std::string("bob"))}});
    }
    for (const auto& c : cases) {
        // A fresh Where for each case keeps conditions and values from leaking into the next.
        Where where;
        add_message_scope(where, c.scope, "col");
        EXPECT_EQ(!where.sql().empty(), c.adds_condition) << c.name;
        EXPECT_EQ(where.params(), c.params) << c.name;
    }
}

}  // namespace
}  // namespace corvanta_core::store
