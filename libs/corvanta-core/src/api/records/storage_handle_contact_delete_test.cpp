// Contact deletion with provider actions: one transaction for every id, the actions of live
// links, tombstoned children, and the failures that undo the whole batch.

#include "api/family_handle_testutil.hpp"
#include "api/handle_fixture_testutil.hpp"

#include "base/json.hpp"
#include "base/logging_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::outcome;

// The half second shows that fractions survive storage. It has an exact double value, so the tests
// can compare it for equality, also against the literal in their SQL.
constexpr double kDeleteNow = 1'700'000'000.5;

class ContactDeleteTest : public testutil::HandleFixture {
  protected:
    // The base SetUp has to run first, since the side connection needs the database it prepares.
    void SetUp() override {
        HandleFixture::SetUp();
        // Contact k2 has one live link, l5, and k3 has none, so the three contacts give 2, 1 and 0
        // provider actions.
        side_exec(
            "INSERT INTO connection (id) VALUES ('c1');"
            "INSERT INTO channel (id, connection_id, capability) VALUES ('live', 'c1', "
            "'contacts'), ('dead', 'c1', 'contacts');"
            "UPDATE channel SET status = 'deleted' WHERE id = 'dead';"
            // k1: two live links on a live channel, one on a tombstoned channel, one link and one
            // note already tombstoned (their time must stay).
            "INSERT INTO contact (id) VALUES ('k1'), ('k2'), ('k3');"
            "INSERT INTO contact_channel (id, contact_id, channel_id, external_id, status, "
            "updated_at) VALUES ('l1', 'k1', 'live', 'people/1', 'active', 1), ('l2', 'k1', "
            "'live', 'people/2', 'active', 1), ('l3', 'k1', 'dead', 'people/3', 'active', 1), "
            "('l4', 'k1', 'live', 'people/4', 'deleted', 1), ('l5', 'k2', 'live', 'people/5', "
            "'active', 1);"
            "INSERT INTO contact_note (id, contact_id, status, updated_at) VALUES ('n1', 'k1', "
            "'active', 1), ('n2', 'k1', 'deleted', 1);");
    }

    // A failed query is reported here and then returns -1, which no COUNT can give, so the
    // caller's comparison fails too.
    std::int64_t side_count(const std::string& sql) {
        auto n = side_->query_one<std::int64_t>(sql);
        EXPECT_TRUE(n.has_value()) << n.error().display();
        return n.value_or(-1);
    }
    // A failed query also yields an empty list; the expectation above reports it even where an
    // empty list would suit the caller.
    std::vector<std::string> side_ids(const std::string& sql) {
        auto rows = side_->query_all<std::string>(sql);
        EXPECT_TRUE(rows.has_value()) << rows.error().display();
        return rows.value_or(std::vector<std::string>{});
    }
};

TEST_F(ContactDeleteTest, LiveLinksBecomeQueuedProviderDeletes) {
    auto ids = handle->delete_contacts_with_provider_actions({"k1"}, true, kDeleteNow);
    ASSERT_THAT(ids, IsOk());
    // Contact k1 has four links, but l3 sits on a deleted channel and l4 is itself deleted. That
    // leaves l1 and l2.
    ASSERT_EQ(ids->size(), 2u);
    EXPECT_NE((*ids)[0], (*ids)[1]);
    // Collected in a set because the order of the two actions is not part of the check.
    std::set<std::string> external_ids;
    for (const std::string& id : *ids) {
        auto entry = handle->get_action_queue_entry(id);
        ASSERT_THAT(entry, IsOk());
        // The text form of a version 4 UUID has 36 characters, with the version digit at index 14.
        EXPECT_EQ(entry->id.size(), 36u);
        EXPECT_EQ(entry->id[14], '4');
        EXPECT_EQ(entry->action_type, "delete_contact");
        EXPECT_EQ(entry->entity_type, "contact");
        EXPECT_EQ(entry->entity_id, "k1");
        EXPECT_EQ(entry->channel_id, "live");
        EXPECT_EQ(entry->connection_id, "c1");
        EXPECT_EQ(entry->status, "queued");
        EXPECT_EQ(entry->max_retries, 3);
        EXPECT_EQ(entry->queue, "provider");
        // The action carries the time passed to the call, not the clock's, and the same value is
        // written to the tombstones.
        EXPECT_EQ(entry->created_at, kDeleteNow);
        EXPECT_FALSE(entry->scheduled_for.has_value());
        auto payload = corvanta_base::json::parse(entry->payload);
        ASSERT_TRUE(payload.has_value());
        ASSERT_TRUE(payload->is_object());
        // The payload holds the external id alone; the raw text is compared below.
        EXPECT_EQ(payload->if_object()->size(), 1u);
        external_ids.insert(entry->payload);
    }
    EXPECT_EQ(external_ids, (std::set<std::string>{R"({"externalId":"people/1"})",
                                                   R"({"externalId":"people/2"})"}));
    // The row goes; links and notes stay as tombstones, the old ones with their old time.
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM contact WHERE id = 'k1'"), 0);
    // Link l3 becomes a tombstone although it led to no action: the local deletion covers all
    // active links, the provider deletion just those on live channels.
    EXPECT_THAT(side_ids("SELECT id FROM contact_channel WHERE contact_id = 'k1' AND status = "
                         "'deleted' AND updated_at = 1700000000.5 ORDER BY id"),
                ElementsAre("l1", "l2", "l3"));
    // Note n2 was deleted earlier with time 1, so it is missing from this list.
    EXPECT_THAT(side_ids("SELECT id FROM contact_note WHERE status = 'deleted' AND updated_at = "
                         "1700000000.5"),
                ElementsAre("n1"));
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM contact_channel WHERE id = 'l4' AND updated_at = 1"),
              1);
}

TEST_F(ContactDeleteTest, IdListCases) {
    struct Case {
        std::string name;
        std::vector<std::string> ids;
        bool enqueue;
        std::size_t actions;
        std::vector<std::string> contacts_left;
    };
    // The action counts follow from the links: k2 has one, so naming it three times still gives 1,
    // and k3 has none. K2 matches no contact and is skipped like ghost, while k2 beside it is
    // deleted.
    const std::vector<Case> cases = {
        {"empty list", {}, true, 0, {"k1", "k2", "k3"}},
        {"empty ids only", {"", ""}, true, 0, {"k1", "k2", "k3"}},
        {"duplicates act once", {"k2", "k2", "k2"}, true, 1, {"k1", "k3"}},
        {"missing ids skipped", {"ghost", "k3", "nope"}, true, 0, {"k1", "k2"}},
        {"no write-back looks at no link", {"k1", "k2"}, false, 0, {"k3"}},
        {"case-sensitive ids", {"K2", "k2"}, true, 1, {"k1", "k3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = handle->delete_contacts_with_provider_actions(c.ids, c.enqueue, kDeleteNow);
        ASSERT_THAT(result, IsOk());
        EXPECT_EQ(result->size(), c.actions);
        // The queue must hold as many rows as ids were returned, so an action stored without being
        // reported would be noticed.
        EXPECT_EQ(static_cast<std::size_t>(side_count("SELECT COUNT(*) FROM action_queue")),
                  c.actions);
        EXPECT_EQ(side_ids("SELECT id FROM contact ORDER BY id"), c.contacts_left);
        // Puts the starting state back for the next case. OR IGNORE passes over contacts that
        // survived, and l4 is left out because it was a tombstone from the start.
        side_exec(
            "DELETE FROM action_queue; INSERT OR IGNORE INTO contact (id) VALUES ('k1'), ('k2'), "
            "('k3'); UPDATE contact_channel SET status = 'active' WHERE id <> 'l4'; UPDATE "
            "contact_note SET status = 'active' WHERE id = 'n1';");
    }
}

TEST_F(ContactDeleteTest, ABadLinkFailsTheWholeBatch) {
    struct Case {
        std::string name;
        std::string setup;
        bool enqueue;
        std::string expected;
    };
    // The first two cases and the last fail at k3, after k1 and k2 have been handled. The trigger
    // on action_queue has no condition, so that case already stops at the first action of k1. The
    // failing delete runs without provider actions, which leaves the contact row itself as the
    // point of failure.
    const std::vector<Case> cases = {
        {"live link without channel row",
         "INSERT INTO contact_channel (id, contact_id, channel_id, external_id) VALUES ('x', "
         "'k3', 'gone', 'people/9')",
         true,
         "Other: storage error: invalid data: contact k3 has an active provider link without a "
         "channel"},
        {"empty external id",
         "INSERT INTO contact_channel (id, contact_id, channel_id, external_id) VALUES ('x', "
         "'k3', 'live', '')",
         true,
         "Other: storage error: invalid data: contact k3 has an incomplete provider delete target"},
        {"failing action write",
         "CREATE TRIGGER test_fault BEFORE INSERT ON action_queue BEGIN "
         "SELECT RAISE(ABORT, 'injected'); END",
         true, "Other: storage error: sqlite error: injected"},
        {"failing delete",
         "CREATE TRIGGER test_fault BEFORE DELETE ON contact WHEN OLD.id = 'k3' "
         "BEGIN SELECT RAISE(ABORT, 'injected'); END",
         false, "Other: storage error: sqlite error: injected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is set up through the side connection, outside the transaction under test, so
        // the rollback does not remove it.
        side_exec(c.setup);
        // k1 and k2 come first and would succeed on their own.
        auto result = handle->delete_contacts_with_provider_actions({"k1", "k2", "k3"}, c.enqueue,
                                                                    kDeleteNow);
        EXPECT_EQ(outcome(result), c.expected);
        EXPECT_EQ(side_ids("SELECT id FROM contact ORDER BY id"),
                  (std::vector<std::string>{"k1", "k2", "k3"}));
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM action_queue"), 0);
        // The one tombstone is l4 from the setup. If the links of k1 or k2 had stayed deleted, the
        // count would be higher.
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM contact_channel WHERE status = 'deleted'"), 1);
        // Two cases create a trigger and two a link, so each cleanup has to accept that its target
        // may not exist.
        side_exec("DROP TRIGGER IF EXISTS test_fault; DELETE FROM contact_channel WHERE id = 'x'");
    }
    // The writer was released each time.
    ASSERT_THAT(handle->delete_contact("k3"), IsOk());
}

TEST_F(ContactDeleteTest, MissingLinkChannelIsNoErrorWithoutWriteBack) {
    // The same row that fails the batch when provider actions are wanted. Without them the channel
    // is never looked up.
    side_exec(
        "INSERT INTO contact_channel (id, contact_id, channel_id, external_id) VALUES ('x', 'k3', "
        "'gone', 'people/9')");
    auto result = handle->delete_contacts_with_provider_actions({"k3"}, false, kDeleteNow);
    ASSERT_THAT(result, IsOk());
    EXPECT_THAT(*result, IsEmpty());
    // The orphaned link is still turned into a tombstone, so the local deletion does not depend on
    // the channel row.
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM contact_channel WHERE id = 'x' AND status = "
                         "'deleted'"),
              1);
}

// Ignores the list and counts the deliveries. The first snapshot counts as well, so a fresh
// observer stands at 1.
class CountingContactObserver : public ContactObserver {
  public:
    void on_change(std::vector<Contact>) override { ++calls; }
    int calls = 0;
};
// The same counter for the action queue, kept apart because the two lists are refreshed on
// different conditions.
class CountingQueueObserver : public ActionQueueObserver {
  public:
    void on_change(std::vector<ActionQueueEntry>) override { ++calls; }
    int calls = 0;
};

TEST_F(ContactDeleteTest, ObserversHearOnlyOfWhatHappened) {
    auto contacts = std::make_shared<CountingContactObserver>();
    auto queue = std::make_shared<CountingQueueObserver>();
    // The subscriptions are held in locals so that both observers stay registered to the end of
    // the test.
    auto s1 = handle->observe_contacts({}, contacts);
    auto s2 = handle->observe_action_queue({}, queue);
    ASSERT_THAT(s1, IsOk());
    ASSERT_THAT(s2, IsOk());
    ASSERT_THAT(handle->delete_contact("ghost"), IsOk());
    // Still the first snapshot alone: a missing contact deletes nothing and so triggers no
    // refresh.
    EXPECT_EQ(contacts->calls, 1);
    ASSERT_THAT(handle->delete_contacts_with_provider_actions({"k3"}, true, kDeleteNow), IsOk());
    // Contact k3 has no links, so the contact list is refreshed while the queue stays at its first
    // snapshot, even though provider actions were asked for.
    EXPECT_EQ(contacts->calls, 2);
    EXPECT_EQ(queue->calls, 1);
    ASSERT_THAT(handle->delete_contacts_with_provider_actions({"k1", "k2"}, true, kDeleteNow),
                IsOk());
    // Two contacts and three actions in one batch still give one delivery per list, because the
    // refresh follows the commit and not each id.
    EXPECT_EQ(contacts->calls, 3);
    EXPECT_EQ(queue->calls, 2);
}

TEST_F(ContactDeleteTest, AFailedRefreshIsLoggedAndTheCallSucceeds) {
    auto contacts = std::make_shared<CountingContactObserver>();
    auto s1 = handle->observe_contacts({}, contacts);
    ASSERT_THAT(s1, IsOk());
    // The contact list fails from now on (a column it reads is gone).
    side_exec("ALTER TABLE contact RENAME COLUMN avatar_url TO avatar_gone");
    // Starts capturing just before the call, so the warning found below comes from the deletion.
    corvanta_base::log::CaptureLogs logs;
    auto result = handle->delete_contacts_with_provider_actions({"k3"}, false, kDeleteNow);
    ASSERT_THAT(result, IsOk());
    auto warning =
        logs.find(corvanta_base::log::Level::Warn, "contact delete observer refresh failed");
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->target, "corvanta_core::bridge::storage");
    // The entity tells which of the refreshed lists failed, since the message is the same for
    // contacts, channels and notes.
    EXPECT_EQ(warning->field("entity"), "contacts");
    EXPECT_TRUE(warning->field("error").has_value());
}

}  // namespace
}  // namespace corvanta_core
