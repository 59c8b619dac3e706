#include "api/mcp/group_tools.hpp"

#include "api/mcp/tool_testutil.hpp"
#include "base/logging_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;

class GroupToolsTest : public tooltest::ToolFixture {
  protected:
    void group(std::string id, std::string name, std::int64_t sort_order, bool automatic = false,
               std::string status = "pending") {
        ActivityGroup g;
        g.id = std::move(id);
        g.name = std::move(name);
        g.sort_order = sort_order;
        g.is_auto_grouped = automatic;
        g.status = std::move(status);
        ASSERT_THAT(handle->upsert_activity_group(g), corvanta_base::testutil::IsOk());
    }
    std::string resolved(std::string_view wanted) {
        auto r = groups::resolve_group(*handle, wanted);
        return r ? "id:" + *r : r.error().display();
    }
};

TEST_F(GroupToolsTest, ListsLiveGroupsInSidebarOrder) {
    ToolRegistration tool = groups::list();
    EXPECT_EQ(ok(tool, "{}"),
              *json::Value::object({{"count", 0}, {"groups", json::Value::array()}}).if_object());
    group("g2", "Personal", 2);
    group("g1", "Work", 1);
    group("g3", "Newsletters", 3, true);
    group("g0", "Old", 0, false, "deleted");
    EXPECT_EQ(
        ok(tool, R"({"ignored":1})"),
        *json::Value::object(
             {{"count", 3},
              {"groups",
               json::Value::array(
                   {json::Value::object({{"auto_grouped", false}, {"name", "Work"}}),
                    json::Value::object({{"auto_grouped", false}, {"name", "Personal"}}),
                    json::Value::object({{"auto_grouped", true}, {"name", "Newsletters"}})})}})
             .if_object());
}

TEST_F(GroupToolsTest, ResolvesByNameThenById) {
    group("g1", " Work ", 1);
    group("g2", "Ärger", 2);
    group("home", "Personal", 3);
    group("g4", "home", 4);  // a name equal to another group's id
    group("g5", "Side", 5);
    group("g6", "SIDE", 6);
    group("g7", "Trash", 7, false, "deleted");
    struct Case {
        std::string wanted;
        std::string result;
    };
    const std::string ambiguous =
        "invalid parameters: `group` \"side\" matches 2 different groups; rename one in "
        "Corvanta, or pass the id shown in the app";
    const std::string existing =
        "Groups can only be created by the user in Corvanta. Existing groups:  Work , Ärger, "
        "Personal, home, Side, SIDE";
    const std::vector<Case> cases = {
        {"  wORK\t", "id:g1"},
        {"Work", "id:g1"},
        {"Ärger", "id:g2"},
        {"ärger", "invalid parameters: `group` \"ärger\" does not exist. " + existing},
        {"home", "id:g4"},
        {"HOME", "id:g4"},
        {"Personal", "id:home"},
        {"side", ambiguous},
        {"g5", "id:g5"},
        {"G5", "invalid parameters: `group` \"G5\" does not exist. " + existing},
        {"Trash", "invalid parameters: `group` \"Trash\" does not exist. " + existing},
        {"g7", "invalid parameters: `group` \"g7\" does not exist. " + existing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolved(c.wanted), c.result) << c.wanted;
    }
}

TEST_F(GroupToolsTest, WithoutGroupsTheHintSaysSo) {
    EXPECT_EQ(resolved(" Work "),
              "invalid parameters: `group` \"Work\" does not exist. The user has no groups; leave "
              "`group` unset.");
}

TEST_F(GroupToolsTest, NamesByIdDegradeToNothingWhenTheGroupsCannotBeRead) {
    group("g1", "Work", 1);
    group("g2", "Old", 2, false, "deleted");
    groups::GroupNames names = groups::group_names_by_id(*handle);
    EXPECT_EQ(groups::group_name_for(names, std::string("g1")), "Work");
    EXPECT_EQ(groups::group_name_for(names, std::string("g2")), std::nullopt);
    EXPECT_EQ(groups::group_name_for(names, std::nullopt), std::nullopt);

    side_exec("DROP TABLE activity_group");
    corvanta_base::log::CaptureLogs logs;
    EXPECT_TRUE(groups::group_names_by_id(*handle).empty());
    EXPECT_EQ(logs.count(corvanta_base::log::Level::Warn, "mcp: could not read activity groups"),
              1U);
    EXPECT_TRUE(resolved("Work").starts_with("storage error: ")) << resolved("Work");
    EXPECT_TRUE(failure(groups::list(), "{}").starts_with("storage error: "));
}

}  // namespace
}  // namespace corvanta_core::mcp
