/*
 * Checks which suggestions become cards, and the exact wording and keys of those cards. The
 * helpers `fact` and `proposal` fill complete inputs, so each test states only what it varies, and
 * `ids` reduces a card list to its order. Most tests call one rule directly; the weekly review
 * test also runs build_assist_deck to see the card pass through the whole deck. The texts are
 * compared literally, so a change of wording in the rules has to be made here too.
 */
#include "assist/cards_rules.hpp"

#include "assist/deck.hpp"
#include "assist/deck_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::assist {
namespace {

using namespace testutil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An untracked commitment from one day before kNow, in channel "ch-mail". The default source key
// matters only for facts without a conversation id. The spaces around the detail are deliberate
// input for the preview check.
CommitmentFact fact(std::string id, std::string title, std::optional<std::string> conversation,
                    std::string source_key = "msg-1:0") {
    CommitmentFact f;
    f.id = std::move(id);
    f.kind = "commitment";
    f.source_key = std::move(source_key);
    f.title = std::move(title);
    f.detail = "  I'll send the deck by Friday ";
    f.status = "open";
    f.created_at = kNow - kDay;
    f.conversation_id = std::move(conversation);
    f.channel_id = "ch-mail";
    return f;
}

// The activity ids in card order, with "-" for a card that has none, so that a missing id shows up
// in the comparison.
std::vector<std::string> ids(const std::vector<AssistCard>& cards) {
    std::vector<std::string> out;
    for (const auto& card : cards) {
        out.push_back(card.activity_id.value_or("-"));
    }
    return out;
}

TEST(CommitmentCardsTest, WhichFactsGiveCards) {
    // Both special facts have conversations of their own and titles unlike any task, so only the
    // flag or the kind can keep them out.
    CommitmentFact tracked = fact("tracked", "Book the venue", "c-tracked");
    tracked.tracked = true;
    CommitmentFact other_kind = fact("other", "Order lunch", "c-other");
    other_kind.kind = "behavior_rule";
    // Eight facts lead to three cards. "same-conversation" loses to "first" in conv-1,
    // "repeats-task" resembles open task t1, two fail on flag or kind, and "keyed-again" shares
    // "msg-9" with "keyed".
    const std::vector<CommitmentFact> facts = {
        fact("first", "Send the slide deck", "conv-1"),
        fact("same-conversation", "Share the budget", "conv-1"),
        fact("repeats-task", "Review the quarterly report draft", "conv-2"),
        tracked,
        other_kind,
        // No conversation id: the message id before ":" stands in for it.
        fact("keyed", "Call the bank", std::nullopt, "msg-9:1"),
        fact("keyed-again", "Email the lawyer", std::nullopt, "msg-9:2"),
        fact("keyed-other", "Pay the invoice", std::nullopt, "msg-10:1"),
    };
    // t1 lacks the word "the" of the matching commitment, so the match is not by equality. t2
    // resembles "Pay the invoice" but is completed, and therefore does not hold that card back.
    const std::vector<Activity> tasks = {task("t1", "Review quarterly report draft", std::nullopt),
                                         task("t2", "Pay invoice", std::nullopt, "completed")};
    const auto cards = commitment_cards(facts, tasks);
    EXPECT_THAT(ids(cards), ElementsAre("first", "keyed", "keyed-other"));
    const AssistCard& c = cards[0];
    EXPECT_EQ(c.kind, "commitment");
    EXPECT_EQ(c.key, "commitment:first");
    EXPECT_EQ(c.title, "Send the slide deck");
    EXPECT_EQ(c.detail, "You committed to this in an email — no task tracks it yet.");
    EXPECT_EQ(c.why,
              "The on-device model found a promise you made in a sent email that has no matching "
              "task.");
    // The preview keeps the outer spaces of the detail; only a blank detail would be dropped.
    EXPECT_EQ(c.preview, "  I'll send the deck by Friday ");
    EXPECT_EQ(c.conversation_id, "conv-1");
    EXPECT_EQ(c.channel_id, "ch-mail");
    EXPECT_EQ(c.occurred_at, kNow - kDay);
}

TEST(BehaviorCardsTest, OnlyBehaviourKinds) {
    AssistSuggestion rule;
    rule.id = "s1";
    rule.kind = "behavior_rule";
    rule.source_key = "news@x.test:archive";
    rule.title = "Archive mail from news@x.test";
    rule.detail = "archive";
    rule.created_at = kNow - kDay;
    // Copied from `rule`, so the title and creation time are the same and only the fields set
    // below differ.
    AssistSuggestion snooze = rule;
    snooze.id = "s2";
    snooze.kind = "behavior_snooze";
    // No colon here, so the whole key is expected as the sender.
    snooze.source_key = "plain-key";
    snooze.detail = "  ";
    AssistSuggestion commitment = rule;
    commitment.id = "s3";
    commitment.kind = "commitment";
    // The row to be skipped stands between the two valid ones, which shows that skipping it
    // neither ends the pass nor changes the order.
    const std::vector<AssistSuggestion> rows = {rule, commitment, snooze};
    const auto cards = behavior_cards(rows);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].kind, "behavior_rule");
    EXPECT_EQ(cards[0].key, "behavior:s1");
    EXPECT_EQ(cards[0].title, "Archive mail from news@x.test");
    EXPECT_EQ(cards[0].detail, "Create automation?");
    EXPECT_EQ(cards[0].why, "Corvanta noticed you frequently perform this action.");
    EXPECT_EQ(cards[0].sender, "news@x.test");
    EXPECT_EQ(cards[0].preview, "archive");
    EXPECT_EQ(cards[1].kind, "behavior_snooze");
    EXPECT_EQ(cards[1].sender, "plain-key");
    // A detail of two spaces gives no preview at all, not an empty one.
    EXPECT_EQ(cards[1].preview, std::nullopt);
}

automation::HabitSuggestion proposal(std::string scope, std::string pattern, std::string action,
                                     std::string display_name) {
    automation::HabitSuggestion s;
    // Has to read `scope` before the next line moves from it; in the other order the comparison
    // would see a moved-from string.
    s.miner = scope == "domain" ? "archive_unread_domain" : "archive_unread";
    s.scope = std::move(scope);
    s.pattern = std::move(pattern);
    s.action = std::move(action);
    s.action_params = "{}";
    s.display_name = std::move(display_name);
    // These two numbers appear in the card texts as "14 times" and "6 messages". The window length
    // is left at the struct's default, which the expected "last 90 days" relies on.
    s.evidence_count = 14;
    s.retro_hits_30d = 6;
    return s;
}

TEST(AutomationProposalCardsTest, Phrasing) {
    const std::vector<automation::HabitSuggestion> candidates = {
        proposal("domain", "shop.test", "archive", "shop.test"),
        proposal("sender", "deals@shop.test", "trash", "Deals"),
        proposal("sender", "a@x.test", "snooze", "A"),
        proposal("sender", "b@x.test", "mark_read", "B"),
    };
    const auto cards = automation_proposal_cards(candidates);
    // Stops the test here if a card is missing, because the lines below index up to 3.
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0].title, "Always archive messages from the shop.test domain?");
    // A domain pattern is not an address, so no sender is set, unlike the sender-scoped card
    // below.
    EXPECT_EQ(cards[0].sender, std::nullopt);
    EXPECT_EQ(cards[0].key, "suggest:archive_unread_domain:domain:shop.test");
    EXPECT_EQ(cards[0].detail,
              "You did this 14 times in the last 90 days. Approve a rule and Corvanta handles it "
              "from now on.");
    EXPECT_EQ(cards[0].why,
              "Would have handled 6 messages this month — each one reflects the same action you "
              "took.");
    EXPECT_EQ(cards[0].occurred_at, 0);
    EXPECT_EQ(cards[1].title, "Always archive messages from Deals?");
    EXPECT_EQ(cards[1].sender, "deals@shop.test");
    // The optional must hold a rule before it is dereferenced. Action, pattern and evidence count
    // are expected to carry over unchanged from the candidate.
    ASSERT_TRUE(cards[1].suggested_rule.has_value());
    EXPECT_EQ(cards[1].suggested_rule->action, "trash");
    EXPECT_EQ(cards[1].suggested_rule->pattern, "deals@shop.test");
    EXPECT_EQ(cards[1].suggested_rule->evidence_count, 14u);
    // The title uses the display name "A", while the sender field would carry the address.
    EXPECT_EQ(cards[2].title, "Always snooze messages to the weekend from A?");
    EXPECT_EQ(cards[3].title, "Always mark messages read from B?");
}

TEST(WeeklyReviewCardSuggestion, OnlyWithAWindow) {
    EXPECT_EQ(weekly_review_card(std::nullopt), std::nullopt);
    // The window's week key and scheduled time are the parts that reach the card, as key suffix
    // and as occurred_at.
    const auto card = weekly_review_card(planning::WeeklyReviewWindow{"2023-W46", kNow, false});
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->kind, "weekly_review");
    EXPECT_EQ(card->key, "review:2023-W46");
    EXPECT_EQ(card->title, "Your weekly review is ready");
    EXPECT_EQ(card->detail,
              "A grounded look at what moved, what lingered, and what Corvanta handled.");
    EXPECT_EQ(card->why, "A once-weekly summary of deterministic, on-device work signals.");
    EXPECT_EQ(card->occurred_at, kNow);

    // The review card leads the deck and is not capped.
    AssistFacts facts;
    facts.review_window = planning::WeeklyReviewWindow{"2023-W46", kNow, true};
    AssistConfig none = default_assist_config();
    // A cap of 0 would leave no room for a capped kind, so the one card in this deck shows that
    // the review is exempt.
    none.max_cards_per_kind = 0;
    const auto deck = build_assist_deck({}, {}, {}, facts, {}, kNow, none);
    ASSERT_EQ(deck.size(), 1u);
    EXPECT_EQ(deck[0].kind, "weekly_review");
    // The same config with default facts gives an empty deck, so the card above came from the
    // review window alone.
    EXPECT_THAT(build_assist_deck({}, {}, {}, AssistFacts{}, {}, kNow, none), IsEmpty());
}

}  // namespace
}  // namespace corvanta_core::assist
