/*
 * Checks the label repository on an in-memory database: list order, the merge done by upsert, the
 * reach of a prune and strict reading of counters. Tests go through the repository where they can
 * and use raw SQL to count rows, look at surviving ids or plant values that upsert could not
 * write.
 */
#include "store/mail/label.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Colour and all counters stay absent, which makes a plain label() the update that must not erase
// known values.
Label label(std::string id, std::string channel, std::string external, std::string name,
            std::string type = "user") {
    Label l;
    l.id = std::move(id);
    l.channel_id = std::move(channel);
    l.external_id = std::move(external);
    l.name = std::move(name);
    l.label_type = std::move(type);
    l.created_at = 1;
    l.updated_at = 1;
    return l;
}

class LabelRepositoryTest : public ::testing::Test {
  protected:
    std::vector<std::string> names(const LabelFilter& filter) {
        std::vector<std::string> out;
        for (const auto& l : testutil::value(repo.list(filter))) {
            out.push_back(l.name);
        }
        return out;
    }

    // Must stay above repo, which is initialised from it; members are built in declaration order.
    // GoogleTest creates a new fixture for each test, so each one opens its own database and needs
    // no cleanup.
    std::shared_ptr<Database> db = testutil::open_memory();
    LabelRepository repo{db};
};

TEST_F(LabelRepositoryTest, SystemLabelsFirstThenNamesIgnoringCase) {
    ASSERT_TRUE(repo.upsert(label("1", "c1", "L1", "inbox")));
    ASSERT_TRUE(repo.upsert(label("2", "c1", "L2", "Archive")));
    ASSERT_TRUE(repo.upsert(label("3", "c1", "SYS", "zeta", "system")));
    // The type "System" with a capital S does not count as "system", so alpha sorts among the
    // ordinary labels. There it precedes Archive, which a case-sensitive order would put first;
    // zeta leads only through its type.
    ASSERT_TRUE(repo.upsert(label("4", "c1", "L4", "alpha", "System")));
    ASSERT_TRUE(repo.upsert(label("5", "c2", "L5", "beta")));
    EXPECT_THAT(names({.channel_id = "c1"}), ElementsAre("zeta", "alpha", "Archive", "inbox"));
    EXPECT_THAT(names({}), ElementsAre("zeta", "alpha", "Archive", "beta", "inbox"));
    EXPECT_THAT(names({.channel_id = "nope"}), IsEmpty());
}

// An absent colour or counter never erases a known one; zero is a present value.
TEST_F(LabelRepositoryTest, UpsertKeepsKnownCountsAndFirstCreation) {
    Label first = label("1", "c1", "INBOX", "Inbox", "system");
    first.color = "#ff0000";
    first.messages_total = 10;
    first.messages_unread = 3;
    first.threads_total = 8;
    first.threads_unread = 2;
    ASSERT_TRUE(repo.upsert(first));

    // Same id with a new channel, name and timestamps but no colour or counters: the first group
    // must be taken over, except for created_at, and the second left as stored.
    Label bare = label("1", "c2", "INBOX", "Posteingang", "system");
    bare.created_at = 50;
    bare.updated_at = 60;
    ASSERT_TRUE(repo.upsert(bare));
    Label zeroed = bare;
    zeroed.messages_unread = 0;
    zeroed.updated_at = 70;
    ASSERT_TRUE(repo.upsert(zeroed));

    auto stored = testutil::value(repo.list({}));
    ASSERT_EQ(stored.size(), 1u);
    // Starting from first means that the colour, the totals 10 and 8, the 2 unread threads and
    // created_at 1 are expected to survive both later upserts. Only the four fields set below may
    // differ.
    Label expected = first;
    expected.channel_id = "c2";
    expected.name = "Posteingang";
    expected.messages_unread = 0;
    expected.updated_at = 70;
    EXPECT_EQ(stored[0], expected);
}

TEST_F(LabelRepositoryTest, PruneDeletesTheChannelsOtherLabelsOnly) {
    ASSERT_TRUE(repo.upsert(label("1", "c1", "INBOX", "Inbox")));
    ASSERT_TRUE(repo.upsert(label("2", "c1", "SENT", "Sent")));
    ASSERT_TRUE(repo.upsert(label("3", "c1", "L3", "Old")));
    ASSERT_TRUE(repo.upsert(label("4", "c1", "L4", "Older")));
    ASSERT_TRUE(repo.upsert(label("5", "c2", "L5", "Other channel")));
    // The helper always sets a channel, so it is reset to NULL here, which is not the same as an
    // empty channel id.
    Label orphan = label("6", "", "L6", "No channel");
    orphan.channel_id.reset();
    ASSERT_TRUE(repo.upsert(orphan));

    const std::vector<std::string> none;
    EXPECT_EQ(testutil::value(repo.prune_channel_except("c1", none)), 0);
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM label"), 6);

    const std::vector<std::string> keep = {"INBOX", "SENT"};
    // Labels 3 and 4 go. Label 5 has an external id that is not in the list either, but belongs to
    // c2, and label 6 has no channel. The repeated call finds nothing left to delete and returns
    // 0.
    EXPECT_EQ(testutil::value(repo.prune_channel_except("c1", keep)), 2);
    EXPECT_EQ(testutil::value(repo.prune_channel_except("c1", keep)), 0);
    EXPECT_THAT(testutil::rows(*db, "SELECT id FROM label ORDER BY id"),
                ElementsAre("1", "2", "5", "6"));
}

// However long the keep list, the prune is one statement with two parameters.
TEST_F(LabelRepositoryTest, PruneTakesKeepListsBeyondTheParameterLimit) {
    ASSERT_TRUE(repo.upsert(label("1", "c1", "INBOX", "Inbox")));
    ASSERT_TRUE(repo.upsert(label("2", "c1", "SENT", "Sent")));
    ASSERT_TRUE(repo.upsert(label("3", "c1", "L-40000", "Last kept")));
    ASSERT_TRUE(repo.upsert(label("4", "c1", "123", "Numeric id")));
    std::vector<std::string> keep;
    // Builds 40001 ids, more than the 32766 parameters SQLite allows by default. INBOX then takes
    // the place of L-0, while L-40000 stays at the very end, so label 3 survives only if the tail
    // of the list arrives too. SENT and 123 are not listed, hence the 2 deletions.
    for (int i = 0; i <= 40000; ++i) {
        keep.push_back("L-" + std::to_string(i));
    }
    keep.front() = "INBOX";
    auto pruned = repo.prune_channel_except("c1", keep);
    ASSERT_TRUE(pruned) << pruned.error().display();
    EXPECT_EQ(*pruned, 2);
    EXPECT_THAT(testutil::rows(*db, "SELECT id FROM label ORDER BY id"), ElementsAre("1", "3"));

    // Ids that read as numbers are kept as the texts they are.
    ASSERT_TRUE(repo.upsert(label("4", "c1", "123", "Numeric id")));
    // Label 4 was pruned above and has just been put back; with 123 listed, nothing may be
    // deleted.
    const std::vector<std::string> numeric = {"INBOX", "L-40000", "123"};
    EXPECT_EQ(testutil::value(repo.prune_channel_except("c1", numeric)), 0);
}

TEST_F(LabelRepositoryTest, CountersAreReadStrictly) {
    ASSERT_TRUE(repo.upsert(label("1", "c1", "INBOX", "Inbox")));
    // SQLite stores this text in the counter column, so it is the read that has to refuse it, and
    // the whole list fails with it.
    testutil::exec(*db, "UPDATE label SET messages_total = 'lots'");
    EXPECT_FALSE(repo.list({}));
    // This is 2 to the power of 40, too large for 32 bits, so it comes back unchanged only if the
    // counter is read at full 64-bit width. The update also overwrites the bad text, which makes
    // the list readable again.
    testutil::exec(*db, "UPDATE label SET messages_total = 1099511627776");
    EXPECT_EQ(testutil::value(repo.list({}))[0].messages_total, 1099511627776);
}

}  // namespace
}  // namespace corvanta_core::store
