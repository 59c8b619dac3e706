/*
 * Checks the contact note repository against a database: sort order under each filter, whole-row
 * replacement and the number of observer calls. Each test starts from an emptied table, stores
 * notes with put and reads them back through the repository. Listings are compared by id alone,
 * single notes by full equality.
 */
#include "store/contacts/contact_note.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;

using NoteCounter = testutil::CountingObserver<ContactNoteObserver, ContactNote>;

ContactNote make_note(std::string id, std::string contact_id, double created_at,
                      bool pinned = false, std::string status = "active") {
    ContactNote n;
    n.id = std::move(id);
    n.contact_id = std::move(contact_id);
    n.user_id = "user-1";
    // Reads n.id because the id parameter has already been moved from.
    n.content = "note " + n.id;
    n.created_at = created_at;
    n.updated_at = created_at;
    n.is_pinned = pinned;
    n.status = std::move(status);
    return n;
}

class ContactNoteTest : public testutil::SharedDatabaseTest<ContactNoteRepository> {
  protected:
    void SetUp() override { reset("DELETE FROM contact_note;"); }

    std::vector<std::string> listed_ids(const ContactNoteFilter& filter) {
        auto listed = repo->list(filter);
        // A failed list is recorded here, and value_or then supplies an empty list so the test can
        // go on to its comparison.
        EXPECT_TRUE(listed.has_value()) << listed.error().display();
        return testutil::ids_of(listed.value_or(std::vector<ContactNote>{}));
    }
};

TEST_F(ContactNoteTest, ListsPinnedFirstThenNewestThenId) {
    // The values separate the sort keys: pinned-old has the lowest created_at, 0, so only its pin
    // can put it first; gone leads the unpinned notes with 9; new-a and new-b tie at 5, so the id
    // decides although new-b is stored first.
    put(make_note("old", "c1", 1));
    put(make_note("new-b", "c1", 5));
    put(make_note("new-a", "c2", 5));
    put(make_note("pinned-old", "c1", 0, true));
    put(make_note("gone", "c1", 9, false, "deleted"));

    struct Case {
        const char* label;
        ContactNoteFilter filter;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"empty lists tombstones too", {}, {"pinned-old", "gone", "new-a", "new-b", "old"}},
        {"contact", {.contact_id = "c1"}, {"pinned-old", "gone", "new-b", "old"}},
        {"status", {.status = "deleted"}, {"gone"}},
        {"pinned_only", {.pinned_only = true}, {"pinned-old"}},
        {"pinned_only false adds nothing",
         {.pinned_only = false},
         {"pinned-old", "gone", "new-a", "new-b", "old"}},
        {"exclude_deleted",
         {.contact_id = "c1", .exclude_deleted = true},
         {"pinned-old", "new-b", "old"}},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(listed_ids(tc.filter), tc.expected) << tc.label;
    }
}

TEST_F(ContactNoteTest, UpsertReplacesTheWholeRow) {
    ContactNote n = make_note("n", "c1", 7, true);
    n.title = "Title";
    n.note_type = "call";
    n.tags_json = R"(["a"])";
    n.attachments_json = R"([{"x":1}])";
    n.reminder_date = 99.5;
    put(n);
    auto got = repo->get("n");
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, n);

    // Title, note type, tags, attachments and reminder are left at their defaults here, so
    // equality below shows that "Title", 99.5 and the rest did not survive, and that created_at
    // went from 7 to 0.
    ContactNote replacement = make_note("n", "c2", 0);
    put(replacement);
    got = repo->get("n");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, replacement);

    auto missing = repo->get("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: contact_note nope");
}

TEST_F(ContactNoteTest, DeleteNotifiesOnlyWhenARowWent) {
    put(make_note("n", "c1", 1));
    auto observer = std::make_shared<NoteCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    ASSERT_TRUE(repo->remove("unknown").has_value());
    // Observing already delivered one call, so the count stays at 1 after the unknown id and
    // reaches 2 only when "n" is removed.
    EXPECT_EQ(observer->calls, 1);
    ASSERT_TRUE(repo->remove("n").has_value());
    EXPECT_EQ(observer->calls, 2);
    EXPECT_THAT(observer->last, ElementsAre());
}

}  // namespace
}  // namespace corvanta_core::store
