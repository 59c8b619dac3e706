#include "api/mcp/task_tools.hpp"

#include "base/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;
using ::testing::ElementsAre;
using ::testing::Pair;

TEST(TasksListRegistration, EveryArgumentIsOptional) {
    ToolRegistration tool =
        tasks::list([](const ToolContext&, const json::Object&) { return ToolResult(); });
    EXPECT_EQ(tool.name, "tasks.list");
    EXPECT_EQ(tool.scope, Scope::TasksRead);
    const json::Object& schema = *tool.input_schema.if_object();
    EXPECT_FALSE(schema.contains("required"));
    EXPECT_EQ(*schema.find("additionalProperties"), json::Value(false));
    std::vector<std::pair<std::string, std::string>> types;
    for (const auto& [name, property] : *schema.find("properties")->if_object()) {
        types.emplace_back(name, *property.if_object()->find("type")->if_string());
    }
    std::sort(types.begin(), types.end());
    EXPECT_THAT(types, ElementsAre(Pair("due_before", "number"), Pair("group", "string"),
                                   Pair("include_completed", "boolean"), Pair("limit", "integer"),
                                   Pair("status", "string")));
    const json::Object& limit = *schema.find("properties")->if_object()->find("limit")->if_object();
    EXPECT_EQ(*limit.find("minimum"), json::Value(1));
    EXPECT_EQ(*limit.find("maximum"), json::Value(200));
}

}  // namespace
}  // namespace corvanta_core::mcp
