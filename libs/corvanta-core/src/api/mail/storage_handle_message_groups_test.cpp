// Message groups through the handle: the group records and their observers, and the ordered
// membership with its own rules (append after the highest position, skip members and repeats,
// all or nothing).

#include "api/handle_fixture_testutil.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using testutil::ids_of;
using Kind = CoreStorageError::Kind;

// Drives message groups through a StorageHandle on a real database and compares membership as
// "id@position" text, so one string shows both who is in a group and where. The fixture stores
// four messages and the group g1 first, since an append naming an unstored message or group fails.
// Each test then changes g1 and reads it back through the handle. Injected faults make one chosen
// insert fail midway, which shows whether earlier writes of the same call survive. The last test
// records what an observer receives.
MessageGroup group(std::string id, double created_at, std::string status = "active") {
    MessageGroup g;
    g.id = std::move(id);
    g.source_id = "src";
    g.title = "Trip";
    g.created_at = created_at;
    g.status = std::move(status);
    return g;
}

// A failed result turns into an empty list here, so a comparison with expected members fails but
// one with an empty list would pass. A test for an empty group therefore has to check success
// separately.
std::vector<std::string> members(const StorageResult<std::vector<MessageGroupMember>>& listed) {
    std::vector<std::string> out;
    for (const auto& m : listed.value_or(std::vector<MessageGroupMember>{})) {
        out.push_back(m.message_id + "@" + std::to_string(m.position));
    }
    return out;
}

class MessageGroupTest : public testutil::HandleFixture {
  protected:
    void SetUp() override {
        HandleFixture::SetUp();
        side_exec("INSERT INTO message (id) VALUES ('a'), ('b'), ('c'), ('d')");
        ASSERT_THAT(handle->upsert_message_group(group("g1", 10)), IsOk());
    }
};

TEST_F(MessageGroupTest, AppendingSkipsMembersAndRepeatsAndFollowsTheHighestPosition) {
    // The result is the whole membership, not just what was added: an empty group starts at
    // position 0, the second "a" is dropped, and the empty append that follows still returns both
    // members.
    EXPECT_THAT(members(handle->add_messages_to_group("g1", {"a", "b", "a"})),
                ElementsAre("a@0", "b@1"));
    EXPECT_THAT(members(handle->add_messages_to_group("g1", {})), ElementsAre("a@0", "b@1"));

    // Adding an existing member moves it, here from 1 to 5. The next append leaves "b" at 5 and
    // gives "c" the position 5 + 1 = 6, not the member count of 2.
    ASSERT_THAT(handle->add_message_to_group({"g1", "b", 5}), IsOk());
    EXPECT_THAT(members(handle->add_messages_to_group("g1", {"b", "c"})),
                ElementsAre("a@0", "b@5", "c@6"));

    // Equal positions list by message id.
    ASSERT_THAT(handle->add_message_to_group({"g1", "d", 0}), IsOk());
    EXPECT_THAT(members(handle->list_message_group_members("g1")),
                ElementsAre("a@0", "d@0", "b@5", "c@6"));

    ASSERT_THAT(handle->remove_message_from_group("g1", "d"), IsOk());
    // Removing a message that is no longer a member succeeds and changes nothing.
    ASSERT_THAT(handle->remove_message_from_group("g1", "d"), IsOk());
    EXPECT_THAT(members(handle->list_message_group_members("g1")),
                ElementsAre("a@0", "b@5", "c@6"));
}

TEST_F(MessageGroupTest, AFailedAppendKeepsNoneOfItsMembers) {
    ASSERT_THAT(handle->add_messages_to_group("g1", {"a"}), IsOk());

    // A message or group that is not stored fails the whole call.
    EXPECT_THAT(handle->add_messages_to_group("g1", {"b", "missing"}), HasErrorKind(Kind::Other));
    EXPECT_THAT(handle->add_messages_to_group("nope", {"b"}), HasErrorKind(Kind::Other));
    EXPECT_THAT(members(handle->list_message_group_members("g1")), ElementsAre("a@0"));

    // "b" stands before "c" in the request, so its insert precedes the failing one and has to be
    // undone with it.
    inject_fault("BEFORE INSERT", "message_group_message", "NEW.message_id = 'c'");
    auto failed = handle->add_messages_to_group("g1", {"b", "c"});
    ASSERT_THAT(failed, HasErrorKind(Kind::Other));
    EXPECT_EQ(failed.error().display(), "storage error: sqlite error: injected");
    EXPECT_THAT(members(handle->list_message_group_members("g1")), ElementsAre("a@0"));
    clear_fault();
    // "b" gets position 1, directly after "a", so the failed calls before left no gap in the
    // numbering.
    EXPECT_THAT(members(handle->add_messages_to_group("g1", {"b", "c"})),
                ElementsAre("a@0", "b@1", "c@2"));
}

TEST_F(MessageGroupTest, AGroupAndItsMembershipAreWrittenTogether) {
    ASSERT_THAT(handle->add_messages_to_group("g1", {"b", "c"}), IsOk());

    // A member that stays but cannot be written rolls back the row and the whole membership.
    inject_fault("BEFORE INSERT", "message_group_message", "NEW.message_id = 'c'");
    MessageGroup renamed = group("g1", 10);
    renamed.title = "Renamed";
    auto failed = handle->upsert_message_group_with_members(renamed, {"a", "b", "c"});
    ASSERT_THAT(failed, HasErrorKind(Kind::Other));
    EXPECT_EQ(failed.error().display(), "storage error: sqlite error: injected");
    EXPECT_THAT(members(handle->list_message_group_members("g1")), ElementsAre("b@0", "c@1"));
    EXPECT_EQ(handle->get_message_group("g1")->title, "Trip");
    clear_fault();

    // The given list replaces the membership: "b" drops out, and positions are numbered anew in
    // list order, which moves "a" to 0 although it was not a member before.
    EXPECT_THAT(members(handle->upsert_message_group_with_members(renamed, {"a", "c"})),
                ElementsAre("a@0", "c@1"));
    EXPECT_EQ(handle->get_message_group("g1")->title, "Renamed");
}

TEST_F(MessageGroupTest, GroupWritesNotifyAndMembershipChangesDoNot) {
    auto seen = std::make_shared<testutil::Recorder<MessageGroupObserver, MessageGroup>>();
    auto sub = handle->observe_message_groups({.status = "active"}, seen);
    ASSERT_THAT(sub, IsOk());
    // Subscribing delivers one snapshot at once. Taking it also empties the recorder, so the later
    // checks count just what came after.
    EXPECT_EQ(seen->taken().size(), 1u);

    ASSERT_THAT(handle->add_messages_to_group("g1", {"a"}), IsOk());
    ASSERT_THAT(handle->add_message_to_group({"g1", "b", 3}), IsOk());
    ASSERT_THAT(handle->remove_message_from_group("g1", "b"), IsOk());
    EXPECT_THAT(seen->taken(), IsEmpty());

    ASSERT_THAT(handle->upsert_message_group(group("g0", 10)), IsOk());
    ASSERT_THAT(handle->upsert_message_group(group("g2", 20)), IsOk());
    ASSERT_THAT(handle->upsert_message_group(group("gx", 30, "deleted")), IsOk());
    auto snapshots = seen->taken();
    // The deleted group gx lies outside the observer's filter, yet its write brings a snapshot
    // too, which makes three for three writes.
    ASSERT_EQ(snapshots.size(), 3u);
    // Newest creation time comes first and equal times go by id: g2 at 20, then g0 and g1, both at
    // 10. Without a filter, gx at 30 leads.
    EXPECT_THAT(ids_of(snapshots.back()), ElementsAre("g2", "g0", "g1"));
    EXPECT_THAT(ids_of(*handle->list_message_groups({})), ElementsAre("gx", "g2", "g0", "g1"));

    // A delete takes the memberships; a missing id notifies nobody.
    ASSERT_THAT(handle->delete_message_group("g1"), IsOk());
    EXPECT_EQ(seen->taken().size(), 1u);
    EXPECT_THAT(handle->list_message_group_members("g1"), Optional(IsEmpty()));
    ASSERT_THAT(handle->delete_message_group("g1"), IsOk());
    EXPECT_THAT(seen->taken(), IsEmpty());

    auto gone = handle->get_message_group("g1");
    ASSERT_THAT(gone, HasErrorKind(Kind::NotFound));
    EXPECT_EQ(gone.error().display(), "not found: message_group g1");
}

}  // namespace
}  // namespace corvanta_core
