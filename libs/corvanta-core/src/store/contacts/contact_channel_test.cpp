/*
 * Checks the link repository against a real database: pair matching, demotion of primary links,
 * rollback, lookup, listing and deletion. Starting rows are mostly inserted with plain SQL, which
 * allows duplicates and tombstones that the upsert would not produce in the same way. The outcome
 * is then compared through a compact text form of the table, or through the repository's own
 * reads. The database is shared between tests, so each starts by clearing the table, and the
 * table-driven ones clear it again before every case.
 */
#include "store/contacts/contact_channel.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;

using ChannelCounter = testutil::CountingObserver<ContactChannelObserver, ContactChannel>;

// The defaults give a live, non-primary link updated at 10, so a case spells out only what matters
// to it. The etag, sync time and metadata keep the record's own defaults.
ContactChannel make(std::string id, std::string contact_id, std::string channel_id,
                    std::string external_id, bool primary = false, double updated_at = 10,
                    std::string status = "active") {
    ContactChannel c;
    c.id = std::move(id);
    c.contact_id = std::move(contact_id);
    c.channel_id = std::move(channel_id);
    c.external_id = std::move(external_id);
    c.is_primary = primary;
    c.created_at = 1;
    c.updated_at = updated_at;
    c.status = std::move(status);
    return c;
}

class ContactChannelTest : public testutil::SharedDatabaseTest<ContactChannelRepository> {
  protected:
    void SetUp() override {
        // A temporary trigger lives as long as its connection, not just for one test. Left in
        // place, refuse_demotion would make later demotions fail.
        reset("DROP TRIGGER IF EXISTS temp.refuse_demotion; DELETE FROM contact_channel;");
    }

    // Inserts rows as they are, without the upsert's matching (replicas can hold duplicates).
    void raw(const ContactChannel& c) {
        // The three columns not named here are left to the schema's defaults. ASSERT in this
        // helper returns from the helper only; the calling test goes on, with a failure recorded.
        auto held = db->lock_conn();
        auto done = held->execute(
            "INSERT INTO contact_channel (id, contact_id, channel_id, external_id, is_primary, "
            "created_at, updated_at, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            c.id, c.contact_id, c.channel_id, c.external_id, c.is_primary, c.created_at,
            c.updated_at, c.status);
        ASSERT_TRUE(done.has_value()) << done.error().display();
    }

    // "id:contact:primary:status" per row, by id.
    std::vector<std::string> table() {
        // The connection guard is held until return. Sorting by id makes the result independent of
        // insertion order, so whole vectors can be compared.
        auto held = db->lock_conn();
        auto all = held->query_all<std::string>(
            "SELECT id || ':' || contact_id || ':' || is_primary || ':' || status FROM "
            "contact_channel ORDER BY id");
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void. After a
        // failed query the empty vector lets the caller carry on.
        EXPECT_TRUE(all.has_value()) << all.error().display();
        return all.value_or(std::vector<std::string>{});
    }
};

TEST_F(ContactChannelTest, UpsertLandsOnTheLiveRowOfThePair) {
    // The before rows go in as they are, incoming passes through the repository, and expected
    // lists the full table afterwards, so an extra or missing row fails as well.
    struct Case {
        const char* label;
        std::vector<ContactChannel> before;
        ContactChannel incoming;
        std::vector<std::string> expected;
    };
    // In the duplicate case, a has time 10 and b has 20, so b takes contact p3 while a stays with
    // p1. With equal times, b is inserted first but a is still chosen, which shows that the id
    // decides and not insertion order. For the tombstone's own id, the lookup finds nothing and
    // the replace on the primary key revives the row.
    const std::vector<Case> cases = {
        {"live pair keeps its row id",
         {make("old", "p1", "ch", "ext")},
         make("new", "p1", "ch", "ext"),
         {"old:p1:0:active"}},
        {"a plain upsert moves the row to the record's contact",
         {make("old", "p1", "ch", "ext")},
         make("new", "p2", "ch", "ext"),
         {"old:p2:0:active"}},
        {"empty external id never matches",
         {make("old", "p1", "ch", "")},
         make("new", "p1", "ch", ""),
         {"new:p1:0:active", "old:p1:0:active"}},
        {"empty channel id never matches",
         {make("old", "p1", "", "ext")},
         make("new", "p1", "", "ext"),
         {"new:p1:0:active", "old:p1:0:active"}},
        {"a tombstone is not matched",
         {make("old", "p1", "ch", "ext", false, 10, "deleted")},
         make("new", "p1", "ch", "ext"),
         {"new:p1:0:active", "old:p1:0:deleted"}},
        {"the tombstone's own id replaces it",
         {make("old", "p1", "ch", "ext", false, 10, "deleted")},
         make("old", "p1", "ch", "ext"),
         {"old:p1:0:active"}},
        {"newest duplicate wins",
         {make("a", "p1", "ch", "ext", false, 10), make("b", "p1", "ch", "ext", false, 20)},
         make("new", "p3", "ch", "ext"),
         {"a:p1:0:active", "b:p3:0:active"}},
        {"equal times: smallest id wins",
         {make("b", "p1", "ch", "ext", false, 10), make("a", "p1", "ch", "ext", false, 10)},
         make("new", "p3", "ch", "ext"),
         {"a:p3:0:active", "b:p1:0:active"}},
    };
    for (const Case& tc : cases) {
        // Called by hand because the framework runs it only once per test; rows of the previous
        // case would otherwise match the next one.
        SetUp();
        for (const ContactChannel& row : tc.before) {
            raw(row);
        }
        put(tc.incoming);
        EXPECT_EQ(table(), tc.expected) << tc.label;
    }
}

TEST_F(ContactChannelTest, PrimaryLinkDemotesTheContactsOtherLiveLinks) {
    struct Case {
        const char* label;
        ContactChannel incoming;
        std::vector<std::string> expected;
    };
    // The expected rows are sorted by id, with the primary mark as the third part. A deleted
    // primary record keeps its own mark of 1 but leaves "other" alone. In "new::1:active" the gap
    // between the colons is the empty contact.
    const std::vector<Case> cases = {
        {"live primary demotes",
         make("new", "p1", "ch", "e-new", true),
         {"new:p1:1:active", "other:p1:0:active", "someone:p2:1:active", "tomb:p1:1:deleted"}},
        {"non-primary changes nothing",
         make("new", "p1", "ch", "e-new", false),
         {"new:p1:0:active", "other:p1:1:active", "someone:p2:1:active", "tomb:p1:1:deleted"}},
        {"deleted primary changes nothing",
         make("new", "p1", "ch", "e-new", true, 10, "deleted"),
         {"new:p1:1:deleted", "other:p1:1:active", "someone:p2:1:active", "tomb:p1:1:deleted"}},
        {"empty contact changes nothing",
         make("new", "", "ch", "e-new", true),
         {"new::1:active", "other:p1:1:active", "someone:p2:1:active", "tomb:p1:1:deleted"}},
    };
    for (const Case& tc : cases) {
        SetUp();
        // The three starting rows differ in one condition of the demotion each: "other" meets them
        // all, "tomb" is deleted and "someone" belongs to p2. Their external ids differ from
        // "e-new", so the incoming link always becomes a row of its own.
        raw(make("other", "p1", "ch", "e-other", true, 5));
        raw(make("tomb", "p1", "ch", "e-tomb", true, 5, "deleted"));
        raw(make("someone", "p2", "ch", "e-someone", true, 5));
        put(tc.incoming);
        EXPECT_EQ(table(), tc.expected) << tc.label;
    }
    // Demoted rows keep their time.
    auto other = repo->get("other");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->updated_at, 5);
}

TEST_F(ContactChannelTest, FailingDemotionUndoesTheWrite) {
    raw(make("other", "p1", "ch", "e-other", true));
    // Fires on updates of is_primary only. The insert of the new link therefore goes through, and
    // the failure comes from the demotion that follows it, when there is already a write to undo.
    exec(
        "CREATE TEMP TRIGGER refuse_demotion BEFORE UPDATE OF is_primary ON contact_channel "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto observer = std::make_shared<ChannelCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());

    auto failed = repo->upsert(make("new", "p1", "ch", "e-new", true));
    ASSERT_FALSE(failed.has_value());
    EXPECT_THAT(failed.error().display(), ::testing::HasSubstr("refused"));
    // Neither "new" nor a cleared mark on "other" remains, so the insert was rolled back along
    // with the refused update.
    EXPECT_THAT(table(), ElementsAre("other:p1:1:active"));
    // The one call is the delivery made on subscribing; the failed upsert returns before its
    // refresh.
    EXPECT_EQ(observer->calls, 1);
}

TEST_F(ContactChannelTest, UpsertInJoinsTheCallersTransaction) {
    // The return type is spelled out because the body returns both a result and an unexpected
    // value, from which a lambda cannot deduce one type.
    auto outcome = db->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        if (auto one = ContactChannelRepository::upsert_in(conn, make("a", "p1", "ch", "ext"));
            !one) {
            return one;
        }
        // Looks up on the same connection, where the row is visible before any commit.
        auto found = ContactChannelRepository::find_active_in(conn, "ch", "ext");
        EXPECT_TRUE(found.has_value() && found->has_value());
        // Returning an error makes the transaction roll back, so the row that was just found must
        // be gone afterwards.
        return std::unexpected(DatabaseError::invalid_data("caller gives up"));
    });
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(table().empty());
}

TEST_F(ContactChannelTest, FindByExternalReturnsTheLiveRowOrNothing) {
    // The tombstone is the newer of the two, 50 against 10. If the lookup went by time alone, it
    // would return "tomb" instead of "live".
    raw(make("tomb", "p1", "ch", "ext", false, 50, "deleted"));
    raw(make("live", "p1", "ch", "ext", false, 10));
    struct Case {
        std::string channel;
        std::string external;
        std::optional<std::string> expected;
    };
    // An unknown pair and an empty part both give success with no value, not an error.
    const std::vector<Case> cases = {
        {"ch", "ext", "live"},
        {"ch", "other", std::nullopt},
        {"", "ext", std::nullopt},
        {"ch", "", std::nullopt},
    };
    for (const Case& tc : cases) {
        auto found = repo->find_by_external(tc.channel, tc.external);
        ASSERT_TRUE(found.has_value()) << found.error().display();
        EXPECT_EQ(*found ? std::optional<std::string>((*found)->id) : std::nullopt, tc.expected)
            << tc.channel << "/" << tc.external;
    }
}

TEST_F(ContactChannelTest, ListFiltersAndPutsPrimaryLinksFirst) {
    // Inserted in reverse id order, so the expected order has to come from the query.
    raw(make("c", "p1", "ch1", "e1", false));
    raw(make("b", "p1", "ch2", "e2", true));
    raw(make("a", "p2", "ch1", "e3", false, 10, "deleted"));
    struct Case {
        ContactChannelFilter filter;
        std::vector<std::string> expected;
    };
    // With no filter, b leads as the primary link, then a and c follow by id; a is listed although
    // deleted. On ch1 that leaves a and c, and exclude_deleted then drops a.
    const std::vector<Case> cases = {
        {{}, {"b", "a", "c"}},
        {{.contact_id = "p1"}, {"b", "c"}},
        {{.channel_id = "ch1"}, {"a", "c"}},
        {{.status = "deleted"}, {"a"}},
        {{.channel_id = "ch1", .exclude_deleted = true}, {"c"}},
    };
    for (const Case& tc : cases) {
        auto listed = repo->list(tc.filter);
        ASSERT_TRUE(listed.has_value()) << listed.error().display();
        EXPECT_EQ(testutil::ids_of(*listed), tc.expected);
    }
}

TEST_F(ContactChannelTest, GetAndDelete) {
    ContactChannel c = make("x", "p1", "ch", "ext", true);
    // Fills the fields that make leaves alone, so the comparison with the stored record covers
    // optional columns too.
    c.external_etag = "etag";
    c.last_synced_at = 3.5;
    c.metadata = R"({"k":1})";
    put(c);
    auto got = repo->get("x");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c);
    auto missing = repo->get("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: contact_channel nope");

    auto observer = std::make_shared<ChannelCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    ASSERT_TRUE(repo->remove("nope").has_value());
    ASSERT_TRUE(repo->remove("x").has_value());
    // One call comes from subscribing and one from removing "x". Removing "nope" succeeds but
    // deletes nothing, so it adds none.
    EXPECT_EQ(observer->calls, 2);
    EXPECT_TRUE(table().empty());
}

}  // namespace
}  // namespace corvanta_core::store
