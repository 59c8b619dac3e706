/*
 * Exercises the contact repository: filters, name order, column round trips, strict reads, atomic
 * batches and observer calls. Tests store contacts with put or upsert_many and read them back
 * through list and get. Two of them step around the repository with raw SQL, one to plant values
 * of the wrong type and one to make a batch fail partway.
 */
#include "store/contacts/contact.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;

using ContactCounter = testutil::CountingObserver<ContactObserver, Contact>;

// A missing name stays nullopt, which the sort order treats differently from an empty string.
Contact make_contact(std::string id, std::optional<std::string> last_name = std::nullopt,
                     std::optional<std::string> first_name = std::nullopt) {
    Contact c;
    c.id = std::move(id);
    c.last_name = std::move(last_name);
    c.first_name = std::move(first_name);
    c.created_at = 10;
    c.updated_at = 20;
    return c;
}

// Every field set to a value of its own, so a column mix-up shows.
Contact full(std::string id) {
    Contact c;
    c.id = std::move(id);
    int n = 0;
    auto next = [&n] { return "v" + std::to_string(++n); };
    // The first reference is the id and is left alone. The fold then visits the other fields in
    // tie order, with one counter feeding both texts and numbers: a text filled first gets "v1",
    // and a double right after it gets 0.5 + 2 = 2.5.
    std::apply(
        [&](auto&, auto&... field) {
            auto fill = [&]<class T>(T& f) {
                if constexpr (std::same_as<T, std::optional<std::string>> ||
                              std::same_as<T, std::string>) {
                    f = next();
                } else if constexpr (std::same_as<T, std::optional<double>> ||
                                     std::same_as<T, double>) {
                    f = 0.5 + ++n;
                } else {
                    // Any other type is assigned true. A field type that also accepts a bool, such
                    // as an integer, would land here too and needs a branch of its own to get a
                    // distinct value.
                    f = true;
                }
            };
            (fill(field), ...);
        },
        contact_fields(c));
    return c;
}

class ContactTest : public testutil::SharedDatabaseTest<ContactRepository> {
  protected:
    // The batch test leaves its refuse_bad trigger behind. Dropping it along with the rows lets
    // that test create it again and keeps it from refusing inserts elsewhere.
    void SetUp() override { reset("DROP TRIGGER IF EXISTS temp.refuse_bad; DELETE FROM contact;"); }

    std::vector<std::string> listed_ids(const ContactFilter& filter) {
        auto listed = repo->list(filter);
        EXPECT_TRUE(listed.has_value()) << listed.error().display();
        return testutil::ids_of(listed.value_or(std::vector<Contact>{}));
    }
};

TEST_F(ContactTest, ListFiltersInClauseOrder) {
    // Last names A to E make the listing order equal the order of creation, so each expected list
    // is simply these five with some left out.
    Contact fav = make_contact("fav", "A");
    fav.is_favorite = true;
    // Three near matches for the email filter: fav differs in case, sec holds the address only as
    // its secondary one, and plain alone has it exactly in the primary field.
    fav.email = "Ann@example.com";
    Contact archived = make_contact("arch", "B");
    archived.is_archived = true;
    Contact deleted = make_contact("del", "C");
    deleted.status = "deleted";
    Contact secondary = make_contact("sec", "D");
    secondary.email_secondary = "ann@example.com";
    Contact plain = make_contact("plain", "E");
    plain.email = "ann@example.com";
    for (const Contact& c : {fav, archived, deleted, secondary, plain}) {
        put(c);
    }

    struct Case {
        const char* label;
        ContactFilter filter;
        std::vector<std::string> expected;
    };
    // Archiving and status are independent. The contact arch still has status "active", so the
    // last case lists it once include_archived is set, while del drops out by its status.
    const std::vector<Case> cases = {
        {"empty hides archived, keeps deleted", {}, {"fav", "del", "sec", "plain"}},
        {"include_archived", {.include_archived = true}, {"fav", "arch", "del", "sec", "plain"}},
        {"favorites_only", {.favorites_only = true}, {"fav"}},
        {"favorites_only false adds nothing",
         {.favorites_only = false},
         {"fav", "del", "sec", "plain"}},
        {"status", {.status = "deleted"}, {"del"}},
        {"exclude_deleted", {.exclude_deleted = true}, {"fav", "sec", "plain"}},
        {"email is exact and primary only", {.email_exact = "ann@example.com"}, {"plain"}},
        {"archived status needs include_archived",
         {.status = "active", .include_archived = true},
         {"fav", "arch", "sec", "plain"}},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(listed_ids(tc.filter), tc.expected) << tc.label;
    }
}

TEST_F(ContactTest, ListSortsByLastNameElseFirstNameThenId) {
    // An empty last name counts as present: z-empty-last sorts by "" and not by "Zed", which would
    // put it after "Bob". It ties with nothing, so the id decides, as it does for the two Adams.
    // first-only falls back to "Bob", and lower comes last because the comparison is
    // case-sensitive and "a" follows every capital letter.
    put(make_contact("z-empty-last", "", "Zed"));
    put(make_contact("first-only", std::nullopt, "Bob"));
    put(make_contact("nothing"));
    put(make_contact("b-adams", "Adams"));
    put(make_contact("a-adams", "Adams"));
    put(make_contact("lower", "adams"));
    EXPECT_THAT(listed_ids({}), ElementsAre("nothing", "z-empty-last", "a-adams", "b-adams",
                                            "first-only", "lower"));
}

TEST_F(ContactTest, UpsertRoundTripsAndReplacesEveryColumn) {
    const Contact c = full("c");
    put(c);
    auto got = repo->get("c");
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, c);

    // Only the id is set, so equality with bare shows that each value written by full() was
    // overwritten. created_at is no exception: it drops to 0 instead of keeping its first value.
    Contact bare;
    bare.id = "c";
    put(bare);
    got = repo->get("c");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, bare);
    EXPECT_EQ(got->created_at, 0);

    auto missing = repo->get("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: contact nope");
}

TEST_F(ContactTest, StrictReadRejectsBadStoredValues) {
    for (const std::string corruption :
         {"UPDATE contact SET birthday = 'spring'", "UPDATE contact SET is_favorite = 'yes'",
          "UPDATE contact SET email = X'00'"}) {
        // The UPDATE statements have no WHERE clause and their damage stays in the row, so each
        // round starts from one fresh contact and tests a single bad column.
        exec("DELETE FROM contact;");
        put(make_contact("c", "X"));
        exec(corruption);
        EXPECT_FALSE(repo->get("c").has_value()) << corruption;
        // One unreadable row fails the whole list; it is not skipped.
        EXPECT_FALSE(repo->list({}).has_value()) << corruption;
    }
}

TEST_F(ContactTest, UpsertManyIsAllOrNothingWithOneNotification) {
    auto observer = std::make_shared<ContactCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());

    // An empty batch succeeds without notifying: the one call counted below came from observing.
    ASSERT_TRUE(repo->upsert_many({}).has_value());
    EXPECT_EQ(observer->calls, 1);

    // The trigger aborts the insert of "bad", the second of three contacts. By then "a" has gone
    // in, so the empty listing below shows that it was rolled back.
    exec(
        "CREATE TEMP TRIGGER refuse_bad BEFORE INSERT ON contact WHEN NEW.id = 'bad' BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END;");
    auto failed = repo->upsert_many({make_contact("a"), make_contact("bad"), make_contact("c")});
    ASSERT_FALSE(failed.has_value());
    EXPECT_THAT(failed.error().display(), ::testing::HasSubstr("refused"));
    EXPECT_TRUE(listed_ids({}).empty());
    EXPECT_EQ(observer->calls, 1);

    // The trigger is still installed but lets these ids pass. Two contacts raise the count by one,
    // from 1 to 2, so the batch notifies once and not per row.
    ASSERT_TRUE(repo->upsert_many({make_contact("a"), make_contact("b")}).has_value());
    EXPECT_EQ(observer->calls, 2);
    EXPECT_EQ(observer->last.size(), 2u);
}

TEST_F(ContactTest, DeleteNotifiesOnlyWhenARowWent) {
    put(make_contact("c"));
    auto observer = std::make_shared<ContactCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    ASSERT_TRUE(repo->remove("unknown").has_value());
    // The one call so far came from observing. Only the removal of an existing contact adds
    // another, and it delivers the now empty list.
    EXPECT_EQ(observer->calls, 1);
    ASSERT_TRUE(repo->remove("c").has_value());
    EXPECT_EQ(observer->calls, 2);
    EXPECT_TRUE(observer->last.empty());
}

}  // namespace
}  // namespace corvanta_core::store
