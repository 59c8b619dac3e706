// Contact merge in one transaction: which notes and links move, what is queued for the
// providers, and failures at each step that leave both contacts and the queue untouched.

#include "api/family_handle_testutil.hpp"
#include "api/handle_fixture_testutil.hpp"

#include "base/logging_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::outcome;

// The fraction .25 is exact in binary, so the SQL comparison with 1700000100.25 further down can
// use plain equality.
constexpr double kMergeNow = 1'700'000'100.25;

// A write-back for the survivor "s", on the connection 'c1' that seed() creates. Its id is the
// caller's, so a test can look for exactly this row in the queue.
ActionQueueEntry update_action(const std::string& id, const std::string& channel) {
    ActionQueueEntry entry;
    entry.id = id;
    entry.action_type = "update_contact";
    entry.entity_type = "contact";
    entry.entity_id = "s";
    entry.channel_id = channel;
    entry.connection_id = "c1";
    entry.payload = R"({"entity":{"company":"Acme"}})";
    entry.created_at = kMergeNow;
    entry.updated_at = kMergeNow;
    return entry;
}

// Keeps one handle and database per test, while table-driven tests go back to the same rows with
// reset(). Rows are written and checked with the side helpers instead of the handle, so the checks
// don't depend on the code under test.
class ContactMergeTest : public testutil::HandleFixture {
  protected:
    // The base fixture has to be set up first, because seed() already writes to the database.
    void SetUp() override {
        HandleFixture::SetUp();
        seed();
    }

    // Back to the seeded rows, for the next case of a table.
    void reset() {
        // The trigger goes first: a fault left on contact deletion would abort the DELETE
        // statements that follow. The connection and channel rows are kept, as no case changes
        // them.
        side_exec(
            "DROP TRIGGER IF EXISTS test_fault; DELETE FROM action_queue; DELETE FROM "
            "contact_channel; DELETE FROM contact_note; DELETE FROM contact;");
        seed();
    }

    void seed() {
        // INSERT OR IGNORE lets this run again after reset(), which leaves the connection and
        // channel rows in place. The contacts and notes use a plain INSERT and need their tables
        // emptied first.
        side_exec(
            "INSERT OR IGNORE INTO connection (id) VALUES ('c1');"
            "INSERT OR IGNORE INTO channel (id, connection_id, capability) VALUES ('live', "
            "'c1', 'contacts');"
            "INSERT INTO contact (id, first_name, company) VALUES ('s', 'Ana', 'Old'), "
            "('d', 'Ana', 'Other');"
            // The secondary's notes: two live, one tombstoned (it stays where it is).
            "INSERT INTO contact_note (id, contact_id, status, updated_at) VALUES ('n1', 'd', "
            "'active', 1), ('n2', 'd', 'active', 1), ('n3', 'd', 'deleted', 1), ('n9', 's', "
            "'active', 1);");
    }

    // Link rows: survivor "ls" (primary when asked), secondary "ld1" (primary) and "ld2".
    void add_links(bool survivor, bool secondary, bool survivor_primary = true) {
        if (survivor) {
            side_exec(std::string("INSERT INTO contact_channel (id, contact_id, channel_id, "
                                  "external_id, is_primary) VALUES ('ls', 's', 'live', 'p/s', ") +
                      (survivor_primary ? "1" : "0") + ")");
        }
        // One primary and one ordinary link, so a move shows both what happens to the primary mark
        // and that an unmarked link stays unmarked.
        if (secondary) {
            side_exec(
                "INSERT INTO contact_channel (id, contact_id, channel_id, external_id, "
                "is_primary) VALUES ('ld1', 'd', 'live', 'p/d1', 1), ('ld2', 'd', 'live', "
                "'p/d2', 0)");
        }
    }

    // Starts from the stored survivor and changes the company from "Old" to "Merged", which lets a
    // test see whether the survivor's write landed. It only reads the database, so it can be
    // called after a fault trigger is installed.
    ContactMergeWrite merge(bool move_links) {
        auto survivor = handle->get_contact("s");
        EXPECT_THAT(survivor, IsOk());
        ContactMergeWrite write;
        // The expectation above does not end the function, so a failed read goes on with an empty
        // contact instead of dereferencing an error.
        write.survivor = survivor.value_or(Contact{});
        write.survivor.company = "Merged";
        write.survivor.updated_at = kMergeNow;
        write.secondary_id = "d";
        write.move_links = move_links;
        write.now = kMergeNow;
        return write;
    }

    // A failed query returns -1, which no COUNT can give, so the caller's comparison fails too.
    std::int64_t side_count(const std::string& sql) {
        auto n = side_->query_one<std::int64_t>(sql);
        EXPECT_TRUE(n.has_value()) << n.error().display();
        return n.value_or(-1);
    }
    std::vector<std::string> side_ids(const std::string& sql) {
        auto rows = side_->query_all<std::string>(sql);
        EXPECT_TRUE(rows.has_value()) << rows.error().display();
        return rows.value_or(std::vector<std::string>{});
    }
};

// Runs the combinations of links on either side with the matching move_links choice, and checks
// the rows of both contacts and the queue after each.
TEST_F(ContactMergeTest, LinksAndNotesMatrix) {
    struct Case {
        std::string name;
        bool survivor_links;
        bool secondary_links;
        bool move_links;
        std::vector<std::string> survivor_link_rows;  // live links of "s" afterwards, "id:primary"
        std::size_t delete_actions;
    };
    // In the second row the survivor has no links, so 'ld1' keeps its primary mark and the result
    // is "ld1:1", "ld2:0". In the third the survivor keeps only 'ls', and the secondary's two
    // links become two delete actions.
    const std::vector<Case> cases = {
        {"neither has links", false, false, false, {}, 0},
        {"secondary's links move to a survivor without", false, true, true, {"ld1:1", "ld2:0"}, 0},
        {"both have links: the secondary's are deleted at the provider",
         true,
         true,
         false,
         {"ls:1"},
         2},
        {"only the survivor has links", true, false, false, {"ls:1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        add_links(c.survivor_links, c.secondary_links);
        ContactMergeWrite write = merge(c.move_links);
        // Each case passes a write-back, so the queue holds 'u1' even where no provider deletion
        // is expected.
        write.survivor_actions = {update_action("u1", "live")};
        auto merged = handle->merge_contacts_into(write);
        ASSERT_THAT(merged, IsOk());
        // 'n3' is a tombstone and is not reported as moved, and 'n9' was the survivor's already.
        EXPECT_THAT(merged->moved_note_ids, ElementsAre("n1", "n2"));
        EXPECT_EQ(merged->delete_action_ids.size(), c.delete_actions);
        // The only case that moves links has both 'ld1' and 'ld2', hence two ids.
        EXPECT_EQ(merged->moved_link_ids.size(), c.move_links ? 2u : 0u);
        // The query has no status filter, so it shows that the secondary's row is really gone and
        // not merely marked.
        EXPECT_EQ(side_ids("SELECT id FROM contact ORDER BY id"), std::vector<std::string>{"s"});
        EXPECT_EQ(side_ids("SELECT company FROM contact WHERE id = 's'"),
                  std::vector<std::string>{"Merged"});
        EXPECT_EQ(side_ids("SELECT id FROM contact_note WHERE contact_id = 's' AND status = "
                           "'active' ORDER BY id"),
                  (std::vector<std::string>{"n1", "n2", "n9"}));
        // Seeded with updated_at 1, so this value shows that the move stamped both notes with the
        // merge time.
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM contact_note WHERE id IN ('n1', 'n2') AND "
                             "updated_at = 1700000100.25"),
                  2);
        EXPECT_EQ(side_ids("SELECT id || ':' || is_primary FROM contact_channel WHERE "
                           "contact_id = 's' AND status <> 'deleted' ORDER BY id"),
                  c.survivor_link_rows);
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM contact_channel WHERE contact_id = 'd' AND "
                             "status <> 'deleted'"),
                  0);
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM action_queue WHERE action_type = "
                             "'delete_contact' AND entity_id = 'd'"),
                  static_cast<std::int64_t>(c.delete_actions));
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM action_queue WHERE id = 'u1'"), 1);
    }
}

TEST_F(ContactMergeTest, MovedLinksLoseTheirPrimaryMarkBesideTheSurvivorsPrimary) {
    // The survivor's own primary link has no provider contact to delete: the caller moves the
    // secondary's links anyway.
    add_links(true, true);
    // 'ld1' was primary and arrives as 0 because 'ls' already holds the mark, while 'ld2' was 0
    // before. The contact ends with one primary link.
    auto merged = handle->merge_contacts_into(merge(true));
    ASSERT_THAT(merged, IsOk());
    EXPECT_EQ(side_ids("SELECT id || ':' || is_primary FROM contact_channel WHERE contact_id = "
                       "'s' AND status <> 'deleted' ORDER BY id"),
              (std::vector<std::string>{"ld1:0", "ld2:0", "ls:1"}));
}

// Each case stops the merge at a different step. The checks are the same for all, because whatever
// was written before the failure has to be rolled back.
TEST_F(ContactMergeTest, AnyFailureLeavesBothContactsAndTheQueue) {
    struct Case {
        std::string name;
        std::string setup;
        bool move_links;
        std::string expected;
    };
    // The first case fails while the provider deletions are built, after the notes have moved, the
    // survivor is stored and 'u1' is queued. The survivor case uses BEFORE UPDATE because the row
    // for 's' exists, so its upsert updates. The queue case moves the links, so their change has
    // to be undone as well.
    const std::vector<Case> cases = {
        {"secondary link without channel row (its provider delete cannot be built)",
         "INSERT INTO contact_channel (id, contact_id, channel_id, external_id) VALUES ('x', "
         "'d', 'gone', 'p/9'); INSERT INTO contact_channel (id, contact_id, channel_id, "
         "external_id) VALUES ('y', 's', 'live', 'p/s')",
         false,
         "Other: storage error: invalid data: contact d has an active provider link without a "
         "channel"},
        {"failing delete of the secondary",
         "CREATE TRIGGER test_fault BEFORE DELETE ON contact WHEN OLD.id = 'd' BEGIN SELECT "
         "RAISE(ABORT, 'injected'); END",
         false, "Other: storage error: sqlite error: injected"},
        {"failing survivor write",
         "CREATE TRIGGER test_fault BEFORE UPDATE ON contact WHEN NEW.id = 's' BEGIN SELECT "
         "RAISE(ABORT, 'injected'); END",
         false, "Other: storage error: sqlite error: injected"},
        {"failing queue write",
         "CREATE TRIGGER test_fault BEFORE INSERT ON action_queue BEGIN SELECT RAISE(ABORT, "
         "'injected'); END",
         true, "Other: storage error: sqlite error: injected"},
        {"missing secondary", "DELETE FROM contact WHERE id = 'd'", false,
         "NotFound: not found: contact d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        add_links(false, true);
        // Applied after the seeding and the links, so a trigger can only hit the merge and not the
        // preparation.
        side_exec(c.setup);
        ContactMergeWrite write = merge(c.move_links);
        write.survivor_actions = {update_action("u1", "live")};
        EXPECT_EQ(outcome(handle->merge_contacts_into(write)), c.expected);
        // "Old" instead of "Merged" shows that the survivor's write was undone or never made.
        EXPECT_EQ(side_ids("SELECT company FROM contact WHERE id = 's'"),
                  std::vector<std::string>{"Old"});
        EXPECT_EQ(side_ids("SELECT id FROM contact_note WHERE contact_id = 's'"),
                  std::vector<std::string>{"n9"});
        // Names 'ld1' and 'ld2' because the first case adds a third link, 'x', to the same
        // contact.
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM contact_channel WHERE contact_id = 'd' AND "
                             "id IN ('ld1', 'ld2') AND status = 'active'"),
                  2);
        // Neither the write-back 'u1' nor a provider deletion may outlive the failed merge.
        EXPECT_EQ(side_count("SELECT COUNT(*) FROM action_queue"), 0);
        // The upsert below writes the survivor's row, which the trigger of the "failing survivor
        // write" case would abort.
        side_exec("DROP TRIGGER IF EXISTS test_fault");
        // The writer was released.
        ASSERT_THAT(handle->upsert_contact(write.survivor), IsOk());
    }
}

TEST_F(ContactMergeTest, AContactIsNotMergedIntoItself) {
    // Built as a valid merge and then pointed at the survivor's own id, so only the comparison of
    // the two ids can refuse it.
    ContactMergeWrite write = merge(false);
    write.secondary_id = "s";
    EXPECT_EQ(outcome(handle->merge_contacts_into(write)),
              "Other: storage error: invalid data: contact s cannot be merged into itself");
    // Both seeded contacts are still there: the merge did not reach its delete step.
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM contact"), 2);
}

}  // namespace
}  // namespace corvanta_core
