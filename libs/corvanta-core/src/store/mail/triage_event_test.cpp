/*
 * Exercises the triage log through its repository: insertion and window reads, the all-or-nothing
 * transaction, the pruning edge, and the rewriting of events from stored messages. One helper
 * builds events with fixed fields, so a test sets only what it is about. Stored events are read
 * back through the repository's own window read, while message rows are written with raw SQL on
 * the locked connection. That lock lives in its own block, so it is released before the repository
 * is called.
 */
#include "store/mail/triage_event.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

// A fixed clock keeps the time edges exact: whole seconds and halves near this value are
// represented exactly in a double.
constexpr double kNow = 1'700'000'000;

TriageEvent event(std::string id, double occurred_at) {
    TriageEvent e;
    e.id = std::move(id);
    e.verb = "archive";
    // Reads `e.id` because the parameter has already been moved from; id "a" gives message id
    // "m-a".
    e.message_id = "m-" + e.id;
    e.conversation_key = "conv";
    e.channel_id = "c1";
    e.sender_email = "a@example.com";
    e.sender_domain = "example.com";
    e.origin = "user_bulk";
    e.occurred_at = occurred_at;
    return e;
}

class TriageEventTest : public testutil::FreshDatabaseTest<TriageEventRepository> {
  protected:
    // The start of -1e18 lies before every time used here, so the window returns the whole table,
    // oldest first. A failed read is recorded as a test failure and then yields an empty list
    // instead of stopping the test.
    std::vector<std::string> stored_ids() {
        auto events = repo->window(-1e18);
        EXPECT_TRUE(events.has_value()) << events.error().display();
        return testutil::ids_of(events.value_or(std::vector<TriageEvent>{}));
    }
};

TEST_F(TriageEventTest, InsertedEventsReadBackOldestFirstFromTheWindowStart) {
    TriageEvent snooze = event("b", kNow);
    snooze.verb = "snooze";
    snooze.was_unread = true;
    snooze.snooze_until = kNow + 3600.5;
    // Inserted as b, a, c, which is not time order, so the sorted result cannot come from
    // insertion order. "c" lies ten seconds before the window start and must be left out.
    const std::vector<TriageEvent> events = {snooze, event("a", kNow - 10), event("c", kNow - 20)};
    ASSERT_TRUE(repo->insert_many(events).has_value());
    // An empty list counts as success.
    ASSERT_TRUE(repo->insert_many({}).has_value());

    auto window = repo->window(kNow - 10);
    ASSERT_TRUE(window.has_value()) << window.error().display();
    ASSERT_EQ(window->size(), 2u);
    EXPECT_EQ((*window)[0], events[1]);  // occurred exactly at `since`
    // Comparing the whole event also checks that the unread flag and the fractional snooze end
    // survive storage.
    EXPECT_EQ((*window)[1], snooze);
}

TEST_F(TriageEventTest, OneFailingEventStoresNone) {
    ASSERT_TRUE(repo->insert_many({event("old", kNow)}).has_value());
    // The third event repeats the first, so the failure comes after "x" and "y" were already
    // accepted within the transaction; neither may remain.
    auto failed = repo->insert_many({event("x", kNow), event("y", kNow), event("x", kNow)});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_TRUE(failed.error().sqlite.is_constraint());
    EXPECT_EQ(stored_ids(), std::vector<std::string>{"old"});
    // The connection is usable again: the failed transaction was rolled back.
    ASSERT_TRUE(repo->insert_many({event("y", kNow)}).has_value());
    EXPECT_EQ(stored_ids().size(), 2u);
}

TEST_F(TriageEventTest, PruneKeepsEventsExactly180DaysOld) {
    // With `kNow` at 1700000000 the edge is 1684448000: "edge" sits exactly on it and stays,
    // "older" at 1684447999 goes.
    ASSERT_TRUE(repo->insert_many({event("older", kNow - kRetentionSeconds - 1),
                                   event("edge", kNow - kRetentionSeconds), event("new", kNow)})
                    .has_value());
    ASSERT_TRUE(repo->prune_old(kNow).has_value());
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"edge", "new"}));
}

TEST_F(TriageEventTest, NormalizeTakesConversationAndChannelFromTheStoredMessage) {
    {
        auto held = db->lock_conn();
        // One row for each source of the conversation key: a thread id, a key that carries its
        // channel as a prefix, and neither of the two.
        ASSERT_TRUE(held->exec("INSERT INTO message (id, channel_id, key, thread_id) VALUES "
                               "('m-thread', 'c9', 'c9:k', 'provider-thread'),"
                               "('m-key', 'c9', 'c9:from-key', NULL),"
                               "('m-nochan', NULL, NULL, NULL);")
                        .has_value());
    }
    struct Case {
        const char* name;
        const char* message_id;
        const char* channel_in;
        const char* key_in;
        const char* channel_out;
        const char* key_out;
    };
    // The stored key 'c9:from-key' loses its channel prefix and gives "from-key"; with neither
    // thread id nor key, the message's own id "m-nochan" is used.
    const Case cases[] = {
        {"stored thread id wins", "m-thread", "c1", "anything", "c9", "provider-thread"},
        {"stored key gives the conversation", "m-key", "c1", "c1:x", "c9", "from-key"},
        {"stored message without channel keeps the event's", "m-nochan", "c1", "c1:x", "c1",
         "m-nochan"},
        {"unknown message loses its own channel prefix", "gone", "c1", "c1:rest", "c1", "rest"},
        {"another channel's prefix stays", "gone", "c1", "c2:rest", "c1", "c2:rest"},
        {"no prefix stays", "gone", "c1", "plain", "c1", "plain"},
    };
    std::vector<TriageEvent> events;
    for (const auto& c : cases) {
        TriageEvent e = event(c.name, kNow);
        e.message_id = c.message_id;
        e.channel_id = c.channel_in;
        e.conversation_key = c.key_in;
        events.push_back(e);
    }
    auto normalized = repo->normalize(events);
    ASSERT_TRUE(normalized.has_value()) << normalized.error().display();
    // Guards the indexing below, which relies on results coming back in input order.
    ASSERT_EQ(normalized->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ((*normalized)[i].channel_id, cases[i].channel_out) << cases[i].name;
        EXPECT_EQ((*normalized)[i].conversation_key, cases[i].key_out) << cases[i].name;
    }
}

TEST_F(TriageEventTest, NormalizeFailsOnAnUnreadableMessage) {
    {
        auto held = db->lock_conn();
        // The blob X'07' stands where a text thread id is read, so the row exists but its read
        // fails.
        ASSERT_TRUE(held->exec("INSERT INTO message (id, channel_id, key, thread_id) VALUES "
                               "('m-bad', 'c1', NULL, X'07');")
                        .has_value());
    }
    TriageEvent e = event("e", kNow);
    // The event must name the stored row; an unknown message would take the prefix path and
    // succeed.
    e.message_id = "m-bad";
    auto normalized = repo->normalize({e});
    ASSERT_FALSE(normalized.has_value());
    EXPECT_EQ(normalized.error().kind, DatabaseError::Kind::Sqlite);
}

}  // namespace
}  // namespace corvanta_core::store
