// Saved views through the handle: the creation time kept, the sidebar order, deletes.

#include "corvanta/storage_handle.hpp"

#include "api/family_handle_testutil.hpp"
#include "base/matchers_testutil.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::Optional;
using testutil::ids_of;

using SavedViewsTest = testutil::FamilyHandleTest;

// Name follows from the id and updated_at starts equal to created_at, so a test that needs a later
// update time sets it afterwards, as the first test does with 600.
SavedView view(std::string id, bool pinned, double sort_order, double created_at) {
    SavedView v;
    v.id = std::move(id);
    v.name = "View " + v.id;
    v.filter_json = "{\"unread\":true}";
    v.pinned = pinned;
    v.sort_order = sort_order;
    v.created_at = created_at;
    v.updated_at = created_at;
    return v;
}

TEST_F(SavedViewsTest, AWriteOfAStoredIdKeepsItsCreationTimeAndReplacesTheRest) {
    ASSERT_THAT(handle->upsert_saved_view(view("v1", false, 1, 100)), IsOk());
    // This write carries created_at 500 for an id stored with 100. The list must still show 100,
    // while updated_at 600 and the other fields come from the new record.
    SavedView changed = view("v1", true, 0.5, 500);
    changed.name = "Renamed";
    // The filter text is not checked as JSON on the way in: the write must succeed and the list
    // must return these exact characters.
    changed.filter_json = "not even json";
    changed.search_text = "invoice";
    changed.source_channel_ids_json = "[\"ch1\"]";
    changed.obligation = "reply";
    changed.icon = "star";
    changed.updated_at = 600;
    ASSERT_THAT(handle->upsert_saved_view(changed), IsOk());

    SavedView expected = changed;
    expected.created_at = 100;
    EXPECT_THAT(handle->list_saved_views(), Optional(ElementsAre(expected)));
}

TEST_F(SavedViewsTest, PinnedViewsComeFirstThenBySortOrderCreationAndId) {
    // Written out of order so the list has to sort. Among the pinned, -2 puts pin-0 ahead of the
    // two at 3, which tie on creation time 1 as well and fall back to id. Then first leads with 0,
    // and early (10) precedes late (50) at the shared order 1.
    ASSERT_THAT(handle->upsert_saved_view(view("late", false, 1, 50)), IsOk());
    ASSERT_THAT(handle->upsert_saved_view(view("early", false, 1, 10)), IsOk());
    ASSERT_THAT(handle->upsert_saved_view(view("first", false, 0, 90)), IsOk());
    ASSERT_THAT(handle->upsert_saved_view(view("pin-b", true, 3, 1)), IsOk());
    ASSERT_THAT(handle->upsert_saved_view(view("pin-a", true, 3, 1)), IsOk());
    ASSERT_THAT(handle->upsert_saved_view(view("pin-0", true, -2, 9)), IsOk());
    EXPECT_THAT(ids_of(*handle->list_saved_views()),
                ElementsAre("pin-0", "pin-a", "pin-b", "first", "early", "late"));

    // Deleting an id that is not stored counts as success and leaves the list alone.
    ASSERT_THAT(handle->delete_saved_view("unknown"), IsOk());
    ASSERT_THAT(handle->delete_saved_view("first"), IsOk());
    EXPECT_THAT(ids_of(*handle->list_saved_views()),
                ElementsAre("pin-0", "pin-a", "pin-b", "early", "late"));
}

}  // namespace
}  // namespace corvanta_core
