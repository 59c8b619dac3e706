/*
 * Exercises the contact, sender and connection card rules against a fixed `kNow`, checking who
 * gets a card, in which order and with which exact texts. Small builders make inputs that qualify
 * or nearly do, and the cases vary them around the default limits, so changing a default in
 * AssistConfig or a wording can break these tests. Most call a rule directly; two go through
 * `build_assist_deck` to see how its caps and dismissals treat the cards.
 */
#include "assist/cards_rules.hpp"

#include "assist/deck.hpp"
#include "assist/deck_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace corvanta_core::assist {
namespace {

using namespace testutil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Contact contact(std::string id, std::string first, std::string last) {
    Contact c;
    c.id = std::move(id);
    c.first_name = std::move(first);
    // An empty last name stays unset, as for a contact saved with a first name alone.
    if (!last.empty()) {
        c.last_name = std::move(last);
    }
    return c;
}

// A contact that qualifies for a stale card as soon as its time does; the test below switches off
// one property to rule it out.
Contact favourite(std::string id, std::optional<double> last_contacted_at) {
    Contact c = contact(std::move(id), "Fay", "Ruiz");
    c.is_favorite = true;
    c.last_contacted_at = last_contacted_at;
    return c;
}

TEST(StaleContactCardsTest, WhoQualifiesAndTexts) {
    const AssistConfig config = default_assist_config();
    Contact archived = favourite("archived", kNow - 100 * kDay);
    archived.status = "archived";
    Contact not_favourite = favourite("plain", kNow - 100 * kDay);
    not_favourite.is_favorite = false;
    // Two of the seven rows pass. The others miss by one condition: on the threshold, no time,
    // time zero, archived or not a favourite.
    const std::vector<Contact> contacts = {
        favourite("recent", kNow - 45 * kDay),  // not earlier than the threshold
        favourite("just", kNow - 45 * kDay - 1),
        favourite("none", std::nullopt),
        favourite("zero", 0),
        favourite("longest", kNow - 80 * kDay),
        archived,
        not_favourite,
    };
    const auto cards = stale_contact_cards(contacts, kNow, config);
    ASSERT_EQ(cards.size(), 2u);
    // The longest silence comes first although it stands after "just" in the input.
    EXPECT_EQ(cards[0].activity_id, "longest");
    const AssistCard& c = cards[1];
    EXPECT_EQ(c.kind, "stale_contact");
    EXPECT_EQ(c.key, "stalecontact:just:" + key_seconds(kNow - 45 * kDay - 1));
    EXPECT_EQ(c.title, "Reach out to Fay Ruiz?");
    // 45 days and one second are 6.4 weeks, floored to 6.
    EXPECT_EQ(c.detail, "It's been 6 weeks since you were last in touch.");
    EXPECT_EQ(c.why,
              "They're one of your favorite contacts and the last recorded touchpoint is older "
              "than your reach-out window.");
    EXPECT_EQ(c.occurred_at, kNow - 45 * kDay - 1);

    // A 3-day window lets 13 days through, which is 1.86 weeks, so the singular wording is
    // reached.
    AssistConfig short_window = config;
    short_window.stale_contact_days = 3;
    const std::vector<Contact> one = {favourite("one", kNow - 13 * kDay)};
    const auto single = stale_contact_cards(one, kNow, short_window);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].detail, "It's been 1 week since you were last in touch.");
}

// 2024-02-29 16:00 UTC; kNow is 2023-11-13 12:00 UTC.
constexpr double k20240229 = 1'709'193'600 + 8 * 3600;
// `kNow` falls on noon UTC, so the noon instant of an occasion today equals it.
constexpr double kTodayNoon = kNow;

TEST(SpecialDateCardsTest, DatesWhenTextsAndOrder) {
    const AssistConfig config = default_assist_config();
    Contact today = contact("today", "Tia", "");
    // Born 13 November 1990 at 22:00 UTC: today's date in UTC.
    today.birthday = 658'537'200 - 3600;
    Contact later = contact("later", "Lou", "Park");
    // Less than five full days from `kNow`, about 4.5, yet five dates on: the rule counts calendar
    // days.
    later.anniversary = kNow + 5 * kDay - 11 * kHour;  // 18 November, 01:00 UTC
    Contact too_far = contact("far", "Fin", "");
    // Day 8 lies one past the lookahead of 7 that the `why` text below shows.
    too_far.birthday = kNow + 8 * kDay;
    Contact tomorrow = contact("tomorrow", "Tom", "");
    // 35 hours ahead and still "tomorrow", again because dates are counted and not hours.
    tomorrow.birthday = kNow + kDay + 11 * kHour;  // 14 November, 23:00 UTC
    // The date passed two days ago, so the next one is 11 November 2024, 364 days away.
    tomorrow.anniversary = kNow - 2 * kDay;        // 11 November: next year, too far
    Contact deleted = contact("deleted", "Del", "");
    deleted.status = "deleted";
    deleted.birthday = kNow;
    // The input is not in date order, so the expected order can only come from the rule's sort.
    const std::vector<Contact> contacts = {later, too_far, tomorrow, today, deleted};
    const auto cards = special_date_cards(contacts, kNow, config);
    std::vector<std::string> titles;
    for (const auto& card : cards) {
        titles.push_back(card.title);
    }
    EXPECT_THAT(titles, ElementsAre("Tia's birthday is today", "Tom's birthday is tomorrow",
                                    "Lou Park's anniversary is in 5 days"));
    EXPECT_EQ(cards[0].key, "birthday:today:" + key_seconds(kTodayNoon));
    EXPECT_EQ(cards[0].occurred_at, kTodayNoon);
    EXPECT_EQ(cards[0].detail, "Send them a note or set a reminder so it doesn't slip by.");
    EXPECT_EQ(cards[0].why,
              "Their contact card has a birthday saved and it falls within the next 7 days.");
    EXPECT_EQ(cards[2].kind, "anniversary");
    // The key holds noon on 18 November, not the stored 01:00.
    EXPECT_EQ(cards[2].key, "anniversary:later:" + key_seconds(kNow + 5 * kDay));
    EXPECT_EQ(cards[2].activity_id, "later");
}

TEST(SpecialDateCardsTest, LeapDayBirthdayFallsOnTheTwentyEighth) {
    // 2023-02-25 12:00 UTC: 29 February does not exist in 2023.
    const double now = 1'677'326'400;
    Contact leap = contact("leap", "Lea", "");
    // The stored year has a 29 February and the current one has not; the stored year itself plays
    // no part in the result.
    leap.birthday = k20240229;
    const std::vector<Contact> contacts = {leap};
    const auto cards = special_date_cards(contacts, now, default_assist_config());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].title, "Lea's birthday is in 3 days");
    EXPECT_EQ(cards[0].occurred_at, now + 3 * kDay);  // 2023-02-28 12:00 UTC
}

// Each contact has both dates, on days 0 to 3, so each kind has four candidates for three places.
// The ones on day 3, from c3, drop out for both kinds, leaving six cards; a cap of three shared by
// the two kinds would leave three.
TEST(SpecialDateCardsTest, DeckCapsBirthdaysAndAnniversariesSeparately) {
    std::vector<Contact> contacts;
    for (int i = 0; i < 4; ++i) {
        Contact c = contact("c" + std::to_string(i), "P" + std::to_string(i), "");
        c.birthday = kNow + i * kDay;
        c.anniversary = kNow + i * kDay;
        contacts.push_back(c);
    }
    AssistFacts facts;
    facts.contacts = contacts;
    // Contacts are the one fact filled in; the other inputs stay empty.
    const auto deck = build_assist_deck({}, {}, {}, facts, {}, kNow, default_assist_config());
    int birthdays = 0;
    int anniversaries = 0;
    for (const auto& card : deck) {
        birthdays += card.kind == "birthday" ? 1 : 0;
        anniversaries += card.kind == "anniversary" ? 1 : 0;
        EXPECT_NE(card.activity_id, "c3");
    }
    EXPECT_EQ(birthdays, 3);
    EXPECT_EQ(anniversaries, 3);
}

automation::SenderStat stat(std::string email, std::uint32_t total, std::uint32_t unread,
                            double last_at, bool replied = false, bool unsubscribe = false) {
    automation::SenderStat s;
    s.email = std::move(email);
    // Read from `s.email`, since the parameter was moved from on the line above.
    s.name = "Name of " + s.email;
    s.total = total;
    s.unread = unread;
    s.last_at = last_at;
    s.replied = replied;
    s.has_unsubscribe = unsubscribe;
    return s;
}

TEST(NoisySenderCardsTest, WhoQualifies) {
    const AssistConfig config = default_assist_config();
    struct Case {
        const char* name;
        automation::SenderStat stat;
        bool card;
    };
    // The first row meets every condition and each of the other five breaks one: the unread share
    // (8 of 12 is 0.67), the age of the newest message, the count, the reply or the covered list.
    const Case cases[] = {
        {"12 messages, 9 unread, 4 hours old", stat("a@x.test", 12, 9, kNow - 4 * kHour), true},
        {"8 unread", stat("a@x.test", 12, 8, kNow - 4 * kHour), false},
        {"2 hours old", stat("a@x.test", 12, 9, kNow - 2 * kHour), false},
        {"11 messages", stat("a@x.test", 11, 11, kNow - 4 * kHour), false},
        {"replied", stat("a@x.test", 20, 20, kNow - 4 * kHour, true), false},
        {"covered", stat("covered@x.test", 20, 20, kNow - 4 * kHour), false},
    };
    const std::vector<std::string> covered = {"covered@x.test"};
    for (const auto& c : cases) {
        const std::vector<automation::SenderStat> stats = {c.stat};
        // One statistic goes in at a time, so the card count is 0 or 1 and says whether it
        // qualified.
        EXPECT_EQ(noisy_sender_cards(stats, covered, kNow, config).size(), c.card ? 1u : 0u)
            << c.name;
    }
}

TEST(NoisySenderCardsTest, TextsAndOrder) {
    // The smaller sender stands first in the input and second in the result, since 40 messages
    // outrank 12. The two also differ in `unsubscribe`, which covers both wordings; 35 of 40
    // unread is 0.875 and still enough.
    const std::vector<automation::SenderStat> stats = {
        stat("few@x.test", 12, 12, kNow - kDay),
        stat("many@x.test", 40, 35, kNow - kDay, false, true),
    };
    const auto cards = noisy_sender_cards(stats, {}, kNow, default_assist_config());
    ASSERT_EQ(cards.size(), 2u);
    const AssistCard& a = cards[0];
    EXPECT_EQ(a.kind, "noisy_sender");
    EXPECT_EQ(a.key, "noisy:many@x.test");
    EXPECT_EQ(a.title, "Unsubscribe from Name of many@x.test?");
    EXPECT_EQ(a.detail,
              "40 emails and you haven't answered any. Stop them at the source, archive them all, "
              "and keep future ones out of your inbox automatically.");
    EXPECT_EQ(a.why,
              "You've received 40 messages from many@x.test without ever replying, and almost "
              "all sit unread — they're crowding the inbox you actually use.");
    EXPECT_EQ(a.sender, "many@x.test");
    EXPECT_TRUE(a.can_unsubscribe);
    EXPECT_EQ(a.occurred_at, kNow - kDay);
    const AssistCard& b = cards[1];
    EXPECT_EQ(b.title, "Archive mail from Name of few@x.test?");
    EXPECT_EQ(b.detail,
              "12 emails and you haven't answered any. Archive them all — and keep future ones "
              "out of your inbox automatically.");
    EXPECT_FALSE(b.can_unsubscribe);
    EXPECT_THAT(noisy_sender_cards({}, {}, kNow, default_assist_config()), IsEmpty());
}

ConnectSuggestionInput suggestion(std::string slug, double score, double last_seen_at,
                                  std::string status = "open",
                                  std::optional<double> snooze_until = std::nullopt) {
    ConnectSuggestionInput s;
    // Built before `slug` is moved from in the next statement.
    s.source_name = "Name of " + slug;
    s.source_slug = std::move(slug);
    s.score = score;
    s.match_count = 7;
    s.last_seen_at = last_seen_at;
    s.status = std::move(status);
    s.snooze_until = snooze_until;
    return s;
}

TEST(ConnectSuggestionCardTest, WhichSuggestionWins) {
    const AssistConfig config = default_assist_config();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<ConnectSuggestionInput> suggestions;
        std::optional<std::string> winner;
    };
    // Rows with several suggestions never put the winner first, so simply taking the first input
    // would fail.
    const std::vector<Case> cases = {
        {"nothing cached", {}, std::nullopt},
        {"below the minimum", {suggestion("low", 0.39, kNow)}, std::nullopt},
        {"at the minimum", {suggestion("edge", 0.5, kNow)}, "edge"},
        {"higher score first",
         {suggestion("a", 0.6, kNow), suggestion("b", 0.9, kNow - kDay)},
         "b"},
        {"equal scores: seen more recently",
         {suggestion("a", 0.8, kNow - kDay), suggestion("b", 0.8, kNow)},
         "b"},
        {"equal scores and times: slug in byte order",
         {suggestion("b", 0.8, kNow), suggestion("B", 0.8, kNow), suggestion("a", 0.8, kNow)},
         "B"},
        {"dismissed and other statuses are never shown",
         {suggestion("d", 0.9, kNow, "dismissed"), suggestion("c", 0.9, kNow, "connected"),
          suggestion("o", 0.6, kNow)},
         "o"},
        {"snoozed past now is hidden, snoozed until now is shown",
         {suggestion("later", 0.9, kNow, "open", kNow + 1),
          suggestion("now", 0.8, kNow, "open", kNow)},
         "now"},
        {"a NaN score never qualifies", {suggestion("nan", nan, kNow)}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto card = connect_suggestion_card(c.suggestions, kNow, config);
        // `sender` carries the slug, so it names the winner; no card compares as an empty
        // optional.
        EXPECT_EQ(card ? std::optional<std::string>(*card->sender) : std::nullopt, c.winner)
            << c.name;
    }
}

TEST(ConnectSuggestionCardTest, Texts) {
    const std::vector<ConnectSuggestionInput> suggestions = {
        suggestion("tracker", 0.7, kNow - 3 * kDay)};
    const auto card = connect_suggestion_card(suggestions, kNow, default_assist_config());
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->kind, "connect_suggestion");
    EXPECT_EQ(card->key, "connect:tracker");
    EXPECT_EQ(card->title, "Connect Name of tracker?");
    EXPECT_EQ(card->detail,
              "Corvanta noticed 7 matching messages. Connect it to bring more of your work "
              "together.");
    EXPECT_EQ(card->why,
              "Matching happens privately on this Mac. Corvanta sends only the integration name "
              "and anonymous evidence, never message content.");
    EXPECT_EQ(card->sender, "tracker");
    EXPECT_EQ(card->occurred_at, kNow - 3 * kDay);
    // The card is tied to no contact and no mail thread.
    EXPECT_EQ(card->activity_id, std::nullopt);
    EXPECT_EQ(card->thread_id, std::nullopt);
}

// One connection card at most, outside the per-kind cap; a dismissed one is not replaced by
// the next best.
TEST(ConnectSuggestionCardTest, InTheDeck) {
    AssistFacts facts;
    facts.connect_suggestions = {suggestion("first", 0.9, kNow), suggestion("second", 0.8, kNow)};
    AssistConfig config = default_assist_config();
    // A cap of 0 would drop any kind subject to it, so the card that remains shows the exemption.
    config.max_cards_per_kind = 0;
    auto deck = build_assist_deck({}, {}, {}, facts, {}, kNow, config);
    ASSERT_EQ(deck.size(), 1u);
    EXPECT_EQ(deck[0].key, "connect:first");
    // The rule offers just its best row and the deck drops that card by its key, so "second" is
    // never made into a card.
    const std::vector<std::string> dismissed = {"connect:first"};
    EXPECT_THAT(build_assist_deck({}, {}, {}, facts, dismissed, kNow, config), IsEmpty());
}

}  // namespace
}  // namespace corvanta_core::assist
