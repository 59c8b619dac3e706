/*
 * Holds the quoted escaping to fixed texts and to what write_ordered gives for the same string, so
 * that the two cannot drift apart unnoticed.
 */
#include "base/json_escape.hpp"

#include "base/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_base::json {
namespace {

TEST(JsonEscape, EscapesLikeTheWriters) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"/ \x7f caf\xC3\xA9 \xF0\x9F\x98\x80", "\"/ \x7f caf\xC3\xA9 \xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) {
        // Starts with a byte in place, so overwriting `out` instead of appending to it would fail.
        std::string out = "x";
        append_quoted(out, c.text);
        EXPECT_EQ(out, "x" + c.expected);
        // One escaping for the tree: the writers give the same text.
        EXPECT_EQ(write_ordered(Value(c.text)).value(), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_base::json
