/*
 * Runs render_placeholders over a table of templates and value maps, comparing each result with
 * the exact expected text. The rows fix how braces are matched, which names count as equal, and
 * what happens when an inserted value itself contains a placeholder.
 */
#include "message_text/placeholders.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::message_text {
namespace {

TEST(RenderPlaceholdersTest, Cases) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::string_view tmpl;
        Map values;
        std::string expected;
    };
    // In "{{id}}" the match begins at the second brace, so the outer pair survives around the
    // value. An empty key is legal and matches "{}".
    const Case cases[] = {
        {"empty map", "/users/{id}", {}, "/users/{id}"},
        {"empty template", "", {{"id", "1"}}, ""},
        {"repeated key", "/{id}/x/{id}", {{"id", "42"}}, "/42/x/42"},
        {"unknown name kept", "/{a}/{missing}/{b}", {{"a", "1"}, {"b", "2"}}, "/1/{missing}/2"},
        {"empty value joins", "/a/{id}/b", {{"id", ""}}, "/a//b"},
        {"doubled braces", "{{id}}", {{"id", "v"}}, "{v}"},
        {"value unencoded", "/q/{q}", {{"q", "a b/c?d"}}, "/q/a b/c?d"},
        {"empty key", "a{}b{}", {{"", "-"}}, "a-b-"},
        {"case sensitive", "{ID}", {{"id", "x"}}, "{ID}"},
        {"name not trimmed", "{ id }", {{"id", "x"}, {" id ", "y"}}, "y"},
        {"no recursion into own value", "{a}", {{"a", "{a}{a}"}}, "{a}{a}"},
        {"non-overlapping scan", "{{a}}}", {{"a", "z"}}, "{z}}"},
        // Keys apply in ascending order: a value brought in by "a" is rendered for "b".
        {"later key sees earlier value", "{a}", {{"a", "{b}"}, {"b", "B"}}, "B"},
        {"earlier key does not see later value", "{b}", {{"a", "A"}, {"b", "{a}"}}, "{a}"},
        {"unclosed brace", "/{id", {{"id", "1"}}, "/{id"},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ does not stop the loop, so the trace tells which row a failure belongs to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_placeholders(c.tmpl, c.values), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_core::message_text
