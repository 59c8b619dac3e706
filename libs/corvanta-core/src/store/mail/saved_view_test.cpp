/*
 * Checks the saved view repository by writing views and comparing what `list` gives back: the
 * order, the columns an update replaces, and deletion. Whole records are compared where possible,
 * so a column bound or read in the wrong place shows up as a difference.
 */
#include "store/mail/saved_view.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

// Sets only what the ordering tests vary; the optional fields stay unset, and `updated_at` starts
// equal to `created_at`.
SavedView view(std::string id, bool pinned, double sort_order, double created_at) {
    SavedView v;
    v.id = std::move(id);
    v.name = "View " + v.id;
    v.filter_json = R"({"unread_only":true})";
    v.pinned = pinned;
    v.sort_order = sort_order;
    v.created_at = created_at;
    v.updated_at = created_at;
    return v;
}

class SavedViewTest : public testutil::FreshDatabaseTest<SavedViewRepository> {
  protected:
    std::vector<std::string> listed_ids() {
        auto views = repo->list();
        EXPECT_TRUE(views.has_value()) << views.error().display();
        return testutil::ids_of(views.value_or(std::vector<SavedView>{}));
    }
};

TEST_F(SavedViewTest, ListOrdersPinnedThenSortOrderThenCreatedThenId) {
    EXPECT_TRUE(listed_ids().empty());
    put(view("e", false, 1, 10));
    put(view("d", false, 1, 10));
    put(view("c", false, 1, 5));
    put(view("b", false, 0.5, 50));
    put(view("a", true, 9, 99));
    put(view("z", true, -1, 99));
    // Pinned views lead, -1 before 9. Then 0.5 puts "b" first despite its late creation, "c" wins
    // the tie at 1 by creation time 5, and "d" and "e" are left to their ids.
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"z", "a", "b", "c", "d", "e"}));
}

TEST_F(SavedViewTest, UpsertKeepsCreationTimeAndRoundTripsOptionals) {
    SavedView v = view("v1", true, 2.25, 100);
    v.search_text = "from:boss";
    v.source_channel_ids_json = R"(["c1","c2"])";
    v.obligation = "needs_reply";
    v.icon = "star";
    put(v);
    auto first = repo->list();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0], v);

    SavedView changed = v;
    changed.created_at = 999;
    changed.updated_at = 200;
    changed.name = "";  // stored unchanged, not validated
    changed.obligation.reset();
    changed.icon.reset();
    changed.pinned = false;
    put(changed);
    auto second = repo->list();
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ(second->size(), 1u);
    SavedView expected = changed;
    // The 999 passed with the second write is ignored, while the cleared optionals must come back
    // empty, not with their earlier values.
    expected.created_at = 100;
    EXPECT_EQ((*second)[0], expected);
}

TEST_F(SavedViewTest, DeleteAndNonZeroPinned) {
    put(view("a", false, 0, 1));
    put(view("b", false, 0, 2));
    ASSERT_TRUE(repo->remove("a").has_value());
    ASSERT_TRUE(repo->remove("missing").has_value());
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"b"});

    auto held = db->lock_conn();
    // Plain SQL is needed to store a 7, since the record's flag is a bool; a nonzero value must
    // read as pinned.
    ASSERT_TRUE(held->exec("UPDATE saved_view SET pinned = 7").has_value());
    auto views = repo->list();
    ASSERT_TRUE(views.has_value());
    EXPECT_TRUE((*views)[0].pinned);
}

}  // namespace
}  // namespace corvanta_core::store
