/*
 * Checks the capability configuration reader through its public functions, then the window
 * arithmetic on the parsed backfill record. Small helpers wrap a fragment in the shortest document
 * that reaches the place under test. Tables pair refused texts with the expected error kind and
 * full message, while the other tests read accepted documents and inspect the records. The tests
 * share no state: each parses or builds its own data, and the pointers returned by the lookups
 * borrow from the parsed result, which has to stay alive while they are used. Success or failure
 * is asserted before a result is opened, because reading the value of a failed std::expected, or
 * the error of a successful one, is undefined.
 */
#include "provider_config/capability_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::provider_config {
namespace {

using Kind = ConfigError::Kind;

// Puts `list` where the strategy list goes, with 22 characters ahead of it, so its first character
// sits at column 23. With "[5]" the 5 is at column 24, which is the column that case expects.
// Changing this wrapper shifts the columns of the cases built on it.
std::string strategies(const std::string& list) {
    return R"({"sync":{"strategies":)" + list + "}}";
}

// Supplies the two required members, so a refusal can come only from `members`, which must not be
// empty because a comma precedes it. The text before it is 46 characters long: `"backfill":{}`
// starts at column 47 and its closing brace falls on column 59.
std::string one_strategy(const std::string& members) {
    return strategies(R"([{"name":"s","type":"t",)" + members + "}]");
}

// Supplies a valid base URL, so that a missing `baseUrl` cannot hide the error under test.
// `members` starts at column 45; in `"headers":{"Accept":5}` the 5 therefore lands on column 65.
std::string api(const std::string& members) {
    return R"({"api":{"baseUrl":"https://api.example.com",)" + members + "}}";
}

// Builds balanced arrays inside a strategy's free-form `config`, so depth is the one thing that
// can be wrong with the text. Four levels enclose them: the document, sync, the strategy list and
// the strategy. A depth of 124 makes 128 levels, and the bracket that goes too far is at column 55
// + 124 = 179.
std::string nested(std::size_t depth) {
    return R"({"sync":{"strategies":[{"name":"s","type":"t","config":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}]}}";
}

// One refused text with its expected outcome. Rows are filled by position, so the member order
// here must match the tables. `text` is a std::string because many rows build it with the helpers
// above, while `name` just labels a failure.
struct Refused {
    const char* name;
    std::string text;
    Kind kind;
    std::string display;  // message with line and column
};

// Every reading rule, with the exact text a refusal shows.
TEST(CapabilityConfigRead, RefusesWithTheRuleText) {
    // The column counts the characters consumed on the current line when the error is noticed, so
    // empty text gives column 0. A wrong type is reported at the end of the offending value, a
    // duplicate at the closing quote of the second name, and a missing field at the closing brace
    // of its record. An alias clash is reported under the camel-case name, whichever spelling came
    // first. Array length is checked ahead of element types: thirteen integers given for a step
    // yield a length error, although its first element should be a string.
    const std::vector<Refused> cases = {
        // 1: one value, white space around it.
        {"empty text", "", Kind::Syntax, "EOF while parsing a value at line 1 column 0"},
        {"blank text", " \n ", Kind::Syntax, "EOF while parsing a value at line 2 column 1"},
        {"trailing text", "{}\n x", Kind::Syntax, "trailing characters at line 2 column 2"},
        {"open object", R"({"sync":{})", Kind::Syntax,
         "EOF while parsing an object at line 1 column 10"},
        // 2: records are objects (or arrays).
        {"document a string", R"("x")", Kind::InvalidType,
         "invalid type: string, expected struct CapabilityConfig at line 1 column 3"},
        {"strategy a number", strategies("[5]"), Kind::InvalidType,
         "invalid type: integer, expected struct StrategyConfig for field `strategies` at line 1 "
         "column 24"},
        {"sync a boolean", R"({"sync":true})", Kind::InvalidType,
         "invalid type: boolean, expected struct SyncConfig for field `sync` at line 1 column 12"},
        // 4: a key twice, or a key and its alias.
        {"member twice", R"({"sync":{},"sync":{}})", Kind::DuplicateField,
         "duplicate field `sync` at line 1 column 17"},
        {"unknown member twice", R"({"comment":1,"comment":2})", Kind::DuplicateField,
         "duplicate field `comment` at line 1 column 22"},
        {"name and alias",
         api(R"("endpoints":{"e":{"path":"/","contentType":"a","content_type":"b"}})"),
         Kind::DuplicateField, "duplicate field `contentType` at line 1 column 105"},
        {"alias first", api(R"("endpoints":{"e":{"path":"/","body_format":"a","bodyFormat":"b"}})"),
         Kind::DuplicateField, "duplicate field `bodyFormat` at line 1 column 103"},
        {"action alias", R"({"actions":{"a":{"bodyTemplate":1,"body_template":2}}})",
         Kind::DuplicateField, "duplicate field `bodyTemplate` at line 1 column 49"},
        // 5: required keys.
        {"strategy without name", strategies(R"([{"type":"t"}])"), Kind::MissingField,
         "missing field `name` at line 1 column 35"},
        {"strategy without type", strategies(R"([{"name":"s"}])"), Kind::MissingField,
         "missing field `type` at line 1 column 35"},
        {"cursor without source", R"({"sync":{"cursor":{"position":"p"}}})", Kind::MissingField,
         "missing field `source` at line 1 column 34"},
        {"backfill without windowDays", one_strategy(R"("backfill":{})"), Kind::MissingField,
         "missing field `windowDays` at line 1 column 59"},
        {"step without action", R"({"sync":{"sequences":{"q":[{}]}}})", Kind::MissingField,
         "missing field `action` at line 1 column 29"},
        {"api without baseUrl", R"({"api":{}})", Kind::MissingField,
         "missing field `baseUrl` at line 1 column 9"},
        {"endpoint without path", api(R"("endpoints":{"e":{}})"), Kind::MissingField,
         "missing field `path` at line 1 column 63"},
        {"pagination without type", api(R"("endpoints":{"e":{"path":"/","pagination":{}}})"),
         Kind::MissingField, "missing field `type` at line 1 column 88"},
        {"labeling without mode", R"({"labeling":{}})", Kind::MissingField,
         "missing field `mode` at line 1 column 14"},
        {"discovery without transformation", R"({"discovery":{"endpoint":"e"}})",
         Kind::MissingField, "missing field `transformation` at line 1 column 29"},
        {"subscription without tokenLocation", R"({"subscription":{"endpoint":"e","body":{}}})",
         Kind::MissingField, "missing field `tokenLocation` at line 1 column 42"},
        {"subscription without body", R"({"subscription":{"endpoint":"e","tokenLocation":"h"}})",
         Kind::MissingField, "missing field `body` at line 1 column 52"},
        {"mapping without target", R"({"transformations":{"t":{"mappings":[{"source":"a"}]}}})",
         Kind::MissingField, "missing field `target` at line 1 column 51"},
        // 6: null where it is not accepted.
        {"null strategies", strategies("null"), Kind::InvalidType,
         "invalid type: null, expected a sequence for field `strategies` at line 1 column 26"},
        {"null triggers", one_strategy(R"("triggers":null)"), Kind::InvalidType,
         "invalid type: null, expected a sequence for field `triggers` at line 1 column 61"},
        {"null transformations", R"({"transformations":null})", Kind::InvalidType,
         "invalid type: null, expected a map for field `transformations` at line 1 column 23"},
        {"null actions", R"({"actions":null})", Kind::InvalidType,
         "invalid type: null, expected a map for field `actions` at line 1 column 15"},
        {"null sequences", R"({"sync":{"sequences":null}})", Kind::InvalidType,
         "invalid type: null, expected a map for field `sequences` at line 1 column 25"},
        {"null required name", strategies(R"([{"name":null,"type":"t"}])"), Kind::InvalidType,
         "invalid type: null, expected a string for field `name` at line 1 column 35"},
        {"null updates", R"({"actions":{"a":{"updates":null}}})", Kind::InvalidType,
         "invalid type: null, expected a map for field `updates` at line 1 column 31"},
        {"null transforms",
         R"({"transformations":{"t":{"mappings":[{"target":"a","transforms":null}]}}})",
         Kind::InvalidType,
         "invalid type: null, expected a sequence for field `transforms` at line 1 column 68"},
        // 7: wrong types and ranges; no value is echoed.
        {"priority too large", one_strategy(R"("priority":2147483648)"), Kind::InvalidValue,
         "invalid value: integer out of range, expected a signed 32-bit integer for field "
         "`priority` at line 1 column 67"},
        {"priority a float", one_strategy(R"("priority":1.5)"), Kind::InvalidType,
         "invalid type: floating point number, expected a signed 32-bit integer for field "
         "`priority` at line 1 column 60"},
        {"backoff a string", one_strategy(R"("backoff":"60")"), Kind::InvalidType,
         "invalid type: string, expected a signed 64-bit integer for field `backoff` at line 1 "
         "column 60"},
        {"negative interval",
         api(R"("endpoints":{"e":{"path":"/","minimumRequestIntervalMs":-1}})"), Kind::InvalidValue,
         "invalid value: integer out of range, expected an unsigned 64-bit integer for field "
         "`minimumRequestIntervalMs` at line 1 column 102"},
        {"fractional defaultLimit",
         api(R"("endpoints":{"e":{"path":"/","pagination":{"type":"t","defaultLimit":2.0}}})"),
         Kind::InvalidType,
         "invalid type: floating point number, expected a signed 64-bit integer for field "
         "`defaultLimit` at line 1 column 116"},
        {"integer beyond 64 bits", one_strategy(R"("backoff":99999999999999999999)"),
         Kind::InvalidValue, "invalid value: integer out of range at line 1 column 76"},
        {"header value a number", api(R"("headers":{"Accept":5})"), Kind::InvalidType,
         "invalid type: integer, expected a string for field `headers` at line 1 column 65"},
        {"step param a number",
         R"({"sync":{"sequences":{"q":[{"action":"api","params":{"a":1}}]}}})", Kind::InvalidType,
         "invalid type: integer, expected a string for field `params` at line 1 column 58"},
        {"transform element a number",
         R"({"transformations":{"t":{"mappings":[{"target":"a","transforms":[7]}]}}})",
         Kind::InvalidType,
         "transform must be a string or object, got integer at line 1 column 66"},
        {"transform object without name",
         R"({"transformations":{"t":{"mappings":[{"target":"a","transforms":[{"args":[]}]}]}}})",
         Kind::InvalidValue, "transform object missing 'name' at line 1 column 76"},
        {"http base URL", R"({"api":{"baseUrl":"http://api.example.com"}})", Kind::InvalidValue,
         "invalid value: expected an https URL with a host for field `baseUrl` at line 1 column "
         "42"},
        // 8: array form lengths.
        {"strategy array too short", strategies(R"([["s"]])"), Kind::InvalidLength,
         "invalid length 1, expected struct StrategyConfig with 11 elements at line 1 column 28"},
        {"cursor array too long", R"({"sync":{"cursor":["p","s","max",1]}})", Kind::InvalidLength,
         "invalid length 4, expected struct CursorConfig with 3 elements at line 1 column 35"},
        {"step array too long", R"({"sync":{"sequences":{"q":[[1,2,3,4,5,6,7,8,9,10,11,12,13]]}}})",
         Kind::InvalidLength,
         "invalid length 13, expected struct SequenceStep with 12 elements at line 1 column 58"},
        {"backfill array empty", one_strategy(R"("backfill":[])"), Kind::InvalidLength,
         "invalid length 0, expected struct BackfillConfig with 10 elements at line 1 column 59"},
        // 9: nesting.
        {"nesting at the limit", nested(124), Kind::RecursionLimit,
         "recursion limit exceeded at line 1 column 179"},
        // duplicate names inside free JSON values.
        {"duplicate inside config", one_strategy(R"("config":{"a":1,"a":2})"), Kind::DuplicateField,
         "duplicate field `a` at line 1 column 65"},
    };
    // The rows are independent of each other, but the ASSERT inside leaves the whole test, so an
    // unexpectedly accepted text also stops the rows after it from being checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = CapabilityConfig::deserialize(c.text);
        ASSERT_FALSE(r.has_value());
        // The kind is compared apart from the text because callers can branch on it, and similar
        // mistakes differ: for `priority`, 2147483648 (one above the 32-bit maximum) is an invalid
        // value, whereas 1.5 is an invalid type.
        EXPECT_EQ(r.error().kind, c.kind);
        // An exact comparison, so a change in wording, or in how far the reader gets before it
        // gives up, fails here.
        EXPECT_EQ(r.error().display(), c.display);
    }
}

// Holds the other side of the boundary: the refusal table has the same text with one more array,
// so together they pin the limit to exactly 127 accepted levels.
TEST(CapabilityConfigRead, NestingBelowTheLimitIsAccepted) {
    // 127 levels: the document, sync, strategies, a strategy and 123 arrays in its config.
    EXPECT_TRUE(CapabilityConfig::deserialize(nested(123)).has_value());
}

// White space around the single value is accepted. For the two maps, an absent member cannot be
// told from an empty one afterwards; the optional members keep that difference.
TEST(CapabilityConfigRead, EmptyDocumentHasEveryDefault) {
    auto r = CapabilityConfig::deserialize(" {} \n");
    // The streamed message is evaluated only when the assertion fails, which is why calling
    // error() here is valid.
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_FALSE(r->sync);
    EXPECT_FALSE(r->api);
    EXPECT_TRUE(r->transformations.empty());
    EXPECT_TRUE(r->actions.empty());
    EXPECT_FALSE(r->message_id_domain);
    EXPECT_FALSE(r->labeling);
    EXPECT_FALSE(r->discovery);
    EXPECT_FALSE(r->subscription);
}

// Null means absent for members held in a std::optional, even when the record behind them has
// required keys: `"backfill":null` is accepted, while `"backfill":{}` is refused for lacking
// `windowDays`. Plain lists and maps such as `triggers` or `actions` refuse null instead.
TEST(CapabilityConfigRead, NullOptionalMembersAreAbsent) {
    auto r = CapabilityConfig::deserialize(
        R"({"sync":{"cursor":null,"strategies":[{"name":"a","type":"t","requires":null,
            "backfill":null,"priority":null}]},"labeling":null,"api":null})");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_FALSE(r->sync->cursor);
    EXPECT_FALSE(r->sync->strategies[0].required_strategies);
    EXPECT_FALSE(r->sync->strategies[0].backfill);
    // With no priority stored, the strategy is ordered as 99.
    EXPECT_EQ(r->sync->strategies[0].effective_priority(), 99);
    EXPECT_FALSE(r->labeling);
    EXPECT_FALSE(r->api);
    auto no_sync = CapabilityConfig::deserialize(R"({"sync":null})");
    ASSERT_TRUE(no_sync.has_value());
    EXPECT_FALSE(no_sync->sync);
}

// A record may also be written as an array whose elements fill the members by position. Two
// elements are enough for a strategy of eleven members because `name` and `type` come first and
// are the required ones; `["s"]` alone is refused as too short.
TEST(CapabilityConfigRead, ArrayFormFillsTrailingDefaults) {
    auto r = CapabilityConfig::deserialize(strategies(R"([["full","initial"]])"));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    const StrategyConfig& s = r->sync->strategies.at(0);
    EXPECT_EQ(s.name, "full");
    EXPECT_EQ(s.type, "initial");
    EXPECT_TRUE(s.triggers.empty());
    EXPECT_FALSE(s.priority);
    EXPECT_FALSE(s.backfill);

    auto cursor = CapabilityConfig::deserialize(R"({"sync":{"cursor":["historyId","id"]}})");
    ASSERT_TRUE(cursor.has_value()) << cursor.error().display();
    // `aggregate` is a plain string, not an optional, so leaving it out gives the empty string.
    // That differs from "max" and so selects the last stored item.
    EXPECT_EQ(cursor->cursor()->aggregate, "");
}

// The leniency covers the inside of a skipped value. Writing the unknown member itself twice in
// one record is still a duplicate, and so is a repeated name inside a free value that is kept,
// such as a strategy's `config`.
TEST(CapabilityConfigRead, UnknownMembersAreSkippedWhereverTheyAre) {
    // Their values must only be well-formed: names may repeat inside them, kinds are not checked.
    auto r = CapabilityConfig::deserialize(
        R"({"comment":{"x":1,"x":[true]},"sync":{"comment":null,"strategies":[
            {"name":"s","type":"t","comment":"free"}]},
            "api":{"baseUrl":"https://h.example","comment":1,
                   "endpoints":{"e":{"path":"/p","comment":[]}}}})");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->sync->strategies.size(), 1U);
    EXPECT_NE(r->endpoint("e"), nullptr);
}

// Contrast with record members, where a second occurrence is an error: these names are chosen by
// the document, and the later entry wins. The text repeats a name in sequences, endpoints,
// transformations and actions, so the four maps are checked together.
TEST(CapabilityConfigRead, NameKeyedMapsKeepTheLaterEntry) {
    auto r = CapabilityConfig::deserialize(
        R"({"sync":{"sequences":{"q":[{"action":"api"}],"q":[{"action":"save"}]}},
            "api":{"baseUrl":"https://h.example",
                   "endpoints":{"e":{"path":"/first"},"e":{"path":"/second"}}},
            "transformations":{"t":{"source":"a"},"t":{"source":"b"}},
            "actions":{"x":{"endpoint":"one"},"x":{"endpoint":"two"}}})");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    ASSERT_NE(r->sync->resolve_sequence("q"), nullptr);
    EXPECT_EQ(r->sync->resolve_sequence("q")->at(0).action, "save");
    EXPECT_EQ(r->endpoint("e")->path, "/second");
    EXPECT_EQ(r->transformation("t")->source, "b");
    EXPECT_EQ(r->action("x")->endpoint, "two");
    // Names are matched exactly, so a difference in case alone finds nothing.
    EXPECT_EQ(r->sync->resolve_sequence("Q"), nullptr);
}

// Free values keep the kind of number that was written: -1 is a signed integer,
// 18446744073709551615 (2^64 - 1) does not fit a signed one and becomes unsigned, and 1.0 stays a
// float although it is whole.
TEST(CapabilityConfigRead, KeepsNumberKindsAndFreeValues) {
    auto r = CapabilityConfig::deserialize(
        R"({"api":{"baseUrl":"https://h.example","endpoints":{"e":{"path":"/",
            "params":{"n":-1,"u":18446744073709551615,"f":1.0,"o":{"a":1}},
            "minimumRequestIntervalMs":18446744073709551615}}}})");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // Borrows from `r`, so the reference is valid only while `r` lives and is not changed.
    const EndpointConfig& e = *r->endpoint("e");
    EXPECT_EQ(e.params.at("n").type(), Value::Type::Int);
    EXPECT_EQ(e.params.at("u").type(), Value::Type::UInt);
    EXPECT_EQ(e.params.at("f").type(), Value::Type::Float);
    // Compares the optional directly with a number; an absent member would compare unequal, so
    // presence is checked too. The largest unsigned 64-bit value must arrive without being
    // narrowed or passed through a double.
    EXPECT_EQ(e.minimum_request_interval_ms, UINT64_MAX);
}

// A bare text is a step without arguments, and an object carries its arguments as a list. When
// `args` is not a list, as with 5 here, the step is kept with no arguments and the document is not
// refused.
TEST(CapabilityConfigRead, TransformStepsFromTextsAndObjects) {
    auto r = CapabilityConfig::deserialize(
        R"({"transformations":{"t":{"mappings":[{"target":"a","source":"b",
            "transforms":["trim",{"name":"default","args":["x"]},{"name":"not","args":5}]}]}}})");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    const auto& steps = r->transformation("t")->mappings->at(0).transforms;
    ASSERT_EQ(steps.size(), 3U);
    EXPECT_EQ(steps[0], (TransformStep{"trim", {}}));
    EXPECT_EQ(steps[1], (TransformStep{"default", {Value("x")}}));
    EXPECT_EQ(steps[2], (TransformStep{"not", {}}));
}

TEST(CapabilityConfigRead, HostileInputIsRefusedWithoutEchoingIt) {
    // A marker planted in several of the texts below. Error messages may end up in logs, so a
    // message has to describe the kind of value found without quoting it.
    const std::string secret = "s3cr3t-t0ken";
    // The marker appears as a wrongly typed value, beside a byte that is not valid UTF-8, in a
    // host name, inside a nested transform, and in a strategy lacking its type. The last three
    // texts carry no marker: they test very deep nesting, an integer of 200 digits and a float
    // beyond the range of a double.
    const std::vector<std::string> texts = {
        one_strategy(R"("backoff":")" + secret + R"(")"),
        "{\"sync\":\"" + secret + "\xFF\"}",
        R"({"api":{"baseUrl":"http://)" + secret + R"(.example"}})",
        R"({"transformations":{"t":{"mappings":[{"target":"a","transforms":[[")" + secret +
            R"("]]}]}}})",
        R"({"sync":{"strategies":[{"name":")" + secret + R"("}]}})",
        std::string(100000, '['),
        "{\"sync\":" + std::string(200, '9') + "}",
        "{\"sync\":1e999}",
    };
    for (const auto& text : texts) {
        auto r = CapabilityConfig::deserialize(text);
        // Prints just the start of the text, since one of them is 100,000 characters long.
        ASSERT_FALSE(r.has_value()) << text.substr(0, 80);
        EXPECT_THAT(r.error().display(), ::testing::Not(::testing::HasSubstr(secret)));
        // A fixed bound shows that the message does not grow with the input.
        EXPECT_LT(r.error().display().size(), 200U);
    }
}

TEST(CapabilityConfigRead, BaseUrlMustBeHttps) {
    struct Case {
        const char* url;
        bool loopback_allowed;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"https://gmail.googleapis.com/gmail/v1/users/me", false, true},
        {"HTTPS://graph.microsoft.com/v1.0", false, true},
        {"https://[::1]:8443", false, true},
        {"http://api.example.com", true, false},
        {"http://127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080", true, true},
        {"http://localhost:9", true, true},
        {"http://[::1]:9/api", true, true},
        {"http://127.0.0.1.evil.example", true, false},
        {"https://user:pw@api.example.com", false, false},
        {"https://api.example.com/v1?x=1", false, false},
        {"https://api.example.com/#frag", false, false},
        {"https://api.example.com\r\nX: y", false, false},
        {"https:///path", false, false},
        {"ftp://api.example.com", false, false},
        {"api.example.com", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_acceptable_base_url(c.url, c.loopback_allowed), c.accepted);
    }
    // The same rule seen through the whole reader: the default options refuse this document, and
    // the option passed to `deserialize` has to reach the URL check for it to be accepted.
    const std::string local = R"({"api":{"baseUrl":"http://127.0.0.1:8080"}})";
    EXPECT_FALSE(CapabilityConfig::deserialize(local).has_value());
    EXPECT_TRUE(
        CapabilityConfig::deserialize(local, ReadOptions{.allow_loopback_http = true}).has_value());
}

// One step of the adaptive backfill: a window of `span` days stored `items` items, and `next` is
// the expected length in days of the window after it. The target and the bounds come from
// `config`.
struct WindowCase {
    const char* name;
    BackfillConfig config;
    std::int64_t span;
    std::int64_t items;
    std::int64_t next;
};

// The member readers take the object that sits under "actions" or "sync", by the rules of the
// whole document.
TEST(CapabilityConfigMemberReaders, ReadTheObjectUnderTheirMember) {
    // The text starts at the inner object, without the "actions" key around it. Its first name is
    // repeated at the end to show that the later entry wins here as well.
    auto actions = read_capability_actions(
        R"({"archive":{"endpoint":"a"},"batch_archive":{"endpoint":"b"},"archive":{"endpoint":"c"}})");
    ASSERT_TRUE(actions.has_value()) << actions.error().display();
    std::vector<std::string> names;
    for (const auto& [name, config] : *actions) {
        names.push_back(name);
    }
    // Two names from three entries, in the byte order of the map and not in the order of the text.
    EXPECT_THAT(names, ::testing::ElementsAre("archive", "batch_archive"));
    EXPECT_EQ(actions->at("archive").endpoint, "c");  // the later entry of a repeated name
    ASSERT_TRUE(read_capability_actions("{}").has_value());
    EXPECT_TRUE(read_capability_actions("{}")->empty());

    auto sync = read_sync_config(
        R"({"sequences":{"full":[]},"strategies":[{"name":"s","type":"t"}],"cursor":null})");
    ASSERT_TRUE(sync.has_value()) << sync.error().display();
    EXPECT_EQ(sync->strategies.size(), 1U);
    // The sequence exists but has no steps. A non-null pointer to an empty list keeps that case
    // apart from an unknown name, which gives nullptr.
    EXPECT_NE(sync->resolve_sequence("full"), nullptr);
    EXPECT_FALSE(sync->cursor.has_value());

    // Errors name the field `actions` although the text given has no such key, so they read as
    // they would for the whole document. Columns, however, count from the start of the text passed
    // in.
    const std::vector<Refused> refused = {
        {"actions not a map", "[]", Kind::InvalidType,
         "invalid type: sequence, expected a map for field `actions` at line 1 column 2"},
        {"action not a record", R"({"archive":3})", Kind::InvalidType,
         "invalid type: integer, expected struct ActionConfig for field `actions` at line 1 "
         "column 12"},
        {"actions not JSON", "{", Kind::Syntax, "EOF while parsing an object at line 1 column 1"},
    };
    for (const auto& c : refused) {
        auto r = read_capability_actions(c.text);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        EXPECT_EQ(r.error().display(), c.display) << c.name;
    }
    // Both lists default to empty when absent, as in the whole document; null is refused.
    auto bare = read_sync_config("{}");
    // An empty object is enough for sync, as none of its members is required.
    ASSERT_TRUE(bare.has_value()) << bare.error().display();
    EXPECT_TRUE(bare->sequences.empty());
    EXPECT_TRUE(bare->strategies.empty());
    // Unlike the null `cursor` accepted above, null for either collection is an error. The last
    // row is not tied to a field: a wrong type for the whole value names just the expected record.
    const std::vector<Refused> refused_sync = {
        {"sequences null", R"({"sequences":null,"strategies":[]})", Kind::InvalidType,
         "invalid type: null, expected a map for field `sequences` at line 1 column 17"},
        {"strategies null", R"({"strategies":null})", Kind::InvalidType,
         "invalid type: null, expected a sequence for field `strategies` at line 1 column 18"},
        {"sync not a record", "7", Kind::InvalidType,
         "invalid type: integer, expected struct SyncConfig at line 1 column 1"},
    };
    for (const auto& c : refused_sync) {
        auto r = read_sync_config(c.text);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        EXPECT_EQ(r.error().display(), c.display) << c.name;
    }
}

// With a target above 0, the next length is span * target / items, rounded and then held within
// the bounds. Without a target, or with target 0, it is the plain window length, at least 1,
// whatever was stored.
TEST(BackfillConfigArithmetic, NextWindowLengthAndBounds) {
    // Argument order is window length, target, lower bound, upper bound: `with(30, 1, 5, 60)` aims
    // at 1 item with windows of 5 to 60 days.
    const auto with = [](std::int64_t window, std::optional<std::int64_t> target,
                         std::optional<std::int64_t> min_days,
                         std::optional<std::int64_t> max_days) {
        BackfillConfig b;
        b.window_days = window;
        b.target_items = target;
        b.min_window_days = min_days;
        b.max_window_days = max_days;
        return b;
    };
    // Worked through: 300 items in 30 days toward 100 gives 30 * 100 / 300 = 10. With 7 items the
    // result is about 429, cut to 30, because without maxWindowDays the window length is the upper
    // bound. With nothing stored there is no rate to divide by, so the span is multiplied by four:
    // 120, kept under a bound of 365 but cut to 30 by default. Bounds of 20 and 10 become 20 and
    // 20, so a computed 1 yields 20. Products beyond 64 bits stop at the maximum instead of
    // wrapping to a negative length.
    const std::vector<WindowCase> cases = {
        {"no target: the window length", with(30, std::nullopt, std::nullopt, std::nullopt), 30,
         300, 30},
        {"no target, length below 1", with(-4, std::nullopt, std::nullopt, std::nullopt), 30, 0, 1},
        {"target 0 is no target", with(30, 0, std::nullopt, std::nullopt), 30, 300, 30},
        {"300 items in 30 days toward 100", with(30, 100, std::nullopt, std::nullopt), 30, 300, 10},
        {"rounded to nearest", with(30, 100, std::nullopt, std::nullopt), 30, 7, 30},
        {"nothing stored: four times, bounded by windowDays",
         with(30, 100, std::nullopt, std::nullopt), 30, 0, 30},
        {"nothing stored: four times within a wide bound", with(30, 100, 1, 365), 30, 0, 120},
        {"below the lower bound", with(30, 1, 5, 60), 30, 300, 5},
        {"upper bound below lower is raised", with(30, 100, 20, 10), 30, 3000, 20},
        {"zero span counts as one", with(30, 10, 1, 100), 0, 1, 10},
        {"overflow saturates then bounds", with(30, INT64_MAX, 1, INT64_MAX), INT64_MAX, 1,
         INT64_MAX},
        {"four times overflow", with(30, 1, 1, INT64_MAX), INT64_MAX, 0, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.config.next_window_days(c.span, c.items), c.next);
    }
    BackfillConfig b;
    // A length of 0 still has to advance by a day, or a walk over the windows would make no
    // progress; the default bounds both collapse to that same 1.
    b.window_days = 0;
    EXPECT_EQ(b.step_days(), 1);
    EXPECT_EQ(b.window_days_bounds(), std::make_pair(std::int64_t{1}, std::int64_t{1}));
    EXPECT_EQ(b.window_cap(), 10000);
    // A configured cap below 1 is raised to 1, whereas an absent one gives 10000.
    b.max_windows = -3;
    EXPECT_EQ(b.window_cap(), 1);
    // The format is compared exactly, so a capital letter does not select epoch seconds.
    b.format = "Epoch";
    EXPECT_FALSE(b.epoch_format());
    b.format = "epoch";
    EXPECT_TRUE(b.epoch_format());
}

}  // namespace
}  // namespace corvanta_core::provider_config
