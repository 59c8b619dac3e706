/*
 * Runs the group repository against a fresh database for each test, covering membership order,
 * rollback, cascades, listing and observers. The fixture stores six messages and the group "g",
 * because a membership needs both of its sides stored. Memberships are compared as "id@position"
 * strings in list order, so one comparison checks content, order and numbering. Observer tests
 * count snapshots, starting from the one that `observe` delivers at once.
 */
#include "store/mail/message_group.hpp"

#include "schema/storage_testutil.hpp"
#include "store/mail/message.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::store {
namespace {

// Keeps only the group ids of each snapshot. The number of entries is the number of notifications,
// so an unexpected or missing refresh shows in the size.
class RecordingObserver : public MessageGroupObserver {
  public:
    void on_change(std::vector<MessageGroup> snapshot) override {
        snapshots.push_back(testutil::ids_of(snapshot));
    }
    std::vector<std::vector<std::string>> snapshots;
};

// One number serves as both creation and update time. It sets the place in the list, and being
// tiny it lies well before any real clock time that `soft_delete` writes.
MessageGroup group(std::string id, double created_at, std::string status = "active") {
    return MessageGroup{std::move(id), "src", "Title", created_at, std::move(status), created_at};
}

class MessageGroupRepositoryTest : public testutil::FreshDatabaseTest<MessageGroupRepository> {
  protected:
    void SetUp() override {
        // A fatal failure in the base set-up only leaves that function; the wrapper stops here
        // too, before the database and the repository are used.
        ASSERT_NO_FATAL_FAILURE(FreshDatabaseTest::SetUp());
        MessageRepository messages(db);
        std::vector<Message> rows;
        // These are the ids a membership may refer to. Tests that need a foreign key failure use
        // an id outside this list.
        for (const char* id : {"a", "b", "c", "m0", "m1", "m2"}) {
            Message m;
            m.id = id;
            rows.push_back(m);
        }
        ASSERT_TRUE(messages.upsert_many(rows).has_value());
        ASSERT_TRUE(repo->upsert(group("g", 1)).has_value());
    }

    std::vector<std::string> member_rows(const std::string& group_id) {
        auto listed = repo->members(group_id);
        // The message after `<<` is evaluated only when the check fails, so `error()` is not
        // called on a result that holds a value. After a failure the helper goes on with an empty
        // list.
        EXPECT_TRUE(listed.has_value()) << listed.error().display();
        std::vector<std::string> out;
        for (const auto& m : listed.value_or(std::vector<MessageGroupMember>{})) {
            out.push_back(m.message_id + "@" + std::to_string(m.position));
        }
        return out;
    }

    // Keeps the order of the list, so callers check the sorting as well as the filter.
    std::vector<std::string> group_ids(MessageGroupFilter filter) {
        auto listed = repo->list(filter);
        EXPECT_TRUE(listed.has_value()) << listed.error().display();
        return testutil::ids_of(listed.value_or(std::vector<MessageGroup>{}));
    }
};

TEST_F(MessageGroupRepositoryTest, AddMembersUnion) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> existing;
        std::vector<std::string> add;
        std::vector<std::string> expected;
    };
    // With "a" at 7, adding b, a, c gives b 8 and c 9: the member already present keeps 7 and uses
    // up no number.
    const std::vector<Case> cases = {
        {"appends after the highest position, repeated ids once",
         {{"m0", 0}, {"m1", 1}, {"m2", 2}},
         {"a", "b", "a"},
         {"m0@0", "m1@1", "m2@2", "a@3", "b@4"}},
        {"empty group numbers from 0", {}, {"b", "a"}, {"b@0", "a@1"}},
        {"existing members keep their positions",
         {{"a", 7}},
         {"b", "a", "c"},
         {"a@7", "b@8", "c@9"}},
        {"nothing to add", {{"a", 0}}, {}, {"a@0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the memberships of the case before, while the group and the messages stay.
        exec("DELETE FROM message_group_message");
        for (const auto& [id, position] : c.existing) {
            // `add_member` stores any position, which is how a case can start with a gap.
            ASSERT_TRUE(repo->add_member({"g", id, position}).has_value());
        }
        auto result = repo->add_members_union("g", c.add);
        ASSERT_TRUE(result.has_value()) << result.error().display();
        std::vector<std::string> returned;
        for (const auto& m : *result) {
            EXPECT_EQ(m.message_group_id, "g");
            returned.push_back(m.message_id + "@" + std::to_string(m.position));
        }
        EXPECT_EQ(returned, c.expected);
        // The second comparison reads again after the call, which shows that the returned
        // membership was also committed.
        EXPECT_EQ(member_rows("g"), c.expected);
    }
}

TEST_F(MessageGroupRepositoryTest, UpsertWithMembersMakesTheListTheWholeMembership) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> existing;
        std::vector<std::string> ids;
        std::vector<std::string> expected;
    };
    // Positions here are indexes in the given list, unlike the running numbers of
    // `add_members_union`: in b, a, b, c the repeat takes up index 2, so c lands at 3. The moved
    // members pass through shared positions on the way, as "a" goes to 1 while "b" is still there.
    const std::vector<Case> cases = {
        {"new members take their list index, unlisted ones go",
         {{"b", 0}, {"c", 1}},
         {"a", "b"},
         {"a@0", "b@1"}},
        {"a repeat keeps its first index", {}, {"b", "a", "b", "c"}, {"b@0", "a@1", "c@3"}},
        {"an empty list empties the group", {{"a", 0}, {"b", 4}}, {}, {}},
        {"moved members", {{"a", 0}, {"b", 1}, {"c", 2}}, {"c", "a", "b"}, {"c@0", "a@1", "b@2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM message_group_message");
        for (const auto& [id, position] : c.existing) {
            ASSERT_TRUE(repo->add_member({"g", id, position}).has_value());
        }
        // Each case gives the group its own title, so the check at the end proves that the row was
        // written along with the members.
        MessageGroup renamed = group("g", 1);
        renamed.title = c.name;
        auto result = repo->upsert_with_members(renamed, c.ids);
        ASSERT_TRUE(result.has_value()) << result.error().display();
        std::vector<std::string> returned;
        for (const auto& m : *result) {
            returned.push_back(m.message_id + "@" + std::to_string(m.position));
        }
        EXPECT_EQ(returned, c.expected);
        EXPECT_EQ(member_rows("g"), c.expected);
        EXPECT_EQ(repo->get("g")->title, c.name);
    }

    // A group that is not stored yet is created with its members.
    ASSERT_TRUE(repo->upsert_with_members(group("n", 2), {"c"}).has_value());
    EXPECT_EQ(member_rows("n"), (std::vector<std::string>{"c@0"}));
}

TEST_F(MessageGroupRepositoryTest, AFailedUpsertWithMembersChangesNothing) {
    ASSERT_TRUE(repo->upsert_with_members(group("g", 1), {"b", "c"}).has_value());
    auto observer = std::make_shared<RecordingObserver>();
    // The empty filter covers every group, so a refresh for "g" would reach this observer.
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());

    MessageGroup renamed = group("g", 1);
    renamed.title = "Renamed";
    // Before the unknown id can fail, the title has been changed, "c" removed and "a" inserted.
    // The checks below show that all of it is undone.
    auto failed = repo->upsert_with_members(renamed, {"a", "nope", "b"});
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().display().find("FOREIGN KEY"), std::string::npos)
        << failed.error().display();
    EXPECT_EQ(member_rows("g"), (std::vector<std::string>{"b@0", "c@1"}));
    EXPECT_EQ(repo->get("g")->title, "Title");
    // Only the snapshot from registering: a rolled back write does not notify.
    EXPECT_EQ(observer->snapshots.size(), 1u);

    // The same group with stored messages goes through and adds exactly one snapshot, although
    // both the row and the members changed.
    ASSERT_TRUE(repo->upsert_with_members(renamed, {"a", "b"}).has_value());
    EXPECT_EQ(observer->snapshots.size(), 2u);
}

TEST_F(MessageGroupRepositoryTest, MembershipNeedsStoredGroupAndMessage) {
    // An unknown message id in the middle rolls back the ids inserted before it.
    auto unknown = repo->add_members_union("g", {"a", "nope", "b"});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_NE(unknown.error().display().find("FOREIGN KEY"), std::string::npos)
        << unknown.error().display();
    // "a" was a valid id and had been inserted before "nope", so an empty group proves the
    // rollback.
    EXPECT_TRUE(member_rows("g").empty());

    // The other side of the membership is checked as well: the message exists and the group does
    // not.
    auto no_group = repo->add_member({"missing", "a", 0});
    ASSERT_FALSE(no_group.has_value());
    EXPECT_NE(no_group.error().display().find("FOREIGN KEY"), std::string::npos);
}

TEST_F(MessageGroupRepositoryTest, AddMemberReplacesAndOrdersTiesById) {
    ASSERT_TRUE(repo->add_member({"g", "c", 5}).has_value());
    // The second call moves "c" from 5 to 1 instead of adding a second row.
    ASSERT_TRUE(repo->add_member({"g", "c", 1}).has_value());
    ASSERT_TRUE(repo->add_member({"g", "b", 1}).has_value());
    ASSERT_TRUE(repo->add_member({"g", "a", 2}).has_value());
    // "b" and "c" share position 1 and come in id order, although "c" was stored first.
    EXPECT_EQ(member_rows("g"), (std::vector<std::string>{"b@1", "c@1", "a@2"}));
    ASSERT_TRUE(repo->remove_member("g", "c").has_value());
    // Removing a message that is not a member is a success and changes nothing.
    ASSERT_TRUE(repo->remove_member("g", "not-a-member").has_value());
    EXPECT_EQ(member_rows("g"), (std::vector<std::string>{"b@1", "a@2"}));
}

// Message "a" belongs to both groups, so its deletion has to reach each of them, while deleting
// "g" must leave "h" alone.
TEST_F(MessageGroupRepositoryTest, DeletesAndCascade) {
    ASSERT_TRUE(repo->upsert(group("h", 2)).has_value());
    ASSERT_TRUE(repo->add_members_union("g", {"a", "b"}).has_value());
    ASSERT_TRUE(repo->add_members_union("h", {"a", "c"}).has_value());

    // A tombstone keeps its memberships and stays readable.
    const double before = repo->get("g")->updated_at;
    ASSERT_TRUE(repo->soft_delete("g").has_value());
    auto tomb = repo->get("g");
    ASSERT_TRUE(tomb.has_value());
    EXPECT_EQ(tomb->status, "deleted");
    // The value before was 1, from the fixture; the soft delete writes the current time.
    EXPECT_GT(tomb->updated_at, before);
    EXPECT_EQ(member_rows("g").size(), 2u);

    // The hard delete of a message removes it from every group.
    MessageRepository messages(db);
    ASSERT_TRUE(messages.delete_message("a").has_value());
    // "b" keeps position 1 after "a" at 0 has gone: the cascade does not renumber.
    EXPECT_EQ(member_rows("g"), (std::vector<std::string>{"b@1"}));
    EXPECT_EQ(member_rows("h"), (std::vector<std::string>{"c@1"}));

    // The hard delete of a group removes its memberships only.
    ASSERT_TRUE(repo->delete_group("g").has_value());
    EXPECT_TRUE(member_rows("g").empty());
    EXPECT_EQ(member_rows("h"), (std::vector<std::string>{"c@1"}));
    auto gone = repo->get("g");
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().kind, DatabaseError::Kind::NotFound);
    EXPECT_EQ(gone.error().display(), "not found: message_group g");
    // Repeating a hard delete and soft-deleting an unknown id both succeed, since neither finds a
    // row to change.
    ASSERT_TRUE(repo->delete_group("g").has_value());
    ASSERT_TRUE(repo->soft_delete("never").has_value());
}

TEST_F(MessageGroupRepositoryTest, ListByStatusNewestFirst) {
    ASSERT_TRUE(repo->upsert(group("z", 5)).has_value());
    ASSERT_TRUE(repo->upsert(group("y", 5, "deleted")).has_value());
    ASSERT_TRUE(repo->upsert(group("x", 3, "deleted")).has_value());
    // "y" and "z" were both created at 5, so the id decides; "x" at 3 and the fixture's "g" at 1
    // follow. Without a status the deleted groups are listed too.
    EXPECT_EQ(group_ids({}), (std::vector<std::string>{"y", "z", "x", "g"}));
    EXPECT_EQ(group_ids({"deleted"}), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(group_ids({"active"}), (std::vector<std::string>{"z", "g"}));
}

TEST_F(MessageGroupRepositoryTest, UpsertOverwritesEveryColumnLastWriteWins) {
    // Both times are earlier than the stored 1, and they still win: the upsert compares no
    // timestamps.
    MessageGroup older{"g", "other", "Renamed", 0.5, "deleted", 0.25};
    ASSERT_TRUE(repo->upsert(older).has_value());
    EXPECT_EQ(repo->get("g").value(), older);
}

TEST_F(MessageGroupRepositoryTest, ObserversSeeGroupWritesOnly) {
    auto observer = std::make_shared<RecordingObserver>();
    // The filter belongs to the subscription, so each later snapshot holds active groups only.
    auto sub = repo->observe({"active"}, observer);
    ASSERT_TRUE(sub.has_value());
    ASSERT_EQ(observer->snapshots.size(), 1u);
    EXPECT_EQ(observer->snapshots[0], (std::vector<std::string>{"g"}));

    ASSERT_TRUE(repo->upsert(group("h", 2)).has_value());
    ASSERT_EQ(observer->snapshots.size(), 2u);
    // "h" was created at 2 and therefore comes before "g" at 1.
    EXPECT_EQ(observer->snapshots[1], (std::vector<std::string>{"h", "g"}));

    ASSERT_TRUE(repo->add_member({"g", "a", 0}).has_value());
    ASSERT_TRUE(repo->add_members_union("g", {"b"}).has_value());
    ASSERT_TRUE(repo->remove_member("g", "a").has_value());
    // Three membership writes have passed without a new snapshot.
    EXPECT_EQ(observer->snapshots.size(), 2u);

    ASSERT_TRUE(repo->soft_delete("h").has_value());
    EXPECT_EQ(observer->snapshots.size(), 3u);
    // Already deleted, so no row changes and the count stays at 3.
    ASSERT_TRUE(repo->soft_delete("h").has_value());
    EXPECT_EQ(observer->snapshots.size(), 3u);
    // "h" had already left the active list, yet removing its row notifies again: a refresh follows
    // each changed row and does not compare snapshots.
    ASSERT_TRUE(repo->delete_group("h").has_value());
    EXPECT_EQ(observer->snapshots.size(), 4u);
    ASSERT_TRUE(repo->delete_group("h").has_value());
    EXPECT_EQ(observer->snapshots.size(), 4u);

    // After the cancel a group write no longer reaches the observer, even though "k" is active and
    // would match its filter.
    sub->cancel();
    ASSERT_TRUE(repo->upsert(group("k", 9)).has_value());
    EXPECT_EQ(observer->snapshots.size(), 4u);
}

TEST_F(MessageGroupRepositoryTest, FailingFirstListWithdrawsTheObserver) {
    // With the table renamed away, the first list of `observe` has to fail.
    exec("ALTER TABLE message_group RENAME TO message_group_away");
    auto observer = std::make_shared<RecordingObserver>();
    auto sub = repo->observe({}, observer);
    ASSERT_FALSE(sub.has_value());
    // The table returns before the upsert, so that write succeeds. A registration left behind
    // would now receive a snapshot.
    exec("ALTER TABLE message_group_away RENAME TO message_group");
    ASSERT_TRUE(repo->upsert(group("h", 2)).has_value());
    EXPECT_TRUE(observer->snapshots.empty());
}

TEST_F(MessageGroupRepositoryTest, FailingRelistIsReturnedButTheWriteStays) {
    auto observer = std::make_shared<RecordingObserver>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    // A row that does not decode makes every later list fail.
    exec(
        "INSERT INTO message_group (id, created_at, status, updated_at) VALUES ('bad', 'x', "
        "'active', 0)");
    // The row is stored first and the refresh fails afterwards, so the error returned is that of
    // the list and not of the write.
    auto written = repo->upsert(group("h", 2));
    ASSERT_FALSE(written.has_value());
    exec("DELETE FROM message_group WHERE id = 'bad'");
    EXPECT_EQ(repo->get("h")->title, "Title");
    // The failed list delivered nothing, so the observer still has only its first snapshot.
    EXPECT_EQ(observer->snapshots.size(), 1u);
}

}  // namespace
}  // namespace corvanta_core::store
