/*
 * Checks how recent e-mail rows become one reply state per conversation and channel, and how a
 * conversation id is chosen. Rows from `row` go in oldest first, together with threads and the
 * account's own addresses, and the tests read back who wrote last, the counterpart, subject,
 * preview and sort order. Grouping rests on the id fallback, so that is pinned first.
 */
#include "assist/deck_conversations.hpp"

#include "assist/deck_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::assist {
namespace {

using namespace testutil;

// The defaults place a row in conversation "conv-1" of channel "ch-mail", so rows that differ only
// in id, time and sender fold into a single state.
store::RecentEmailRow row(std::string id, double timestamp, std::optional<std::string> sender,
                          std::optional<std::string> thread_id = "conv-1",
                          std::optional<std::string> channel_id = "ch-mail") {
    store::RecentEmailRow r;
    r.id = std::move(id);
    r.channel_id = std::move(channel_id);
    r.key = "ch-mail:" + r.id;
    r.title = "Title " + r.id;
    r.preview = "Preview " + r.id;
    r.timestamp = timestamp;
    r.thread_id = std::move(thread_id);
    r.sender = std::move(sender);
    return r;
}

const std::vector<std::string> kOwn = {"me@corvanta.test"};

TEST(ConversationIdTest, ThreadIdThenKeyTailThenMessageId) {
    EXPECT_EQ(conversation_id_of("m", "ch:abc", "t-1"), "t-1");
    EXPECT_EQ(conversation_id_of("m", "ch:abc", ""), "abc");
    EXPECT_EQ(conversation_id_of("m", "ch:abc:def", std::nullopt), "abc:def");
    // An empty tail must not become an empty conversation id, which would lump unrelated messages
    // together.
    EXPECT_EQ(conversation_id_of("m", "ch:", std::nullopt), "m");
    EXPECT_EQ(conversation_id_of("m", "nocolon", std::nullopt), "m");
    EXPECT_EQ(conversation_id_of("m", std::nullopt, std::nullopt), "m");
}

TEST(ConversationReplyStatesTest, DirectionAndCounterpart) {
    // A (other), B (user), C (other).
    const std::vector<store::RecentEmailRow> three = {
        row("a", 1, "Ann <ann@x.test>"),
        row("b", 2, "Me <ME@corvanta.test>"),
        row("c", 3, "\"Carl Doe\" <Carl@X.test>"),
    };
    auto states = conversation_reply_states(three, {}, kOwn);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].last_from_me);
    EXPECT_TRUE(states[0].earlier_from_me);
    EXPECT_EQ(states[0].counterpart_name, "Carl Doe");
    // The address comes back in lower case, whereas the name keeps its case and loses its quotes.
    EXPECT_EQ(states[0].counterpart_email, "carl@x.test");
    EXPECT_EQ(states[0].last_at, 3);
    EXPECT_EQ(states[0].subject, "Title c");
    EXPECT_EQ(states[0].preview, "Preview c");
    // This field holds the id of a matching thread row. No threads were passed, so "conv-1" on the
    // rows does not show up here.
    EXPECT_EQ(states[0].thread_id, std::nullopt);

    // A (other), B (user): the counterpart is A's sender.
    const std::vector<store::RecentEmailRow> two = {row("n", 0.5, std::nullopt),
                                                    row("a", 1, "Ann <ann@x.test>"),
                                                    row("b", 2, "me@corvanta.test")};
    states = conversation_reply_states(two, {}, kOwn);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].last_from_me);
    // The newest row does not count as an earlier one: before b there are just Ann's mail and a
    // row with no sender.
    EXPECT_FALSE(states[0].earlier_from_me);
    EXPECT_EQ(states[0].counterpart_email, "ann@x.test");
    EXPECT_EQ(states[0].counterpart_name, "Ann");

    // Only the user's own mail: no counterpart.
    const std::vector<store::RecentEmailRow> mine = {row("a", 1, "me@corvanta.test"),
                                                     row("b", 2, std::nullopt)};
    states = conversation_reply_states(mine, {}, kOwn);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].last_from_me);  // no sender is never the user's own
    EXPECT_TRUE(states[0].earlier_from_me);
    EXPECT_EQ(states[0].counterpart_email, std::nullopt);
}

TEST(ConversationReplyStatesTest, GroupingThreadsAndOrder) {
    Thread blank;
    blank.id = "row-blank";
    blank.channel_id = "ch-mail";
    blank.external_id = "conv-1";
    blank.subject = "  ";
    Thread named = blank;
    named.id = "row-named";
    named.external_id = "abc";
    named.subject = "Named thread";
    // Shares external id "abc" and the channel with `named`, so the row id alone tells which of
    // the two won.
    Thread shadowed = named;
    shadowed.id = "row-shadowed";
    // Two threads with the same pair: the one listed later wins.
    const std::vector<Thread> threads = {shadowed, named, blank};

    auto keyed = row("k", 5, "x@y.test", "");
    keyed.key = "ch-mail:abc";
    auto own_conversation = row("solo", 6, "x@y.test", std::nullopt);
    own_conversation.key = "ch-mail:";
    // Same conversation id as row p but no channel, so it stays a state of its own and finds no
    // thread: `blank` has the same external id under "ch-mail".
    auto other_channel = row("o", 7, "x@y.test", "conv-1", std::nullopt);
    auto blank_preview = row("p", 8, "x@y.test");
    blank_preview.preview = "  \n";
    const std::vector<store::RecentEmailRow> rows = {keyed, own_conversation, other_channel,
                                                     blank_preview};
    const auto states = conversation_reply_states(rows, threads, kOwn);
    ASSERT_EQ(states.size(), 4u);
    // Absent channel first, then by conversation id.
    EXPECT_EQ(states[0].channel_id, std::nullopt);
    EXPECT_EQ(states[0].conversation_id, "conv-1");
    EXPECT_EQ(states[0].thread_id, std::nullopt);
    EXPECT_EQ(states[1].conversation_id, "abc");
    EXPECT_EQ(states[1].thread_id, "row-named");
    EXPECT_EQ(states[1].subject, "Named thread");
    EXPECT_EQ(states[2].conversation_id, "conv-1");
    EXPECT_EQ(states[2].thread_id, "row-blank");
    EXPECT_EQ(states[2].subject, "Title p");  // blank thread subject: the newest title
    // A preview of nothing but whitespace is reported as absent, not as blank text.
    EXPECT_EQ(states[2].preview, std::nullopt);
    EXPECT_EQ(states[3].conversation_id, "solo");
}

}  // namespace
}  // namespace corvanta_core::assist
