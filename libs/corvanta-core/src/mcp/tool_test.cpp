/*
 * Checks the argument readers on small JSON texts, the registry's lookup on names that nearly
 * match, and the display text of errors. The reader tests parse each table row with `args_of` and
 * compare what comes out, so a new edge case is one more row.
 */
#include "mcp/tool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;

// A text that is not a JSON object is recorded as a failure, but the test goes on with an empty
// object instead of dereferencing a null pointer. The object is returned by value because the
// parsed `v` ends with this function.
json::Object args_of(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v && v->is_object()) << text;
    return v && v->is_object() ? *v->if_object() : json::Object();
}

TEST(ToolArguments, RequiredStrRefusesMissingWrongTypeAndBlank) {
    struct Case {
        std::string args;
        std::string got;    // when accepted
        std::string error;  // display text when refused
    };
    // In the raw strings the escapes reach the JSON parser undecoded. The last row becomes a
    // space, a tab, a no-break space and an ideographic space, so it passes only if trimming knows
    // Unicode white space and not just ASCII.
    const std::vector<Case> cases = {
        {R"({"q":" a b "})", " a b ", ""},
        {R"({})", "", "invalid parameters: `q` is required"},
        {R"({"q":null})", "", "invalid parameters: `q` is required"},
        {R"({"q":5})", "", "invalid parameters: `q` is required"},
        {R"({"q":["a"]})", "", "invalid parameters: `q` is required"},
        {R"({"q":""})", "", "invalid parameters: `q` must not be empty"},
        {R"({"q":" \t\u00a0\u3000"})", "", "invalid parameters: `q` must not be empty"},
    };
    for (const Case& c : cases) {
        auto got = required_str(args_of(c.args), "q");
        // An empty `error` marks a row that must be accepted; `got` then holds the text with its
        // outer spaces intact.
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.args;
            EXPECT_EQ(*got, c.got);
        } else {
            ASSERT_FALSE(got) << c.args;
            EXPECT_EQ(got.error().display(), c.error) << c.args;
        }
    }
}

TEST(ToolArguments, LenientReadersFallBackOnAnythingUnexpected) {
    // The same argument goes through all three readers, so each row also shows two or more of them
    // meeting a type they do not read.
    struct Case {
        std::string args;
        std::optional<std::string> str;
        std::int64_t limit;
        bool flag;
    };
    // optional_str("v"), bounded_limit("v", 20, 100), optional_bool("v", true)
    const std::vector<Case> cases = {
        {R"({})", std::nullopt, 20, true},
        {R"({"v":null})", std::nullopt, 20, true},
        {R"({"v":"  x  "})", "x", 20, true},
        {R"({"v":"   "})", std::nullopt, 20, true},
        {R"({"v":0})", std::nullopt, 20, true},
        {R"({"v":7})", std::nullopt, 7, true},
        {R"({"v":100})", std::nullopt, 100, true},
        {R"({"v":101})", std::nullopt, 100, true},
        {R"({"v":18446744073709551615})", std::nullopt, 100, true},
        {R"({"v":-3})", std::nullopt, 20, true},
        {R"({"v":7.5})", std::nullopt, 20, true},
        {R"({"v":"7"})", "7", 20, true},
        {R"({"v":false})", std::nullopt, 20, false},
    };
    for (const Case& c : cases) {
        const json::Object args = args_of(c.args);
        EXPECT_EQ(optional_str(args, "v"), c.str) << c.args;
        // The large number in the table is 2^64 - 1, which no signed 64-bit integer holds; it must
        // be capped to 100 and not wrap to -1, which would give the fallback 20.
        EXPECT_EQ(bounded_limit(args, "v", 20, 100), c.limit) << c.args;
        EXPECT_EQ(optional_bool(args, "v", true), c.flag) << c.args;
    }
}

TEST(ToolRegistry, FindsTheFirstExactNameOnly) {
    // Two entries share a name and differ in scope, so the scope tells which of them was found.
    std::vector<ToolRegistration> tools(3);
    tools[0].name = "tasks.list";
    tools[1].name = "tasks.groups";
    tools[1].scope = Scope::TasksRead;
    tools[2].name = "tasks.groups";
    tools[2].scope = Scope::TasksWrite;
    const ToolRegistry registry(std::move(tools));
    ASSERT_NE(registry.find("tasks.groups"), nullptr);
    EXPECT_EQ(registry.find("tasks.groups")->scope, Scope::TasksRead);
    // Each miss is a near match: other case, a trailing or leading space, a prefix, and the empty
    // name. Trimming or folding case in `find` would break these.
    for (const char* miss : {"Tasks.list", "tasks.list ", " tasks.list", "tasks", ""}) {
        EXPECT_EQ(registry.find(miss), nullptr) << miss;
    }
}

TEST(ToolError, DisplayTexts) {
    EXPECT_EQ(ToolError::invalid_params("`x` is bad").display(), "invalid parameters: `x` is bad");
    EXPECT_EQ(ToolError::not_found("no activity with id `a`").display(), "no activity with id `a`");
    // `ToolError` has no factory for the storage kind, so the value is built field by field.
    EXPECT_EQ((ToolError{{ToolErrorKind::Storage, "disk I/O error", {}}}).display(),
              "storage error: disk I/O error");
}

}  // namespace
}  // namespace corvanta_core::mcp
