/*
 * Checks the registry, the extractors, the path lookup, the text conversion and the placeholder
 * patterns through their public functions. Most tests walk a table of rows, with inputs and
 * expected results written as JSON text and parsed by json_value, so comparisons are between
 * values and not spellings. In several tables an empty string stands for "nothing": no argument,
 * no value found or no match. The rows favour edge cases, and many of them fix behaviour that
 * callers could come to depend on.
 */
#include "transform/transform.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cmath>
#include <set>
#include <string>

#include "transform/transform_testutil.hpp"

namespace {

namespace tf = corvanta_core::transform;
using corvanta_base::json::Array;
using tf::TransformError;
using tf::Value;
using tf::testutil::json_value;

// Ties the name list to the modules. A misspelt name, or an empty one left by a list shorter than
// its declared size, reaches no module and fails in the loop. The check runs in one direction: a
// transform that a module answers but the list lacks goes unnoticed.
TEST(TransformRegistry, EveryListedNameIsAnsweredAndNamesAreUnique) {
    const auto names = tf::transform_names();
    // The count is written out here as well as in the list's type, so adding or removing a
    // transform means changing both.
    EXPECT_EQ(names.size(), 79u);
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    for (std::string_view name : names) {
        // Null input without arguments is enough to find out who owns a name. A transform may
        // reject it with another error kind, and that still counts as an answer.
        const auto r = tf::apply(name, {}, Value());
        if (!r) {
            EXPECT_NE(r.error().kind, TransformError::Kind::UnknownTransform) << name;
        }
    }
}

TEST(TransformRegistry, UnknownNamesAndCaseSensitivity) {
    // The names "value" and "first" belong to extractors, so this shows that apply and extract
    // keep separate name sets. "trim " shows that names are not trimmed before they are compared.
    const struct {
        std::string_view name;
    } rows[] = {{"Trim"}, {""}, {"trim "}, {"value"}, {"first"}, {"TO_STATUS"}};
    for (const auto& r : rows) {
        const auto got = tf::apply(r.name, {}, Value("x"));
        ASSERT_FALSE(got.has_value()) << r.name;
        EXPECT_EQ(got.error().kind, TransformError::Kind::UnknownTransform);
        EXPECT_EQ(got.error().display(), "Unknown transform: " + std::string(r.name));
    }
    // Covers the overload that takes a step, which forwards the step's name and arguments.
    const auto trimmed = tf::apply(tf::TransformStep{"trim", {}}, Value("  x "));
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ(*trimmed, Value("x"));
}

TEST(TransformRegistry, ErrorDisplay) {
    const struct {
        TransformError error;
        std::string_view display;
    } rows[] = {
        {{TransformError::Kind::UnknownExtractor, "nth"}, "Unknown extractor: nth"},
        {{TransformError::Kind::UnknownTransform, "x"}, "Unknown transform: x"},
        {{TransformError::Kind::MissingArgument, "needs a name"}, "needs a name"},
        {{TransformError::Kind::InvalidInput, "expects array"}, "expects array"},
        {{TransformError::Kind::ConversionFailed, "bad"}, "bad"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.error.display(), r.display);
    }
}

// Rows run through extract and compare either the value or the displayed error. Several pass
// arguments of the wrong shape, such as a field of 7 or a list in place of an object, and expect
// the same result as with no argument. In the long find_header row the first three entries are
// incomplete, so the fourth supplies {"v":1} and the fifth is never reached.
TEST(TransformExtract, Table) {
    const struct {
        std::string_view name;
        std::string_view input;
        std::string_view argument;  // empty: no argument
        std::string_view expected;  // JSON, or "error: <display>"
    } rows[] = {
        {"value", R"({"a":[1]})", "", R"({"a":[1]})"},
        {"array_map", "[1,2]", R"({"x":1})", "[1,2]"},
        {"first", "[]", "", "error: first expects non-empty array"},
        {"first", R"({"a":1})", "", "error: first expects non-empty array"},
        {"first", R"([{"a":1}])", R"({"field":"b"})", R"("")"},
        {"first", R"([{"a":1},{"b":2}])", R"({"field":"a"})", "1"},
        {"first", "[1,2]", R"({"field":"b"})", "1"},
        {"first", R"([{"a":1}])", R"({"field":7})", R"({"a":1})"},
        {"first", R"([{"a":1}])", R"(["field"])", R"({"a":1})"},
        {"join", R"([1,null,"x",true])", "", R"("1, null, x, true")"},
        {"join", R"([1.0,{"b":1,"a":2},[]])", R"({"separator":"|"})",
         R"("1.0|{\"a\":2,\"b\":1}|[]")"},
        {"join", "[]", "", R"("")"},
        {"join", R"(["a","b"])", R"({"separator":1})", R"("a, b")"},
        {"join", R"("x")", "", "error: join expects array"},
        {"find_header", R"([{"name":"Content-Type","value":"text/plain"}])",
         R"({"name":"content-type"})", R"("text/plain")"},
        {"find_header",
         R"([1,{"name":5,"value":"a"},{"name":"X"},{"name":"x","value":{"v":1}},{"name":"x","value":"later"}])",
         R"({"name":"X"})", R"({"v":1})"},
        {"find_header", R"([{"name":"A","value":"1"}])", R"({"name":"B"})", R"("")"},
        {"find_header", R"("not an array")", R"("content-type")",
         "error: find_header requires 'name' argument"},
        {"find_header", "[]", "", "error: find_header requires 'name' argument"},
        {"find_header", R"({"name":"A"})", R"({"name":"A"})",
         "error: find_header expects array of headers"},
        {"nth", "[]", "", "error: Unknown extractor: nth"},
    };
    for (const auto& r : rows) {
        const Value input = json_value(r.input);
        const Value arg = r.argument.empty() ? Value() : json_value(r.argument);
        // An empty argument text becomes a null pointer, not a pointer to a null value, so the
        // path for a missing argument is really taken.
        const auto got = tf::extract(input, r.name, r.argument.empty() ? nullptr : &arg);
        const std::string where = std::string(r.name) + " " + std::string(r.input);
        if (r.expected.starts_with("error: ")) {
            ASSERT_FALSE(got.has_value()) << where;
            // Skips the seven characters of "error: " and compares the rest with the full display
            // text, including any prefix.
            EXPECT_EQ(got.error().display(), r.expected.substr(7)) << where;
        } else {
            // The streamed error is evaluated only if the assertion fails, so error() is not
            // called on a result that holds a value.
            ASSERT_TRUE(got.has_value()) << where << ": " << got.error().display();
            EXPECT_EQ(*got, json_value(r.expected)) << where << ": " << tf::value_to_text(*got);
        }
    }
}

TEST(TransformExtractValue, Paths) {
    // The document has a member with an empty name and one named "a.b". The first makes the empty
    // path and ".x" findable; the second cannot be reached, because the dot always splits and
    // there is no member "a".
    const Value doc =
        json_value(R"({"items":[{"id":"a"},{"id":"b"}],"":{"x":1},"a.b":2,"n":null,"s":"text"})");
    // Index rows accept a leading "+" and leading zeros, so "+1" and "01" both mean 1. They refuse
    // a sign alone, a minus, trailing letters, an empty segment and 18446744073709551616, which is
    // one more than 64 bits can hold.
    const struct {
        std::string_view path;
        std::string_view expected;  // empty: nothing found
    } rows[] = {
        {"items.0.id", R"("a")"},
        {"items.+1.id", R"("b")"},
        {"items.01.id", R"("b")"},
        {"items.-1", ""},
        {"items.01x", ""},
        {"items.2", ""},
        {"items.+", ""},
        {"items.", ""},
        {"items.18446744073709551616", ""},
        {"items.99999999999999999999999", ""},
        {"", R"({"x":1})"},
        {".x", "1"},
        {"a.b", ""},
        {"n", "null"},
        {"n.x", ""},
        {"s.0", ""},
        {"items", R"([{"id":"a"},{"id":"b"}])"},
        {"missing", ""},
    };
    for (const auto& r : rows) {
        const Value* found = tf::extract_value(doc, r.path);
        // Path "n" expects the text null, not an empty string: the member exists, so the pointer
        // must not be null.
        if (r.expected.empty()) {
            EXPECT_EQ(found, nullptr) << r.path;
        } else {
            ASSERT_NE(found, nullptr) << r.path;
            EXPECT_EQ(*found, json_value(r.expected)) << r.path;
        }
    }
    // On an array input the first segment is an index.
    const Value list = json_value(R"([[10,20]])");
    ASSERT_NE(tf::extract_value(list, "0.1"), nullptr);
    EXPECT_EQ(*tf::extract_value(list, "0.1"), Value(20));
}

// Builds nested objects and a path of the same depth, "a.a.a" and so on, with 7 in the innermost
// object.
TEST(TransformExtractValue, DeepNestingAndLongPaths) {
    // 400 levels of {"a": ...}: the lookup walks them without recursion.
    std::string text;
    std::string path;
    for (int i = 0; i < 400; ++i) {
        text += R"({"a":)";
        path += i == 0 ? "a" : ".a";
    }
    text += "7";
    text += std::string(400, '}');
    const Value deep = json_value(text);
    ASSERT_NE(tf::extract_value(deep, path), nullptr);
    EXPECT_EQ(*tf::extract_value(deep, path), Value(7));
    // One segment more than the depth lands on the number 7, which has no members, so the lookup
    // ends with nothing.
    EXPECT_EQ(tf::extract_value(deep, path + ".a"), nullptr);
}

// The two integer limits must come out digit for digit, which would fail if they passed through a
// double. 1.0 keeps its ".0" and so stays distinct from the integer 1. A string loses its outer
// quotes and escapes, while strings inside an array keep their quotes.
TEST(TransformValueToText, Table) {
    const struct {
        std::string_view input;
        std::string_view text;
    } rows[] = {
        {"null", "null"},
        {"true", "true"},
        {"false", "false"},
        {"10", "10"},
        {"-3", "-3"},
        {"1.0", "1.0"},
        {"0.1", "0.1"},
        {"1e300", "1e+300"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {R"("plain \"quoted\"")", R"(plain "quoted")"},
        {R"({"b":1,"a":[true]})", R"({"a":[true],"b":1})"},
        {R"([ 1 , "x" ])", R"([1,"x"])"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(tf::value_to_text(json_value(r.input)), r.text) << r.input;
    }
}

// Builds the values in code, since these bytes and non-finite numbers cannot be written as valid
// JSON text.
TEST(TransformValueToText, ValuesTheWriterRefusesStillGiveText) {
    // The byte FF never occurs in UTF-8. It is replaced by U+FFFD, whose three bytes are EF BF BD.
    EXPECT_EQ(tf::value_to_text(Value("a\xff")), "a\xEF\xBF\xBD");
    EXPECT_EQ(tf::value_to_text(Value(std::nan(""))), "null");
    // One good string beside two bad elements shows that the repair changes only what needs it. C3
    // starts a two-byte sequence that is never finished, so it becomes a single U+FFFD.
    Value arr = Value::array({Value("ok"), Value("\xc3"), Value(INFINITY)});
    EXPECT_EQ(tf::value_to_text(arr), "[\"ok\",\"\xEF\xBF\xBD\",null]");
    // The invalid byte is in the member name this time, which has to be repaired as well.
    Value obj = Value::object({{"k\xfe", Value(1)}});
    EXPECT_EQ(tf::value_to_text(obj), "{\"k\xEF\xBF\xBD\":1}");
}

// "{{a}b}}" fails because a name cannot contain a brace, and "{{itemXa}}" because the dot after
// item is escaped and matches only a real dot. The space in "user id" is accepted by the template
// pattern alone.
TEST(TransformPlaceholders, PatternsCaptureTheirNames) {
    const struct {
        const re2::RE2& pattern;
        std::string_view input;
        std::string_view name;  // empty: no match
    } rows[] = {
        {tf::template_placeholder_pattern(), "/users/{{user id}}/x", "user id"},
        {tf::template_placeholder_pattern(), "{{}}", ""},
        {tf::template_placeholder_pattern(), "{{a}b}}", ""},
        {tf::item_placeholder_pattern(), "q={{item.thread_id}}", "thread_id"},
        {tf::item_placeholder_pattern(), "{{item.a-b}}", ""},
        {tf::item_placeholder_pattern(), "{{itemXa}}", ""},
        {tf::body_placeholder_pattern(), R"({"id":"{{message_id}}"})", "message_id"},
        {tf::body_placeholder_pattern(), "{{message.id}}", ""},
    };
    for (const auto& r : rows) {
        std::string captured;
        // A partial match searches the whole input, so text around the placeholder, such as a path
        // or a JSON body, does not matter.
        const bool matched = re2::RE2::PartialMatch(r.input, r.pattern, &captured);
        EXPECT_EQ(matched, !r.name.empty()) << r.input;
        if (matched) {
            EXPECT_EQ(captured, r.name) << r.input;
        }
    }
    // One compiled pattern for the life of the process.
    EXPECT_EQ(&tf::template_placeholder_pattern(), &tf::template_placeholder_pattern());
}

}  // namespace
