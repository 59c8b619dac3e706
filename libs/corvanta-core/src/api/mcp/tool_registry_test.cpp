/*
 * Pins down the tool table and the scopes derived from it: names, order and scopes, the shape of
 * each input schema, and the reduction of tool scopes to a duplicate-free list in catalogue order.
 * The tests use the real table, and the scope test adds small made-up tables for cases the real
 * one does not cover. Adding, moving or rescoping a tool means updating the expected lists here.
 */
#include "api/mcp/tool_registry.hpp"

#include "base/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

TEST(ToolTable, ElevenToolsInOrderWithTheirScopes) {
    // Names are copied into owned strings because the table from `all()` is gone once the loop
    // ends.
    std::vector<std::pair<std::string, Scope>> table;
    for (const ToolRegistration& tool : registry::all()) {
        table.emplace_back(tool.name, tool.scope);
    }
    // `ElementsAre` checks length as well as order, so an extra tool fails here just as a missing
    // or moved one does.
    EXPECT_THAT(table, ElementsAre(Pair("calendar.upcoming", Scope::CalendarRead),
                                   Pair("calendar.create_event", Scope::CalendarWrite),
                                   Pair("tasks.list", Scope::TasksRead),
                                   Pair("tasks.groups", Scope::TasksRead),
                                   Pair("tasks.create", Scope::TasksWrite),
                                   Pair("tasks.update", Scope::TasksWrite),
                                   Pair("tasks.complete", Scope::TasksWrite),
                                   Pair("activities.references", Scope::ActivitiesRead),
                                   Pair("activities.add_reference", Scope::ActivitiesWrite),
                                   Pair("contacts.find", Scope::ContactsRead),
                                   Pair("messages.search", Scope::MessagesRead)));
}

TEST(ToolTable, EveryCallBuildsTheSameTableOfUsableTools) {
    const std::vector<ToolRegistration> first = registry::all();
    const std::vector<ToolRegistration> second = registry::all();
    // Stops the test on a mismatch, since the loop indexes `second` by the size of `first`.
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(first[i].name);
        EXPECT_EQ(first[i].name, second[i].name);
        EXPECT_EQ(first[i].description, second[i].description);
        EXPECT_EQ(first[i].input_schema, second[i].input_schema);
        EXPECT_EQ(first[i].scope, second[i].scope);
        // An empty handler converts to false, so this catches a tool that is listed but cannot be
        // called.
        EXPECT_TRUE(first[i].handler);
        EXPECT_FALSE(first[i].description.empty());

        // Each schema is a closed object whose required arguments are among its properties.
        const json::Object* schema = first[i].input_schema.if_object();
        ASSERT_NE(schema, nullptr);
        EXPECT_EQ(*schema->find("type"), json::Value("object"));
        EXPECT_EQ(*schema->find("additionalProperties"), json::Value(false));
        const json::Object* properties = schema->find("properties")->if_object();
        ASSERT_NE(properties, nullptr);
        // `required` may be absent, which is how a schema can leave all its arguments optional;
        // `type`, `additionalProperties` and `properties` must be present, as they are
        // dereferenced unchecked.
        if (const json::Value* required = schema->find("required")) {
            for (const json::Value& name : *required->if_array()) {
                EXPECT_TRUE(properties->contains(*name.if_string())) << *name.if_string();
            }
        }
    }
    // One registration per name: the handler looks tools up by name.
    ToolRegistry lookup(registry::all());
    for (const ToolRegistration& tool : first) {
        EXPECT_EQ(lookup.find(tool.name)->scope, tool.scope) << tool.name;
    }
}

TEST(ToolTable, OfferedScopesAreThoseSomeToolNeedsInCatalogueOrder) {
    // Eleven tools give eight scopes, because two tools share `TasksRead` and three share
    // `TasksWrite`. The tasks scopes come first although the table starts with the calendar tools.
    EXPECT_THAT(registry::used_scopes(),
                ElementsAre(Scope::TasksRead, Scope::TasksWrite, Scope::CalendarRead,
                            Scope::CalendarWrite, Scope::ContactsRead, Scope::MessagesRead,
                            Scope::ActivitiesRead, Scope::ActivitiesWrite));

    // Only the scope varies, as `used_scopes` reads no other field; the shared name does no harm
    // here.
    const auto tool = [](Scope scope) { return ToolRegistration{"t", "", {}, scope, {}}; };
    struct Case {
        std::vector<Scope> needed;  // one tool each, in table order
        std::vector<Scope> offered;
    };
    // The second case covers both rules at once: three tools, two of them with `TasksRead`, give
    // two scopes, and `TasksRead` moves ahead of the `ActivitiesWrite` that was listed first.
    const std::vector<Case> cases = {
        {{}, {}},
        {{Scope::ActivitiesWrite, Scope::TasksRead, Scope::TasksRead},
         {Scope::TasksRead, Scope::ActivitiesWrite}},
        {{Scope::MessagesWrite, Scope::ActivitiesRead, Scope::MessagesRead},
         {Scope::MessagesRead, Scope::MessagesWrite, Scope::ActivitiesRead}},
    };
    for (const Case& c : cases) {
        std::vector<ToolRegistration> tools;
        for (Scope s : c.needed) {
            tools.push_back(tool(s));
        }
        EXPECT_EQ(registry::used_scopes(tools), c.offered);
    }

    std::vector<ToolRegistration> extended = registry::all();
    // No tool in the real table needs `MessagesWrite`, so adding one raises the count from eight
    // to nine. Though appended last, the scope lands at index 6, right after `MessagesRead`, and
    // pushes `ActivitiesRead` to 7.
    extended.push_back(tool(Scope::MessagesWrite));
    const std::vector<Scope> offered = registry::used_scopes(extended);
    ASSERT_EQ(offered.size(), 9U);
    EXPECT_EQ(offered[5], Scope::MessagesRead);
    EXPECT_EQ(offered[6], Scope::MessagesWrite);
    EXPECT_EQ(offered[7], Scope::ActivitiesRead);
    // An empty table offers nothing, unlike the call without arguments, which covers the real
    // table.
    EXPECT_THAT(registry::used_scopes(std::vector<ToolRegistration>{}), IsEmpty());
}

}  // namespace
}  // namespace corvanta_core::mcp
