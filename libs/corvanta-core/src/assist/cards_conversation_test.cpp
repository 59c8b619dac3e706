/*
 * Checks the conversation card rules for window edges, texts, keys, order and limits. States and
 * threads are built at offsets from kNow, and the same kNow is passed to the rules, so each age is
 * exact and the wall clock plays no part. One test also sends its states through build_assist_deck
 * to see which card the deck's cap leaves out. The expected edges are those of
 * default_assist_config, so a change to its ages means a change to the cases here.
 */
#include "assist/cards_rules.hpp"
#include "assist/deck.hpp"

#include "assist/deck_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvanta_core::assist {
namespace {

using namespace testutil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A key holds both id and time, so comparing key lists checks the choice of cards and their order
// in one step.
std::vector<std::string> keys(const std::vector<AssistCard>& cards) {
    std::vector<std::string> out;
    for (const auto& card : cards) {
        out.push_back(card.key);
    }
    return out;
}

TEST(AwaitingReplyCardsTest, WindowAndTexts) {
    const AssistConfig config = default_assist_config();
    struct Case {
        double age;
        bool last_from_me;
        bool earlier_from_me;
        bool card;
    };
    // The first five rows vary only the age around the two edges. The last two stay at 5 days,
    // well inside the window, so only the flags can turn them away.
    const Case cases[] = {
        {23 * kHour, false, true, false},
        {24 * kHour, false, true, true},  // the upper bound is inclusive
        {25 * kHour, false, true, true},
        {14 * kDay - 1, false, true, true},
        {14 * kDay, false, true, false},  // the lower bound is strict
        {5 * kDay, false, false, false},  // the user never wrote
        {5 * kDay, true, true, false},    // the user wrote last
    };
    for (const auto& c : cases) {
        // Each case runs as a list of one, so a size of 0 or 1 tells whether that very state
        // passed.
        const std::vector<ConversationReplyState> states = {
            conversation("c", kNow - c.age, c.last_from_me, c.earlier_from_me)};
        EXPECT_EQ(awaiting_reply_cards(states, kNow, config).size(), c.card ? 1u : 0u)
            << c.age << " " << c.last_from_me << c.earlier_from_me;
    }

    // The extra half second makes the time fractional, which the key and occurred_at treat
    // differently below.
    ConversationReplyState named = conversation("conv-1", kNow - 25 * kHour - 0.5, false, true);
    named.counterpart_name = "Nora Quist";
    named.thread_id = "th-1";
    named.preview = "  Any  news\non the draft? ";
    // This state takes the fallback paths: no counterpart name, no channel and a blank subject. It
    // is listed second but has waited longer, so it must come out first.
    ConversationReplyState anonymous = conversation("conv-2", kNow - 3 * kDay, false, true);
    anonymous.channel_id.reset();
    anonymous.subject = "  ";
    const std::vector<ConversationReplyState> states = {named, anonymous};
    const auto cards = awaiting_reply_cards(states, kNow, config);
    ASSERT_EQ(cards.size(), 2u);
    // The longest-waiting first.
    const AssistCard& a = cards[0];
    EXPECT_EQ(a.kind, "awaiting_reply");
    EXPECT_EQ(a.key, "awaitreply:unscoped:conv-2:" + key_seconds(kNow - 3 * kDay));
    EXPECT_EQ(a.title, "(no subject)");
    EXPECT_EQ(a.detail, "They is waiting on your reply — unanswered for 3 days.");
    EXPECT_EQ(a.conversation_id, "conv-2");
    EXPECT_EQ(a.channel_id, std::nullopt);
    EXPECT_EQ(a.preview, std::nullopt);
    const AssistCard& b = cards[1];
    // The state lies half a second before the 25-hour mark, yet the expected key is that of a full
    // second before it: key times round down to whole seconds, while occurred_at keeps the
    // fraction.
    EXPECT_EQ(b.key, "awaitreply:ch-mail:conv-1:" + key_seconds(kNow - 25 * kHour - 1));
    EXPECT_EQ(b.title, "Subject conv-1");
    EXPECT_EQ(b.detail, "Nora Quist is waiting on your reply — unanswered for a day.");
    EXPECT_EQ(b.why,
              "They sent the last message in a conversation you've replied to before, and it's "
              "gone unanswered.");
    EXPECT_EQ(b.thread_id, "th-1");
    EXPECT_EQ(b.channel_id, "ch-mail");
    EXPECT_EQ(b.preview, "Any news on the draft?");
    EXPECT_EQ(b.occurred_at, kNow - 25 * kHour - 0.5);
}

TEST(AwaitingReplyCardsTest, FourEligibleGiveTheThreeLongestWaitingUnderTheDeckCap) {
    std::vector<ConversationReplyState> states;
    for (int i = 0; i < 4; ++i) {
        // c0 to c3 are 2, 3, 4 and 5 days old, so the input runs from newest to oldest and the
        // rule has to reverse it.
        states.push_back(conversation("c" + std::to_string(i), kNow - (2 + i) * kDay, false, true));
    }
    const auto cards = awaiting_reply_cards(states, kNow, default_assist_config());
    EXPECT_THAT(keys(cards),
                ElementsAre(::testing::HasSubstr(":c3:"), ::testing::HasSubstr(":c2:"),
                            ::testing::HasSubstr(":c1:"), ::testing::HasSubstr(":c0:")));
    // The rule alone returns all four cards; the deck holds three, and the one left out must be
    // c0, the shortest wait.
    AssistFacts facts;
    const auto deck = build_assist_deck({}, {}, states, facts, {}, kNow, default_assist_config());
    ASSERT_EQ(deck.size(), 3u);
    for (const auto& card : deck) {
        EXPECT_NE(card.conversation_id, "c0");
    }
}

// A rule's limit keeps exactly the first cards of its full list, ties in input order included.
TEST(ConversationRuleLimitTest, TheFirstCardsOfTheFullList) {
    const AssistConfig config = default_assist_config();
    std::vector<ConversationReplyState> states;
    std::vector<Thread> threads;
    // Equal times in twos, out of order, and one ineligible entry among them.
    for (const double days : {5.0, 2.0, 5.0, 3.0, 2.0, 20.0, 4.0, 3.0}) {
        // Each round adds two states, so the ids rise in twos from c0 to c14. The 5-day entries
        // are c0 and c4, and they must keep that order among themselves.
        const std::string id = "c" + std::to_string(states.size());
        states.push_back(conversation(id, kNow - days * kDay, false, true));
        // The twin has the same age but the user wrote last, so it feeds waiting_on_them_cards and
        // must stay out of the awaiting list.
        states.push_back(conversation(id + "-mine", kNow - days * kDay, true, false));
        threads.push_back(thread(id, kNow - days * kDay));
    }
    const auto full_awaiting = keys(awaiting_reply_cards(states, kNow, config));
    const auto full_waiting = keys(waiting_on_them_cards(states, kNow, config));
    const auto full_catch_up = keys(catch_up_cards(threads, kNow, config));
    // Of the eight ages, 20 days is beyond the maximum, which leaves seven for the awaiting and
    // catch-up rules. The waiting rule wants at least 3 days, so it also loses the two 2-day
    // entries and keeps five.
    ASSERT_EQ(full_awaiting.size(), 7u);
    ASSERT_EQ(full_waiting.size(), 5u);
    ASSERT_EQ(full_catch_up.size(), 7u);
    // The clamp lets n exceed the list, as happens for the five waiting cards from limit 6 on.
    const auto first = [](const std::vector<std::string>& all, std::size_t n) {
        return std::vector<std::string>(
            all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())));
    };
    // Running from 0 to 8 covers an empty result, cuts that fall between equal times, and limits
    // at or above the full size, so both branches of keep_first_in_order are used.
    for (std::size_t limit = 0; limit <= 8; ++limit) {
        EXPECT_EQ(keys(awaiting_reply_cards(states, kNow, config, limit)),
                  first(full_awaiting, limit))
            << limit;
        EXPECT_EQ(keys(waiting_on_them_cards(states, kNow, config, limit)),
                  first(full_waiting, limit))
            << limit;
        EXPECT_EQ(keys(catch_up_cards(threads, kNow, config, limit)), first(full_catch_up, limit))
            << limit;
    }
}

TEST(WaitingOnThemCardsTest, WindowAndTexts) {
    const AssistConfig config = default_assist_config();
    // One hour short of 3 days is still too recent for a nudge.
    const std::vector<ConversationReplyState> too_soon = {
        conversation("c", kNow - 3 * kDay + kHour, true, false)};
    EXPECT_THAT(waiting_on_them_cards(too_soon, kNow, config), IsEmpty());
    const std::vector<ConversationReplyState> too_old = {
        conversation("c", kNow - 14 * kDay, true, true)};
    EXPECT_THAT(waiting_on_them_cards(too_old, kNow, config), IsEmpty());
    const std::vector<ConversationReplyState> theirs = {
        conversation("c", kNow - 4 * kDay, false, true)};
    EXPECT_THAT(waiting_on_them_cards(theirs, kNow, config), IsEmpty());

    // "early" lies exactly on the 3-day edge, which is inclusive. "late" has waited a day longer
    // and so comes first.
    const std::vector<ConversationReplyState> states = {
        conversation("late", kNow - 4 * kDay, true, false),
        conversation("early", kNow - 3 * kDay, true, false)};
    const auto cards = waiting_on_them_cards(states, kNow, config);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].key, "waitingon:ch-mail:late:" + key_seconds(kNow - 4 * kDay));
    EXPECT_EQ(cards[0].detail, "No reply since you wrote for 4 days — nudge them?");
    EXPECT_EQ(cards[1].detail, "No reply since you wrote for 3 days — nudge them?");
    EXPECT_EQ(cards[1].kind, "waiting_on_them");
    EXPECT_EQ(cards[1].title, "Subject early");
    EXPECT_EQ(cards[1].why,
              "You sent the last message in this conversation and haven't heard back.");
}

TEST(CatchUpCardsTest, WindowStatusAndTexts) {
    const AssistConfig config = default_assist_config();
    // Its age is within the window, so the status alone must keep this thread out.
    Thread archived = thread("archived", kNow - 2 * kDay);
    archived.status = "archived";
    Thread blank = thread("blank", kNow - 2 * kDay);
    blank.subject = "";
    blank.external_id.reset();
    blank.preview = "Quarterly numbers inside";
    // Four of the six drop out: "fresh" is under 24 hours old, "read" has nothing unread,
    // "archived" is not active, and "old" sits exactly on the strict 14-day edge.
    const std::vector<Thread> threads = {
        thread("fresh", kNow - 23 * kHour), thread("read", kNow - 2 * kDay, true),     archived,
        thread("old", kNow - 14 * kDay),    thread("older-eligible", kNow - 5 * kDay), blank,
    };
    const auto cards = catch_up_cards(threads, kNow, config);
    ASSERT_EQ(cards.size(), 2u);
    // The most recent first.
    const AssistCard& c = cards[0];
    EXPECT_EQ(c.kind, "catch_up");
    EXPECT_EQ(c.key, "catchup:blank:" + key_seconds(kNow - 2 * kDay));
    EXPECT_EQ(c.title, "Catch up on “(no subject)”");
    EXPECT_EQ(c.detail, "Unread for 2 days.");
    EXPECT_EQ(c.why,
              "This conversation has been sitting unread in your inbox for more than a day.");
    EXPECT_EQ(c.thread_id, "blank");
    EXPECT_EQ(c.conversation_id, "blank");  // no external id: the row id
    EXPECT_EQ(c.channel_id, "ch-mail");
    EXPECT_EQ(c.preview, "Quarterly numbers inside");
    // This thread is listed before "blank" but is 5 days old against 2, so newest-first order puts
    // it second.
    EXPECT_EQ(cards[1].title, "Catch up on “Thread older-eligible”");
    EXPECT_EQ(cards[1].conversation_id, "conv-older-eligible");
}

}  // namespace
}  // namespace corvanta_core::assist
