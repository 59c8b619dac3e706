/*
 * Checks the model-file JSON helpers against literal texts and values. One test runs a table
 * through parse_model_json, where every accepted text must give the same one-member object; the
 * other parses one object, then checks member order, lookup and integer conversion.
 */
#include "common/json_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_inference::detail {
namespace {

namespace json = corvanta_base::json;

TEST(ModelJson, AcceptsWhatModelFilesWereAlwaysReadWith) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The explicit lengths keep the bytes after a NUL, which a plain literal would lose: 7 bytes
    // of object, the NUL and 4 of "junk" make 12. A NUL before the closing brace leaves the
    // unfinished text {"a":1, so that case is refused.
    const std::vector<Case> cases = {
        {"plain", R"({"a":1})", true},
        {"byte order mark", "\xEF\xBB\xBF{\"a\":1}", true},
        {"text after a NUL", std::string("{\"a\":1}\0junk", 12), true},
        {"NUL inside a value", std::string("{\"a\":1\0}", 8), false},
        {"NUL inside a string", std::string("{\"a\0\":1}", 8), false},
        {"half a byte order mark", "\xEF\xBB{\"a\":1}", false},
        {"duplicate member", R"({"a":1,"a":2})", false},
        {"trailing text", R"({"a":1} x)", false},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_model_json(c.text);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.name;
        if (parsed) {
            EXPECT_EQ(*parsed, json::Value::object({{"a", 1}})) << c.name;
        }
    }
}

TEST(ModelJson, MembersInByteOrderAndNonNegativeIntegers) {
    const auto parsed = parse_model_json(R"({"b":1,"\u00e9":2,"a":3,"B":4})");
    ASSERT_TRUE(parsed.has_value());
    std::vector<std::string> names;
    for (const json::Member* m : sorted_members(*parsed->if_object())) {
        names.push_back(m->first);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
    // Compares addresses: the result is the member itself, not an equal copy.
    EXPECT_EQ(find_member(*parsed, "a"), parsed->if_object()->find("a"));
    EXPECT_EQ(find_member(*parsed, "zz"), nullptr);
    EXPECT_EQ(find_member(json::Value::array({1}), "a"), nullptr);

    EXPECT_EQ(non_negative_integer(json::Value(0)), std::optional<std::uint64_t>(0));
    EXPECT_EQ(non_negative_integer(json::Value(UINT64_MAX)),
              std::optional<std::uint64_t>(UINT64_MAX));
    EXPECT_EQ(non_negative_integer(json::Value(-1)), std::nullopt);
    EXPECT_EQ(non_negative_integer(json::Value(1.0)), std::nullopt);
    EXPECT_EQ(non_negative_integer(json::Value("1")), std::nullopt);
}

}  // namespace
}  // namespace corvanta_inference::detail
