#include "mcp/change_scope.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::mcp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(EntityChangeFromScope, AllRowsAndEmptyPartsGiveEmptyListsSetsComeOutAscending) {
    auto all_rows = entity_change_from_scope(
        "message", ChangeScope{std::nullopt, std::set<std::string>{"ch-b", "ch-a"}});
    EXPECT_EQ(all_rows.entity_type, "message");
    EXPECT_THAT(all_rows.ids, IsEmpty());
    EXPECT_THAT(all_rows.channel_ids, ElementsAre("ch-a", "ch-b"));

    std::set<std::string> ids;
    for (const char* id : {"z", "b", "a", "b", "Z", "a"}) {
        ids.insert(id);
    }
    auto listed = entity_change_from_scope("activity", ChangeScope{ids, std::set<std::string>{}});
    EXPECT_THAT(listed.ids, ElementsAre("Z", "a", "b", "z"));
    EXPECT_THAT(listed.channel_ids, IsEmpty());

    auto unknown = entity_change_from_scope("contact", ChangeScope{});
    EXPECT_THAT(unknown.ids, IsEmpty());
    EXPECT_THAT(unknown.channel_ids, IsEmpty());
}

}  // namespace
}  // namespace corvanta_core::mcp
