/*
 * Exercises validation, fingerprints, fact extraction and matching through the public functions,
 * mainly with tables of named cases. Small helpers build inputs and facts from a few strings;
 * compiled() takes an input through compile_detection_rule, and the resulting rule is run against
 * facts from facts_with() or from message_facts() on a stored() message. SCOPED_TRACE adds the
 * case name to a failure, so it is clear which row broke. Two tests also bound the running time,
 * to catch a search whose cost explodes.
 */
#include "assist/detection/detection_rules.hpp"

#include "base/hash.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvanta_core::detection {
namespace {

// Leaves confidence, match_count_min and header absent, so a case sets only what it is about.
DetectionRuleInput rule(std::string type, std::string value) {
    DetectionRuleInput in;
    in.source_slug = "acme";
    in.rule_type = std::move(type);
    in.value = std::move(value);
    return in;
}

DetectionRuleInput header_rule(std::string header, std::string pattern) {
    DetectionRuleInput in = rule("header_match", std::move(pattern));
    in.header = std::move(header);
    return in;
}

DetectionRule compiled(const DetectionRuleInput& in) {
    auto r = compile_detection_rule(in);
    // EXPECT and not ASSERT, because ASSERT_ macros return without a value and need a void
    // function. The streamed error() is evaluated only on failure, as it may not be read while r
    // holds a rule.
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : DetectionRule{};
}

// Goes through set_body so that visible_body, where keywords are searched, is filled along with
// body.
MessageFacts facts_with(std::string sender, std::string subject, std::string body = "") {
    MessageFacts f;
    f.sender = std::move(sender);
    f.subject = std::move(subject);
    f.set_body(std::move(body));
    return f;
}

TEST(DetectionRuleValidation, FirstFailureNamesTheRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        DetectionRuleInput input;
        std::string error;  // empty: valid
    };
    auto with = [](DetectionRuleInput in, auto change) {
        change(in);
        return in;
    };
    // The row with type "Nope" and a blank value breaks two checks at once and so pins their
    // order. std::nextafter(1.0, 2.0) is the smallest double above 1, which shows that the upper
    // bound is exact. The text "caf\xC3" ends in a lead byte with no continuation byte after it.
    const std::vector<Case> cases = {
        {"valid domain", rule("sender_domain", "acme.com"), ""},
        {"blank slug",
         with(rule("sender_domain", "acme.com"), [](auto& r) { r.source_slug = " \t"; }),
         "source slug is empty"},
        {"blank value before bad type", rule("Nope", "   "), "rule value is empty"},
        {"nan confidence",
         with(rule("sender_domain", "a.com"), [&](auto& r) { r.confidence = nan; }),
         "confidence is not finite"},
        {"confidence 1 is valid",
         with(rule("sender_domain", "a.com"), [](auto& r) { r.confidence = 1.0; }), ""},
        {"confidence 0 is valid",
         with(rule("sender_domain", "a.com"), [](auto& r) { r.confidence = 0.0; }), ""},
        {"confidence above 1",
         with(rule("sender_domain", "a.com"),
              [](auto& r) { r.confidence = std::nextafter(1.0, 2.0); }),
         "confidence is out of range"},
        {"negative confidence",
         with(rule("sender_domain", "a.com"), [](auto& r) { r.confidence = -0.1; }),
         "confidence is out of range"},
        {"minimum 0", with(rule("sender_domain", "a.com"), [](auto& r) { r.match_count_min = 0u; }),
         "match_count_min must be positive"},
        {"capital type", rule("Sender_domain", "a.com"),
         "unknown detection rule type: Sender_domain"},
        {"padded type", rule(" body_keyword", "x"), "unknown detection rule type:  body_keyword"},
        {"header rule without header", rule("header_match", "x"),
         "header_match rule is missing the 'header' field"},
        {"empty header name is accepted", header_rule("", "x"), ""},
        {"text not UTF-8", rule("body_keyword", "caf\xC3"), "rule text is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto compiled_rule = compile_detection_rule(c.input);
        if (c.error.empty()) {
            EXPECT_TRUE(compiled_rule.has_value()) << compiled_rule.error();
        } else {
            // error() may not be read from a result that holds a rule, so ASSERT must stop here.
            // It ends the whole test, and later rows do not run.
            ASSERT_FALSE(compiled_rule.has_value());
            EXPECT_EQ(compiled_rule.error(), c.error);
        }
    }
}

// Patterns come from outside and run over local mail: nothing they hold may hang, exhaust
// memory or stop the caller; what RE2 refuses is an invalid rule.
TEST(DetectionRuleValidation, HostilePatterns) {
    const std::string huge(kMaxPatternBytes + 1, 'a');
    struct Case {
        const char* name;
        DetectionRuleInput input;
        std::string error_prefix;  // empty: compiles
    };
    // Nested counts multiply: the refused pattern asks for 100 x 100 x 100 x 100 = 100,000,000
    // copies, while [a-z]{1,50} inside {1,20} asks for at most 50 x 20 = 1000. The two \pL rows
    // lie on either side of the memory cap, because a Unicode letter class takes many instructions
    // per copy.
    const std::vector<Case> cases = {
        {"unbalanced group", rule("subject_regex", "(invoice"),
         "subject_regex pattern failed to compile: missing ): (invoice"},
        {"bad class in header", header_rule("X-Mailer", "[z-a]"),
         "header_match pattern failed to compile: invalid character class range"},
        {"back reference", rule("subject_regex", "(a)\\1"),
         "subject_regex pattern failed to compile: invalid escape sequence"},
        {"look-ahead", rule("subject_regex", "a(?=b)"),
         "subject_regex pattern failed to compile: "},
        {"pattern over the length cap", rule("subject_regex", huge),
         "subject_regex pattern failed to compile: pattern is longer than 2048 bytes"},
        {"nested repetition beyond the engine's limit",
         rule("subject_regex", "((((\\w{100}){100}){100}){100})"),
         "subject_regex pattern failed to compile: invalid repetition size: {100}"},
        // Compiles under RE2's default 8 MiB, not under the 1 MiB cap.
        {"program over the memory cap", rule("subject_regex", "\\pL{200}"),
         "subject_regex pattern failed to compile: pattern too large - compile failed"},
        {"program under the memory cap", rule("subject_regex", "\\pL{50}"), ""},
        {"nested counted repetition under the caps",
         header_rule("x", "(?:[a-z]{1,50}\\.){1,20}com"), ""},
        {"pattern at the length cap", rule("subject_regex", std::string(kMaxPatternBytes, 'a')),
         ""},
        {"catastrophic for a backtracker", rule("subject_regex", "^(a+)+$"), ""},
        {"alternation blow-up", rule("subject_regex", "(a|aa)*c"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto compiled_rule = compile_detection_rule(c.input);
        if (c.error_prefix.empty()) {
            EXPECT_TRUE(compiled_rule.has_value()) << compiled_rule.error();
        } else {
            ASSERT_FALSE(compiled_rule.has_value());
            EXPECT_TRUE(compiled_rule.error().starts_with(c.error_prefix)) << compiled_rule.error();
        }
    }
}

TEST(DetectionRuleMatching, CatastrophicPatternsRunInLinearTime) {
    // The final "!" makes the anchored patterns fail, and no c, y or b occurs for the others. A
    // failed search is the worst case for a backtracking engine, which would try each way of
    // splitting the run of a's.
    const std::string subject = std::string(200'000, 'a') + "!";
    const auto start = std::chrono::steady_clock::now();
    for (const char* pattern : {"^(a+)+$", "(a|aa)*c", "(x+x+)+y", "(a*)*b", "^(a|a?)+$"}) {
        SCOPED_TRACE(pattern);
        const DetectionRule r = compiled(rule("subject_regex", pattern));
        EXPECT_FALSE(detection_rule_matches(r, facts_with("", subject)));
    }
    // A backtracking engine needs longer than the universe for any of these.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(DetectionRuleFingerprint, IdentityOfTheSixInputs) {
    DetectionRuleInput base = rule("subject_regex", "Invoice");
    // The index is set but does not show in the expected text: it is no part of the identity.
    base.rule_index = 3;
    // The canonical text, written out.
    EXPECT_EQ(
        detection_rule_fingerprint(base),
        corvanta_base::hash::sha256_hex("{\"confidence\":null,\"header\":null,\"minimum\":null,"
                                        "\"source\":\"acme\",\"type\":\"subject_regex\","
                                        "\"value\":\"Invoice\"}"));
    DetectionRuleInput full = base;
    // A whole number keeps its fraction, 1.0 and not 1. Quotes in the header are escaped once for
    // JSON and again for C++ in the literal below.
    full.confidence = 1.0;
    full.match_count_min = 2u;
    full.header = "X-\"Q\"";
    full.source_slug = "  ACME ";
    EXPECT_EQ(detection_rule_fingerprint(full),
              corvanta_base::hash::sha256_hex("{\"confidence\":1.0,\"header\":\"X-\\\"Q\\\"\","
                                              "\"minimum\":2,\"source\":\"acme\",\"type\":"
                                              "\"subject_regex\",\"value\":\"Invoice\"}"));

    struct Case {
        const char* name;
        void (*change)(DetectionRuleInput&);
        bool same;
    };
    // Spelling out a default changes the identity: 0.5 equals kDefaultConfidence and 1 equals the
    // default threshold, yet both differ from null in the hashed text. So does an empty header.
    const std::vector<Case> cases = {
        {"slug case and blanks", [](auto& r) { r.source_slug = " Acme\t"; }, true},
        {"rule index", [](auto& r) { r.rule_index = 9; }, true},
        {"confidence", [](auto& r) { r.confidence = 0.5; }, false},
        {"minimum", [](auto& r) { r.match_count_min = 1u; }, false},
        {"value case", [](auto& r) { r.value = "invoice"; }, false},
        {"header", [](auto& r) { r.header = ""; }, false},
        {"type", [](auto& r) { r.rule_type = "body_keyword"; }, false},
    };
    const std::string original = detection_rule_fingerprint(base);
    EXPECT_EQ(original.size(), 64u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectionRuleInput changed = base;
        c.change(changed);
        EXPECT_EQ(detection_rule_fingerprint(changed) == original, c.same);
    }
    EXPECT_EQ(compiled(base).fingerprint, original);
}

TEST(DetectionRuleMatching, SenderRules) {
    struct Case {
        const char* name;
        std::string value;
        std::string sender;
        bool matches;
    };
    // A value with "@" is compared whole, which is why neither another mailbox nor a subdomain
    // matches it. With the unclosed bracket the text after the last "@" is still "acme.com", but
    // only because the trailing blanks are trimmed.
    const std::vector<Case> cases = {
        {"domain", "Acme.COM", "billing@acme.com", true},
        {"domain with display name", "acme.com", "Acme Billing <Billing@ACME.com>", true},
        {"subdomain", "acme.com", "x@mail.eu.acme.com", true},
        {"suffix without dot", "acme.com", "x@notacme.com", false},
        {"prefix of the domain", "acme.com", "x@acme.com.evil.io", false},
        {"no at sign", "acme.com", "acme.com", false},
        {"address", "Billing@Acme.com", "<billing@acme.COM>", true},
        {"other address at the domain", "billing@acme.com", "sales@acme.com", false},
        {"address at a subdomain", "billing@acme.com", "billing@eu.acme.com", false},
        {"unclosed bracket used whole", "acme.com", "  Ann <ann@acme.com  ", true},
        {"absent sender", "acme.com", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DetectionRule r = compiled(rule("sender_domain", c.value));
        EXPECT_EQ(detection_rule_matches(r, facts_with(c.sender, "")), c.matches);
    }
}

Message stored(std::optional<std::string> data, std::string preview = "the preview") {
    Message m;
    m.id = "m";
    m.title = "Your Invoice";
    m.sender = "Acme <billing@acme.com>";
    m.preview = std::move(preview);
    m.data = std::move(data);
    return m;
}

TEST(DetectionRuleMatching, FactsOfTheProviderBody) {
    // The parts cover the attachment test. The PDF has a filename; the PNG has an empty one, which
    // keeps its name from being used; the CSV counts through isInline although its filename is
    // blank; the calendar part has no filename, so its name counts; the HTML part has none of
    // these.
    const std::string gmail_like = R"({
        "snippet": "short snippet",
        "payload": {
            "headers": [{"name": "X-Mailer", "value": "AcmeMail 2"},
                        {"name": "x-mailer", "value": "second"}],
            "parts": [
                {"mimeType": "application/PDF", "filename": "invoice.pdf"},
                {"mimeType": "image/png", "filename": "", "name": "logo.png"},
                {"mimeType": "text/csv", "filename": "  ", "isInline": false},
                {"contentType": "Text/Calendar", "name": "invite.ics"},
                {"mimeType": "text/html"}
            ]
        }
    })";
    const MessageFacts facts = message_facts(stored(gmail_like));
    EXPECT_EQ(facts.sender, "Acme <billing@acme.com>");
    EXPECT_EQ(facts.subject, "Your Invoice");
    // Parts hold a name but no value, so they add no headers. Both spellings of the header name
    // are kept as written.
    EXPECT_EQ(facts.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"X-Mailer", "AcmeMail 2"}, {"x-mailer", "second"}}));
    EXPECT_EQ(facts.attachment_types,
              (std::vector<std::string>{"application/pdf", "text/csv", "text/calendar"}));
    // snippet is the last body key, but it stands at the top level and is tried before the search
    // descends into payload.
    EXPECT_EQ(facts.body, "short snippet");

    struct Case {
        const char* name;
        std::optional<std::string> data;
        std::string body;
    };
    // In "descends into a key" body is searched to the bottom before snippet is tried, because
    // precedence goes by key and not by depth.
    const std::vector<Case> cases = {
        {"no data: the preview", std::nullopt, "the preview"},
        {"not JSON: the preview", "{not json", "the preview"},
        {"key order content before body", R"({"body": "b", "content": "c"})", "c"},
        {"blank text is skipped", R"({"content": "  ", "body": "b"})", "b"},
        {"descends into a key", R"({"body": {"content": "inner"}, "snippet": "s"})", "inner"},
        {"members in byte order", R"({"z": {"body": "from z"}, "a": {"body": "from a"}})",
         "from a"},
        {"arrays are not searched", R"({"parts": [{"body": "x"}]})", "the preview"},
        {"untrimmed", R"({"body": "  x "})", "  x "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_facts(stored(c.data)).body, c.body);
    }
}

// A provider body nests "content" objects as deep as the reader allows: the body search must
// not search a subtree more than once.
TEST(DetectionRuleMatching, DeepBodyNestingIsSearchedOnce) {
    // The innermost value is the number 1, so no level yields text and each must also go through
    // its remaining members. Searching content again there would double the work per level, to
    // 2^500 for 500 levels.
    std::string data;
    for (int i = 0; i < 500; ++i) {
        data += R"({"content":)";
    }
    data += "1";
    for (int i = 0; i < 500; ++i) {
        data += "}";
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(message_facts(stored(data)).body, "the preview");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(DetectionRuleMatching, PatternKeywordAndAttachmentRules) {
    // In the body "invoice" occurs only as an attribute inside a tag, so "your order shipped 3 >
    // 2" is left to search. The header pattern fits only the second List-Id value, so stopping at
    // the first header of that name would fail the row.
    const std::string data = R"({"payload": {
        "headers": [{"name": "List-Id", "value": "other"}, {"name": "LIST-ID", "value": "<news.acme.com>"}],
        "parts": [{"mimeType": "application/pdf", "filename": "a.pdf"}],
        "body": "<p class=\"invoice\">Your ORDER shipped</p> 3 > 2"}})";
    const MessageFacts facts = message_facts(stored(data));
    // Without data there are no headers or attachment types, so rules of those kinds cannot match;
    // the body is the preview, with the word INVOICE outside any tag.
    const MessageFacts bare = message_facts(stored(std::nullopt, "see INVOICE <b>order</b>"));
    struct Case {
        const char* name;
        DetectionRuleInput input;
        bool on_data;
        bool on_bare;
    };
    // Both messages share the title "Your Invoice", so the subject rows expect the same answer
    // twice. Patterns keep their case unless they say (?i), whereas keywords, header names and
    // MIME types are folded.
    const std::vector<Case> cases = {
        {"subject pattern is case-sensitive", rule("subject_regex", "invoice"), false, false},
        {"inline case folding", rule("subject_regex", "(?i)invoice"), true, true},
        {"unanchored search", rule("subject_regex", "Inv"), true, true},
        {"header in another case, second of two", header_rule("list-id", "acme\\.com"), true,
         false},
        {"header name must match", header_rule("X-List", "acme"), false, false},
        {"keyword in visible text, any case", rule("body_keyword", "Order"), true, true},
        {"keyword only inside a tag", rule("body_keyword", "invoice"), false, true},
        {"closing bracket outside tags kept", rule("body_keyword", "3 > 2"), true, false},
        {"attachment type", rule("attachment_mime", "Application/PDF"), true, false},
        {"other attachment type", rule("attachment_mime", "image/png"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DetectionRule r = compiled(c.input);
        EXPECT_EQ(detection_rule_matches(r, facts), c.on_data);
        EXPECT_EQ(detection_rule_matches(r, bare), c.on_bare);
    }
}

TEST(DetectionRuleMatching, MarkupRemoval) {
    EXPECT_EQ(strip_markup("a<b>c</b>d"), "acd");
    // The first ">" is at depth 0 and stays. "<<" raises depth to 2 and the next ">" lowers it to
    // 1, so " still" is dropped too. The spaces on both sides of the markup remain, hence two in a
    // row.
    EXPECT_EQ(strip_markup("x > y <<nested> still> z"), "x > y  z");
    EXPECT_EQ(strip_markup("open <never closed"), "open ");
}

}  // namespace
}  // namespace corvanta_core::detection
