/*
 * Checks the sender rule repository through its results and through the raw table contents. The
 * tests cover the letter case and white space of addresses, which parts of an existing rule
 * survive a second write, and the refusal of blank addresses.
 */
#include "store/mail/sender_rule.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SenderRuleRepositoryTest : public ::testing::Test {
  protected:
    // Reads the table directly, so a test sees what was stored without going through the
    // repository's own `list`. Cells are joined by a bar and NULL shows as a tilde, in address
    // order.
    std::vector<std::string> table() {
        return testutil::rows(*db,
                              "SELECT sender_email, action, created_at, unsubscribed_at FROM "
                              "sender_rule ORDER BY sender_email");
    }

    // Has to be declared before `repo`, which is initialised from it.
    std::shared_ptr<Database> db = testutil::open_memory();
    SenderRuleRepository repo{db};
};

TEST_F(SenderRuleRepositoryTest, InsertLowerCasesAndKeepsTheFirstRule) {
    ASSERT_TRUE(repo.insert_if_new({"r1", "News@Example.COM", "archive", 10, std::nullopt}));
    ASSERT_TRUE(repo.insert_if_new({"r2", "news@example.com", "unsubscribe_archive", 20, 5.0}));
    // Full Unicode lower-casing, no trimming.
    ASSERT_TRUE(
        repo.insert_if_new({"r3", " \xC3\x84RGER@EXAMPLE.DE", "archive", 30, std::nullopt}));
    // The leading blank survives and sorts first, and the two-byte capital letter became its
    // lower-case form, which a change of ASCII letters alone would miss. The second insert for the
    // same address, "r2", left "r1" untouched.
    EXPECT_THAT(table(), ElementsAre(" \xC3\xA4rger@example.de|archive|30|~",
                                     "news@example.com|archive|10|~"));
    auto listed = testutil::value(repo.list());
    ASSERT_EQ(listed.size(), 2u);
    // "r3" was created at 30 and "r1" at 10, so the newer rule leads.
    EXPECT_EQ(listed[0].id, "r3");
    EXPECT_EQ(listed[1], (SenderRule{"r1", "news@example.com", "archive", 10, std::nullopt}));

    // The conflict clause covers the address only.
    auto id_clash = repo.insert_if_new({"r1", "other@example.com", "archive", 1, std::nullopt});
    ASSERT_FALSE(id_clash);
    EXPECT_TRUE(id_clash.error().sqlite.is_constraint());
}

TEST_F(SenderRuleRepositoryTest, RecordUnsubscribedKeepsTheFirstReceipt) {
    ASSERT_TRUE(repo.insert_if_new({"a", "a@x.com", "archive", 1, std::nullopt}));
    ASSERT_TRUE(repo.insert_if_new({"b", "b@x.com", "mute_later", 1, std::nullopt}));
    ASSERT_TRUE(repo.insert_if_new({"c", " c@x.com", "archive", 1, std::nullopt}));

    ASSERT_TRUE(repo.record_unsubscribed("  A@X.com\t", 100));
    ASSERT_TRUE(repo.record_unsubscribed("a@x.com", 200));
    ASSERT_TRUE(repo.record_unsubscribed("b@x.com", 150));
    ASSERT_TRUE(repo.record_unsubscribed("c@x.com", 160));  // the stored address has a blank
    ASSERT_TRUE(repo.record_unsubscribed("\xE2\x80\x83new@x.com", 170));
    EXPECT_THAT(table(),
                ElementsAre(" c@x.com|archive|1|~", "a@x.com|unsubscribe_archive|1|100",
                            "b@x.com|mute_later|1|150", "c@x.com|unsubscribe_archive|160|160",
                            "new@x.com|unsubscribe_archive|170|170"));
    // The rule keeps its own id; the one generated for the call is dropped on conflict.
    EXPECT_EQ(testutil::rows(*db, "SELECT id FROM sender_rule WHERE sender_email = 'a@x.com'"),
              std::vector<std::string>{"a"});
    auto fresh = testutil::rows(*db, "SELECT id FROM sender_rule WHERE sender_email = 'new@x.com'");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].size(), 36u);
    // In the text form of a UUID, the character at index 14 is the version digit.
    EXPECT_EQ(fresh[0][14], '4');
}

TEST_F(SenderRuleRepositoryTest, DeleteMatchesInAnyLetterCase) {
    ASSERT_TRUE(repo.insert_if_new({"a", "a@x.com", "archive", 1, std::nullopt}));
    ASSERT_TRUE(repo.remove("nobody@x.com"));
    ASSERT_TRUE(repo.remove(" a@x.com"));  // not trimmed
    EXPECT_EQ(table().size(), 1u);
    ASSERT_TRUE(repo.remove("A@X.COM"));
    EXPECT_THAT(table(), IsEmpty());
    EXPECT_THAT(testutil::value(repo.list()), IsEmpty());
}

TEST_F(SenderRuleRepositoryTest, ABlankAddressIsRefusedBeforeAnyWrite) {
    // The last address is a tab followed by an em space, so trimming has to know Unicode white
    // space as well as ASCII.
    for (const char* address : {"", "  ", "\t\xE2\x80\x83"}) {
        SCOPED_TRACE(testing::PrintToString(address));
        auto inserted = repo.insert_if_new({"r", address, "archive", 1, std::nullopt});
        ASSERT_FALSE(inserted);
        EXPECT_EQ(inserted.error().display(), "invalid data: sender rule address cannot be blank");
        auto recorded = repo.record_unsubscribed(address, 1);
        ASSERT_FALSE(recorded);
        EXPECT_EQ(recorded.error().display(), "invalid data: sender rule address cannot be blank");
    }
    EXPECT_THAT(table(), IsEmpty());
}

TEST(SenderRuleActions, OnlyTheTwoKnownActionsArchive) {
    struct Case {
        const char* action;
        bool archives;
    };
    // Near misses matter here: another letter case or a trailing blank must not archive.
    const Case cases[] = {
        {"archive", true},
        {"unsubscribe_archive", true},
        {"Archive", false},
        {"unsubscribe", false},
        {"", false},
        {"archive ", false},
        {"UNSUBSCRIBE_ARCHIVE", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(action_archives_messages(c.action), c.archives) << c.action;
    }
}

}  // namespace
}  // namespace corvanta_core::store
