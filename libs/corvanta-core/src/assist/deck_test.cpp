/*
 * Pins the rules that turn assistant facts into a ranked deck, from single helpers up to the whole
 * build. The helper tests fix scores, previews, phrases and keys by exact value.
 * `finish_assist_deck` is then fed hand-made cards, so suppression, ranking, de-duplication and
 * the total cap show without the card rules. The last tests run `build_assist_deck` on activities,
 * threads and reply states, where the per-kind cap also applies. Times are offsets from the fixed
 * `kNow`, so the real clock plays no part.
 */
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
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> deck_keys(const std::vector<AssistCard>& cards) {
    std::vector<std::string> out;
    for (const auto& card : cards) {
        out.push_back(card.key);
    }
    return out;
}

// The deck tests below lean on several of these defaults, such as 3 cards per kind, 8 in total and
// the 14-day limits, so a changed default shows up here by name first.
TEST(AssistConfigTest, DefaultsAreTheDocumentedValues) {
    const AssistConfig c = default_assist_config();
    EXPECT_EQ(c.conflict_lookahead_hours, 48);
    EXPECT_EQ(c.catch_up_min_age_hours, 24);
    EXPECT_EQ(c.catch_up_max_age_days, 14);
    EXPECT_EQ(c.overdue_max_age_days, 14);
    EXPECT_EQ(c.reply_min_age_hours, 24);
    EXPECT_EQ(c.nudge_min_age_days, 3);
    EXPECT_EQ(c.reply_max_age_days, 14);
    EXPECT_EQ(c.stale_contact_days, 45);
    EXPECT_EQ(c.lingering_max_age_days, 90);
    EXPECT_EQ(c.rsvp_lookahead_days, 14);
    EXPECT_EQ(c.noisy_sender_min_messages, 12);
    EXPECT_EQ(c.special_date_lookahead_days, 7);
    EXPECT_EQ(c.fresh_signal_buffer_hours, 3);
    EXPECT_EQ(c.habit_archive_unread_min_events, 12u);
    EXPECT_EQ(c.habit_trash_on_sight_min_events, 15u);
    EXPECT_EQ(c.habit_archive_domain_min_events, 20u);
    EXPECT_EQ(c.habit_archive_domain_min_senders, 3u);
    EXPECT_EQ(c.habit_snooze_weekend_min_events, 5u);
    EXPECT_EQ(c.habit_mark_read_min_events, 12u);
    EXPECT_EQ(c.focus_min_meetings, 3u);
    EXPECT_EQ(c.focus_min_block_minutes, 60u);
    EXPECT_EQ(c.focus_lookahead_days, 1u);
    EXPECT_EQ(c.focus_day_start_hour, 9u);
    EXPECT_EQ(c.focus_day_end_hour, 17u);
    EXPECT_EQ(c.meeting_prep_lookahead_hours, 12u);
    EXPECT_EQ(c.connect_min_score, 0.5);
    EXPECT_EQ(c.max_cards_per_kind, 3u);
    EXPECT_EQ(c.max_cards_total, 8u);
}

// An upcoming conflict gains urgency as it nears: one second ahead gives 100 + 40 * (1 -
// 1/172,800), just under 140, but at the moment itself the score is back to 100. Past kinds gain
// urgency with age: `awaiting_reply` reaches 70 + 40 * 0.5 = 90 after half of its 7-day horizon
// and stays at 110 from the full horizon on.
TEST(CardScoreTest, BasePlusClampedUrgencyTimesWeight) {
    struct Case {
        const char* kind;
        double offset;  // occurred_at - now
        double score;
    };
    const Case cases[] = {
        {"conflict", 0, 100},       // now: urgency 0
        {"conflict", 86'400, 120},  // half the horizon ahead
        {"conflict", 1, 100 + 40 * (1 - 1 / 172'800.0)},
        {"conflict", 400'000, 100},              // beyond the horizon ahead: clamped to 0
        {"awaiting_reply", -302'400, 90},        // half the horizon ago
        {"awaiting_reply", -10'000'000, 110},    // long ago: clamped to 1
        {"connect_suggestion", -2'592'000, 25},  // weight 5
        {"weekly_review", -172'800, 150},
        {"stale_contact", -7'776'000, 55},
        {"lingering_task", -3'888'000, 45},
        {"made_up", -604'800, 20},   // unknown: base 0, weight 40, 14 days
        {"Conflict", -604'800, 20},  // kinds are case-sensitive
    };
    for (const auto& c : cases) {
        AssistCard card;
        card.kind = c.kind;
        card.occurred_at = kNow + c.offset;
        EXPECT_DOUBLE_EQ(card_score(card, kNow), c.score) << c.kind << " " << c.offset;
    }
    AssistCard suggestion;
    suggestion.kind = "suggested_automation";
    suggestion.occurred_at = 0;
    EXPECT_DOUBLE_EQ(card_score(suggestion, kNow), 68);
}

TEST(CardTextTest, Preview) {
    EXPECT_EQ(card_preview(std::string_view("  word\n\nsecond  ")), "word second");
    // Once the metadata block is cut out just whitespace is left, and that gives no preview rather
    // than an empty one.
    EXPECT_EQ(card_preview(std::string_view(with_due(kNow) + "  \n")), std::nullopt);
    EXPECT_EQ(card_preview(std::string_view("before <!--corvanta-metadata:{}-->after")),
              "before after");
    // No terminator: the text stays as it is.
    EXPECT_EQ(card_preview(std::string_view("a <!--corvanta-metadata:{")),
              "a <!--corvanta-metadata:{");
    EXPECT_EQ(card_preview(std::string_view("")), std::nullopt);
    EXPECT_EQ(card_preview(std::optional<std::string>()), std::nullopt);
    const std::string letters(300, 'x');
    EXPECT_EQ(card_preview(std::string_view(letters)), std::string(220, 'x') + "…");
    const std::string exact(220, 'y');
    EXPECT_EQ(card_preview(std::string_view(exact)), exact);
    // The cut counts characters, and a space at the cut is dropped before the ellipsis.
    const std::string words = std::string(219, 'z') + " tail";
    // The first 220 characters are 219 letters and the space. Dropping the space leaves 219
    // letters before the ellipsis.
    EXPECT_EQ(card_preview(std::string_view(words)), std::string(219, 'z') + "…");
    // In UTF-8 "é" takes two bytes, so a limit counted in bytes would stop after 110 of these
    // letters.
    std::string accents;
    for (int i = 0; i < 230; ++i) {
        accents += "é";
    }
    std::string expected;
    for (int i = 0; i < 220; ++i) {
        expected += "é";
    }
    EXPECT_EQ(card_preview(std::string_view(accents)), expected + "…");
}

TEST(CardTextTest, ReplyAgePhraseAndContactName) {
    // The phrase follows whole elapsed days: 10 hours is 0 days, 47 hours is still 1, and 48 hours
    // is the first to count as 2.
    EXPECT_EQ(reply_age_phrase(kNow, kNow - 10 * kHour), "since yesterday");
    EXPECT_EQ(reply_age_phrase(kNow, kNow - 47 * kHour), "for a day");
    EXPECT_EQ(reply_age_phrase(kNow, kNow - 48 * kHour), "for 2 days");
    EXPECT_EQ(reply_age_phrase(kNow, kNow - 15 * kDay), "for 15 days");

    Contact c;
    c.first_name = "  ";
    c.last_name = "";
    EXPECT_EQ(contact_display_name(c), "this contact");
    c.email = "ann@example.com";
    EXPECT_EQ(contact_display_name(c), "ann@example.com");
    c.first_name = "Ann";
    EXPECT_EQ(contact_display_name(c), "Ann ");
    c.last_name = "Lee";
    EXPECT_EQ(contact_display_name(c), "Ann Lee");
    c.first_name.reset();
    EXPECT_EQ(contact_display_name(c), "Lee");
}

TEST(CardTextTest, KeySecondsTruncateTowardsZero) {
    EXPECT_EQ(key_seconds(12.9), "12");
    // Rounding down would give -13 here.
    EXPECT_EQ(key_seconds(-12.9), "-12");
    EXPECT_EQ(key_seconds(0), "0");
}

// The optional ids drive thread suppression and de-duplication; a card built without them can be
// removed just by its key, its rank or a cap.
AssistCard card(std::string key, std::string kind, double occurred_at,
                std::optional<std::string> thread_id = std::nullopt,
                std::optional<std::string> conversation_id = std::nullopt,
                std::optional<std::string> channel_id = std::nullopt) {
    AssistCard c;
    c.key = std::move(key);
    c.kind = std::move(kind);
    c.occurred_at = occurred_at;
    c.thread_id = std::move(thread_id);
    c.conversation_id = std::move(conversation_id);
    c.channel_id = std::move(channel_id);
    return c;
}

TEST(FinishAssistDeckTest, SuppressionRankingDeduplicationAndTotalCap) {
    const double week = 7 * kDay;
    struct Case {
        const char* name;
        std::vector<AssistCard> cards;
        std::vector<std::string> tracked;
        std::vector<std::string> dismissed;
        std::uint32_t total;
        std::vector<std::string> expected;
    };
    // Several cases hinge on the order of steps. In the capped one, a and b share thread "th"; b
    // goes first and c moves up, giving a and c. Capping at 2 before de-duplication would have
    // left a alone. In the channel case d repeats c, since two absent channels count as the same
    // channel.
    const std::vector<Case> cases = {
        {"empty", {}, {}, {}, 8, {}},
        {"ranked by score, highest first",
         {card("catch", "catch_up", kNow - week), card("reply", "awaiting_reply", kNow - week),
          card("lingering", "lingering_task", kNow - week)},
         {},
         {},
         8,
         {"reply", "catch", "lingering"}},
        {"equal scores keep their order",
         {card("b", "catch_up", kNow - kDay), card("a", "catch_up", kNow - kDay),
          card("c", "catch_up", kNow - kDay)},
         {},
         {},
         8,
         {"b", "a", "c"}},
        {"dismissed keys compare exactly",
         {card("k1", "catch_up", kNow), card("K2", "catch_up", kNow)},
         {},
         {"k1", "k2"},
         8,
         {"K2"}},
        {"tracked thread removed",
         {card("t", "catch_up", kNow, "th-1"), card("u", "catch_up", kNow, "th-2")},
         {"th-1"},
         {},
         8,
         {"u"}},
        {"same thread: the higher score stays",
         {card("catch", "catch_up", kNow - kDay, "th-1"),
          card("reply", "awaiting_reply", kNow - kDay, "th-1")},
         {},
         {},
         8,
         {"reply"}},
        {"same channel and conversation without thread",
         {card("wait", "waiting_on_them", kNow - kDay, std::nullopt, "conv", "ch"),
          card("reply", "awaiting_reply", kNow - kDay, std::nullopt, "conv", "ch")},
         {},
         {},
         8,
         {"reply"}},
        {"same conversation in another channel stays",
         {card("a", "catch_up", kNow, std::nullopt, "conv", "ch-1"),
          card("b", "catch_up", kNow, std::nullopt, "conv", "ch-2"),
          card("c", "catch_up", kNow, std::nullopt, "conv", std::nullopt),
          card("d", "catch_up", kNow, std::nullopt, "conv", std::nullopt)},
         {},
         {},
         8,
         {"a", "b", "c"}},
        {"no thread, no conversation: never de-duplicated",
         {card("x", "overdue_checkin", kNow), card("y", "overdue_checkin", kNow)},
         {},
         {},
         8,
         {"x", "y"}},
        {"total cap after de-duplication",
         {card("a", "conflict", kNow, "th"), card("b", "rsvp", kNow, "th"), card("c", "rsvp", kNow),
          card("d", "rsvp", kNow)},
         {},
         {},
         2,
         {"a", "c"}},
        {"total cap 0", {card("a", "conflict", kNow)}, {}, {}, 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(deck_keys(finish_assist_deck(c.cards, c.tracked, c.dismissed, kNow, c.total)),
                    ElementsAreArray(c.expected))
            << c.name;
    }
}

// The defaults with the focus rule off: the conflict fixtures below make a meeting-heavy day.
AssistConfig without_focus() {
    AssistConfig config = default_assist_config();
    // Zero means that the rule is off, not that a block of any length will do.
    config.focus_min_block_minutes = 0;
    return config;
}

std::vector<Activity> five_conflicts() {
    // Five events starting within the hour, all overlapping the first one: pairs (e0, e1..e4)
    // come first, then the pairs among the others.
    std::vector<Activity> events;
    // Starts run from 13:00 to 13:40 in ten-minute steps and the common end is 15:00. That makes
    // ten overlapping pairs, well above the cap of 3 per kind.
    for (int i = 0; i < 5; ++i) {
        events.push_back(event("e" + std::to_string(i), "Meeting " + std::to_string(i),
                               kNow + kHour + i * 600, kNow + 3 * kHour));
    }
    return events;
}

TEST(BuildAssistDeckTest, EmptyFactsGiveAnEmptyDeck) {
    EXPECT_THAT(build_assist_deck({}, {}, {}, AssistFacts{}, {}, kNow, default_assist_config()),
                IsEmpty());
}

TEST(BuildAssistDeckTest, PerKindCapIsAppliedBeforeSuppression) {
    const auto events = five_conflicts();
    const AssistConfig config = without_focus();
    const auto deck = build_assist_deck(events, {}, {}, AssistFacts{}, {}, kNow, config);
    ASSERT_THAT(deck.size(), 3u);
    EXPECT_EQ(deck[0].activity_id, "e0");
    EXPECT_EQ(deck[0].secondary_activity_id, "e1");

    const std::vector<std::string> dismissed = {deck[0].key};
    // Two cards remain, not three: the cap already discarded the fourth pair before the dismissal
    // was applied, so nothing moves up to fill the gap.
    const auto after = build_assist_deck(events, {}, {}, AssistFacts{}, dismissed, kNow, config);
    EXPECT_THAT(deck_keys(after), ElementsAre(deck[1].key, deck[2].key));

    AssistConfig none = config;
    none.max_cards_per_kind = 0;
    EXPECT_THAT(build_assist_deck(events, {}, {}, AssistFacts{}, {}, kNow, none), IsEmpty());
    AssistConfig no_total = config;
    no_total.max_cards_total = 0;
    EXPECT_THAT(build_assist_deck(events, {}, {}, AssistFacts{}, {}, kNow, no_total), IsEmpty());
}

TEST(BuildAssistDeckTest, ReplyCardHidesCatchUpOfTheSameThread) {
    // Two days of age lies between the 24-hour minimum and the 14-day maximum that the defaults
    // set for catch-up and for replies alike, so both rules can produce a card.
    Thread t = thread("th-1", kNow - 2 * kDay);
    ConversationReplyState s = conversation("conv-th-1", kNow - 2 * kDay, false, true);
    // Gives the reply card the same thread id as the catch-up card. That shared id is what lets
    // the higher score push out the other.
    s.thread_id = "th-1";
    const std::vector<Thread> threads = {t};
    const std::vector<ConversationReplyState> states = {s};
    const auto deck =
        build_assist_deck({}, threads, states, AssistFacts{}, {}, kNow, default_assist_config());
    ASSERT_EQ(deck.size(), 1u);
    EXPECT_EQ(deck[0].kind, "awaiting_reply");

    AssistFacts tracked;
    // Tracking removes both cards, so the catch-up card does not come back when the reply card
    // goes.
    tracked.tracked_thread_ids = {"th-1"};
    EXPECT_THAT(build_assist_deck({}, threads, states, tracked, {}, kNow, default_assist_config()),
                IsEmpty());
}

TEST(BuildAssistDeckTest, TotalCapKeepsTheHighestScored) {
    std::vector<Activity> activities = five_conflicts();
    for (int i = 0; i < 3; ++i) {
        activities.push_back(task("t" + std::to_string(i), "Task", kNow - (i + 1) * kHour));
        // At 20 to 22 days these are past the 14-day limit for overdue tasks and within the 90
        // days for lingering ones.
        activities.push_back(task("l" + std::to_string(i), "Old", kNow - (20 + i) * kDay));
    }
    // Each of the three kinds fills its cap of 3, which makes nine candidates for eight places;
    // the lowest score, a lingering card, drops out.
    const auto deck =
        build_assist_deck(activities, {}, {}, AssistFacts{}, {}, kNow, without_focus());
    ASSERT_EQ(deck.size(), 8u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(deck[i].kind, "conflict");
        EXPECT_EQ(deck[3 + i].kind, "overdue_checkin");
    }
    EXPECT_EQ(deck[6].kind, "lingering_task");
    EXPECT_EQ(deck[7].kind, "lingering_task");
    // Lingering cards of the same base: the older due date ranks higher.
    EXPECT_EQ(deck[6].activity_id, "l2");
}

}  // namespace
}  // namespace corvanta_core::assist
