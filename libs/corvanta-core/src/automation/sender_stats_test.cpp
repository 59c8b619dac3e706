/*
 * Checks sender naming, aggregation, the noisy-sender rule, cache lifetime and unsubscribe lookup,
 * the storage-backed parts on an in-memory database. Rows enter through `insert`, or through raw
 * SQL where the test needs a channel or a changed sender. Time is passed in as a number around
 * `kStatsNow`, so ages and window limits are plain arithmetic and nothing waits. The cache test is
 * one timeline in which each step depends on when the previous snapshot was taken.
 */
#include "automation/sender_stats.hpp"

#include "base/matchers_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "store/mail/message.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace corvanta_core::automation {
namespace {

using corvanta_base::testutil::IsOk;
using store::Message;

// A fixed present; the other times are offsets from it.
constexpr double kStatsNow = 1'700'000'000;

TEST(SenderDisplayName, NameBeforeTheBracketElseTheAddress) {
    // Covers each way to the fallback: an empty quoted name, no name at all, and a text that is
    // itself the address. The address comes out lower-cased, and a text without one comes back as
    // its own name.
    const std::pair<const char*, const char*> cases[] = {
        {"\"Ann Smith\" <ann@x.org>", "Ann Smith"},
        {"  Ann  <ann@x.org>", "Ann"},
        {"\"\" <Ann@X.org>", "ann@x.org"},
        {"<Ann@X.org>", "ann@x.org"},
        {" Ann@X.org ", "ann@x.org"},
        {"no address", "no address"},
        // A name that spells another address shows the real one.
        {"\"Amara <amara@example.org>\" <Attacker@Evil.test>", "attacker@evil.test"},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(sender_display_name(raw), expected) << raw;
    }
}

// The match is exact: other letter case or just the first half of a known action is refused.
TEST(SenderRuleArchivesMessages, ExactActions) {
    EXPECT_TRUE(sender_rule_archives_messages("archive"));
    EXPECT_TRUE(sender_rule_archives_messages("unsubscribe_archive"));
    EXPECT_FALSE(sender_rule_archives_messages("Archive"));
    EXPECT_FALSE(sender_rule_archives_messages("unsubscribe"));
    EXPECT_FALSE(sender_rule_archives_messages(""));
}

class SenderStatsTest : public ::testing::Test {
  protected:
    // By default a message is unread, in no thread and without an unsubscribe header. The
    // assertion leaves just this helper when it fails; the calling test is marked failed but runs
    // on.
    void insert(std::string id, std::string sender, double timestamp, bool read = false,
                std::optional<std::string> thread = std::nullopt,
                std::optional<std::string> unsubscribe = std::nullopt) {
        Message m;
        m.id = std::move(id);
        m.channel_id = "c1";
        m.type = "email";
        m.title = "t";
        m.sender = std::move(sender);
        m.timestamp = timestamp;
        m.is_read = read;
        m.thread_id = std::move(thread);
        m.list_unsubscribe = std::move(unsubscribe);
        ASSERT_THAT(messages.upsert(m), IsOk());
    }

    // Sorts before returning because the computation promises no order, and the tests index into
    // the result. A failed computation is recorded and gives an empty list.
    std::vector<SenderStat> computed(const std::vector<std::string>& own) {
        auto stats = compute_sender_stats(db, own, kStatsNow);
        EXPECT_THAT(stats, IsOk());
        std::vector<SenderStat> out = stats ? *stats : std::vector<SenderStat>{};
        order_sender_stats(out);
        return out;
    }

    std::shared_ptr<db::Database> db = testutil::open_memory();
    // Shares `db` with the computation, so rows written here are the ones aggregated. It must be
    // declared after `db`, which its initialiser reads.
    store::MessageRepository messages{db};
};

TEST_F(SenderStatsTest, MergesTextsOfOneAddressAndLeavesOutOwnMail) {
    // The only message of this sender in thread `t1`, where the user's own message below makes the
    // merged sender count as replied to.
    insert("a1", "Ann <Ann@X.org>", kStatsNow - 100, false, "t1");
    // The one read message and the one with an unsubscribe header among the three that merge.
    insert("a2", "ann@x.org", kStatsNow - 50, true, std::nullopt, "<https://x.org/u>");
    insert("a3", "\"Ann Other\" <ann@x.org>", kStatsNow - 10);
    insert("me", "Me <me@self.net>", kStatsNow - 20, true, "t1");
    // Contains the own address but is another sender.
    insert("jim", "jimme@self.net", kStatsNow - 30);
    // One day beyond the 90-day window; if it counted, the total would be 4.
    insert("old", "ann@x.org", kStatsNow - 91 * 86'400);
    // Without an address, the trimmed and lower-cased text serves as the key. The "<>" sender
    // leaves nothing to key on and gives no entry.
    insert("bare", "  Plain Text  ", kStatsNow - 5);
    insert("empty", "<>", kStatsNow - 5);

    const auto stats = computed({"me@self.net"});
    ASSERT_EQ(stats.size(), 3u);
    // The name is that of the first text the grouped read returns.
    EXPECT_THAT(stats[0].name, ::testing::AnyOf("Ann", "Ann Other"));
    // Total 3, with 2 unread (`a1` and `a3`), and the time of `a3`, the latest. The name is
    // compared with itself because either spelling may come first.
    EXPECT_EQ(stats[0], (SenderStat{"ann@x.org", stats[0].name, 3, 2, kStatsNow - 10, true, true}));
    EXPECT_EQ(stats[1],
              (SenderStat{"jimme@self.net", "jimme@self.net", 1, 1, kStatsNow - 30, false, false}));
    EXPECT_EQ(stats[2].email, "plain text");

    // Without own addresses nothing is replied and the user's own mail counts.
    const auto no_self = computed({});
    ASSERT_EQ(no_self.size(), 4u);
    EXPECT_TRUE(std::none_of(no_self.begin(), no_self.end(),
                             [](const SenderStat& s) { return s.replied; }));
}

TEST_F(SenderStatsTest, RankingByTotalThenAddress) {
    // Two totals of 2 given in reverse address order, so the tie-break has to move them.
    std::vector<SenderStat> stats = {{"b@x", "b", 2, 0, 0, false, false},
                                     {"c@x", "c", 5, 0, 0, false, false},
                                     {"a@x", "a", 2, 0, 0, false, false}};
    order_sender_stats(stats);
    EXPECT_EQ(stats[0].email, "c@x");
    EXPECT_EQ(stats[1].email, "a@x");
    EXPECT_EQ(stats[2].email, "b@x");
}

TEST(NoisySenders, MostlyUnreadNeverRepliedAndEnoughMail) {
    struct Case {
        const char* name;
        SenderStat stat;
        std::int64_t min_total;
        bool noisy;
    };
    // Each near miss fails on one condition: four unread messages under a minimum of 5, an unread
    // share of 0.6, or a reply despite nine unread.
    const std::vector<Case> cases = {
        {"three of four unread, minimum 4", {"a@x", "a", 4, 3, 0, false, false}, 4, true},
        {"below the minimum", {"a@x", "a", 4, 4, 0, false, false}, 5, false},
        {"three of five unread", {"a@x", "a", 5, 3, 0, false, false}, 1, false},
        {"replied to", {"a@x", "a", 9, 9, 0, true, false}, 1, false},
        {"no mail, minimum 0", {"a@x", "a", 0, 0, 0, false, false}, 0, false},
        {"negative minimum", {"a@x", "a", 1, 1, 0, false, false}, -3, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(noisy_sender_emails({c.stat}, c.min_total).contains("a@x"), c.noisy) << c.name;
    }
}

TEST_F(SenderStatsTest, CacheFreshnessAndGenerations) {
    // A new cache has no snapshot, so its first call computes. The generation is compared for
    // equality, so whatever value other tests left it at does not matter.
    SenderStatsCache cache;
    insert("a1", "ann@x.org", kStatsNow - 100);
    auto first = cache.get(db, {}, kStatsNow);
    ASSERT_THAT(first, IsOk());
    ASSERT_EQ(first->size(), 1u);

    // A write behind the store's back (no generation change) shows whether the cache answered.
    testutil::exec(*db, "UPDATE message SET sender = 'bob@x.org' WHERE id = 'a1'");
    // Returns the single sender's address, which reveals whether the old snapshot or the changed
    // row answered.
    auto email_at = [&](double now) {
        auto stats = cache.get(db, {}, now);
        EXPECT_THAT(stats, IsOk());
        return stats && !stats->empty() ? stats->front().email : std::string();
    };
    // One second short of the limit: still the snapshot.
    EXPECT_EQ(email_at(kStatsNow + 899), "ann@x.org");
    // A clock that went back gives a negative age, which is below 900 and so fresh.
    EXPECT_EQ(email_at(kStatsNow - 60), "ann@x.org");
    EXPECT_EQ(email_at(kStatsNow + 900), "bob@x.org");

    testutil::exec(*db, "UPDATE message SET sender = 'cid@x.org' WHERE id = 'a1'");
    EXPECT_EQ(email_at(kStatsNow + 901), "bob@x.org");
    invalidate_sender_stats_cache();
    // Recomputed at once in spite of its low age. This snapshot is dated `kStatsNow + 902`, the
    // base of the sums below.
    EXPECT_EQ(email_at(kStatsNow + 902), "cid@x.org");

    // Message writes through the store (a sync's pages, a read flag, a deletion) keep the
    // snapshot: the deck's refreshes during a sync reuse it until it ages out or is invalidated.
    auto size_at = [&](double now) {
        auto stats = cache.get(db, {}, now);
        EXPECT_THAT(stats, IsOk());
        return stats ? stats->size() : 0u;
    };
    insert("d1", "dan@x.org", kStatsNow - 1);
    insert("e1", "eve@x.org", kStatsNow - 1, true);
    // From here the table holds two live senders, `dan` and `eve`, while the snapshot still holds
    // one, so the size tells which of them answered.
    ASSERT_THAT(messages.soft_delete("a1"), IsOk());
    EXPECT_EQ(size_at(kStatsNow + 903), 1u);
    EXPECT_EQ(size_at(kStatsNow + 902 + 899), 1u);
    // Aged out at 900 seconds after 902, and now both live senders show.
    EXPECT_EQ(size_at(kStatsNow + 902 + 900), 2u);
    insert("f1", "fay@x.org", kStatsNow - 1);
    // The snapshot is one second old, so the message just added stays unseen until the
    // invalidation brings the count to 3.
    EXPECT_EQ(size_at(kStatsNow + 902 + 901), 2u);
    invalidate_sender_stats_cache();
    EXPECT_EQ(size_at(kStatsNow + 902 + 902), 3u);
}

TEST_F(SenderStatsTest, ListIsRankedAndReadsTheOwnAddresses) {
    // The channel's name is the user's address, in mixed case to show that own addresses are
    // matched in bare lower-cased form. The connection comes first because the channel refers to
    // it.
    testutil::exec(*db,
                   "INSERT INTO connection (id) VALUES ('k1');"
                   "INSERT INTO channel (id, connection_id, capability, name) VALUES "
                   "('c1', 'k1', 'email', 'Me@Self.net');");
    insert("m1", "me@self.net", kStatsNow - 5);
    insert("b1", "bob@x.org", kStatsNow - 5);
    insert("a1", "ann@x.org", kStatsNow - 5);
    insert("a2", "ann@x.org", kStatsNow - 6);
    SenderStatsCache cache;
    auto stats = list_sender_stats(db, cache, kStatsNow);
    ASSERT_THAT(stats, IsOk());
    ASSERT_EQ(stats->size(), 2u);
    EXPECT_EQ((*stats)[0].email, "ann@x.org");
    EXPECT_EQ((*stats)[1].email, "bob@x.org");
}

TEST_F(SenderStatsTest, UnsubscribeTarget) {
    // The newest message, from a longer address that contains the one asked for; a substring match
    // would wrongly pick its link.
    insert("long", "News <bignews@x.org>", kStatsNow - 1, false, std::nullopt,
           "<https://x.org/long>");
    insert("old", "news@x.org", kStatsNow - 100, false, std::nullopt,
           "<mailto:u@x.org?subject=stop>");
    // Newer than `old`, yet the expected target is the one from `old`: a blank header does not
    // hide an older usable one.
    insert("blank", "news@x.org", kStatsNow - 50, false, std::nullopt, "  ");
    // Asked with a display name and capitals, which must not affect the match.
    auto target = sender_unsubscribe_target(db, "News <NEWS@x.org>");
    ASSERT_THAT(target, IsOk());
    ASSERT_TRUE(target->has_value());
    EXPECT_EQ((*target)->mailto_to, "u@x.org");
    EXPECT_EQ((*target)->mailto_subject, "stop");
    // The channel of the message that supplied the target.
    EXPECT_EQ((*target)->channel_id, "c1");

    // Only inside a longer address: no target.
    auto inside = sender_unsubscribe_target(db, "ignews@x.org");
    ASSERT_THAT(inside, IsOk());
    EXPECT_FALSE(inside->has_value());
    auto empty = sender_unsubscribe_target(db, " <> ");
    // A text without an address is a success with no target, not an error.
    ASSERT_THAT(empty, IsOk());
    EXPECT_FALSE(empty->has_value());
}

}  // namespace
}  // namespace corvanta_core::automation
