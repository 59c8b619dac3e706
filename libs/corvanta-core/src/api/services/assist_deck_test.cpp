// The assist deck over a fixture account: a week of mail, a calendar with a conflict and an
// external invitation, contacts, and lingering tasks, checked card by card.

#include "api/services/assist_deck.hpp"

#include "api/handle_fixture_testutil.hpp"
#include "assist/deck_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace corvanta_core::api {
namespace {

using assist::key_seconds;
using assist::testutil::event;
using assist::testutil::kDay;
using assist::testutil::kHour;
using assist::testutil::kNow;
using assist::testutil::task;
using corvanta_base::testutil::IsOk;
using ::testing::IsEmpty;

// The same formatter writes the times into the SQL and into the expected card keys, so a seeded
// time and the time at the end of a key are equal as text, not merely close as numbers.
std::string num(double value) {
    return key_seconds(value);
}

// Each test starts from an empty account with two channels. Messages, thread rows and other tables
// without a helper are seeded as raw SQL through side_exec, while activities, contacts, links and
// rules go through the handle. The deck is then read at the fixed time kNow, so every expected age
// and key can be computed from it.
class AssistDeckTest : public testutil::HandleFixture {
  protected:
    // The base class has to run first, because side_exec and handle are used right after it.
    void SetUp() override {
        HandleFixture::SetUp();
        side_exec(
            "INSERT INTO connection (id) VALUES ('k1');"
            "INSERT INTO channel (id, connection_id, capability, name) VALUES "
            "('ch-mail', 'k1', 'email', 'Me@Corvanta.test'), "
            "('ch-chat', 'k1', 'chat', 'team');");
        // The one-time re-derivation of thread rows runs on the empty account, so the thread
        // rows seeded below stay as written.
        ASSERT_THAT(handle->list_threads(ThreadFilter{}), IsOk());
    }

    // Values are pasted between single quotes without escaping, so no argument may contain an
    // apostrophe. The type is 'email' even for the chat channel, which leaves the channel's
    // capability as the only thing that tells chat from mail. The preview is built from the id, so
    // a test can tell which message a card took its text from.
    void add_message(const std::string& id, const std::string& conversation, double timestamp,
                     const std::string& sender, const std::string& title,
                     const std::string& channel = "ch-mail") {
        side_exec(
            "INSERT INTO message (id, channel_id, key, type, title, preview, timestamp, "
            "created_at, sender, thread_id) VALUES ('" +
            id + "', '" + channel + "', '" + channel + ":" + id + "', 'email', '" + title +
            "', 'Preview of " + id + "', " + num(timestamp) + ", " + num(timestamp) + ", '" +
            sender + "', '" + conversation + "')");
    }

    // The conversation goes into external_id, which is what joins this row to the thread_id column
    // of its messages; the row's own id is what cards report as thread_id. Its preview starts with
    // "Latest in", unlike a message's "Preview of", so the two sources of a card's preview can be
    // told apart. The channel is fixed to ch-mail.
    void add_thread(const std::string& id, const std::string& conversation,
                    const std::string& subject, double latest, bool all_read) {
        side_exec(
            "INSERT INTO thread (id, channel_id, external_id, subject, preview, "
            "latest_message_at, is_all_read) VALUES ('" +
            id + "', 'ch-mail', '" + conversation + "', '" + subject + "', 'Latest in " + subject +
            "', " + num(latest) + ", " + (all_read ? "1" : "0") + ")");
    }

    // A failed ASSERT leaves only this helper, not the calling test, so the test runs on with the
    // failure recorded.
    void add_activity(const Activity& activity) {
        ASSERT_THAT(handle->upsert_activity(activity), IsOk());
    }

    // A week of mail, a calendar and tasks; the expected deck is worked out in DeckCardByCard.
    void seed_account() {
        // Ann: the user answered once, Ann wrote last two days ago (thread unread).
        add_message("b1", "budget", kNow - 5 * kDay, "Ann Lee <ann@client.test>", "Q4 budget");
        // The own address comes with a display name here and bare in o1 and t1; both forms must
        // count as the user.
        add_message("b2", "budget", kNow - 4 * kDay, "Me <me@corvanta.test>", "Re: Q4 budget");
        // This newest message decides the card: it is Ann's, so the user owes the reply, and its
        // time ends the card's key.
        add_message("b3", "budget", kNow - 2 * kDay, "Ann Lee <ann@client.test>", "Re: Q4 budget");
        add_thread("th-budget", "budget", "Q4 budget", kNow - 2 * kDay, false);
        // The user wrote four days ago, nobody answered; no thread row.
        add_message("o1", "offer", kNow - 4 * kDay, "me@corvanta.test", "Offer letter");
        // A newsletter the user never answered, unread for three days.
        add_message("n1", "digest", kNow - 3 * kDay, "News <news@letters.test>", "Weekly digest");
        // This thread is unread and three days old, so it falls in the catch-up window. The user
        // never wrote in its conversation, hence no reply card competes with it.
        add_thread("th-news", "digest", "Weekly digest", kNow - 3 * kDay, false);
        // Bob is owed a reply, but an open task tracks the thread.
        add_message("t1", "tracked", kNow - 6 * kDay, "me@corvanta.test", "Contract");
        add_message("t2", "tracked", kNow - 2 * kDay, "Bob <bob@vendor.test>", "Re: Contract");
        // Unread for two days, this thread would qualify for a reply card and a catch-up card
        // alike. The link from tk-bob, added further down, holds back both.
        add_thread("th-tracked", "tracked", "Contract", kNow - 2 * kDay, false);
        // Cara answered two hours ago: too fresh.
        add_message("f1", "fresh", kNow - 3 * kDay, "me@corvanta.test", "Lunch?");
        // The shape is the same as the budget conversation, the user first and the other side
        // last, so only the age of the last message keeps it out.
        add_message("f2", "fresh", kNow - 2 * kHour, "Cara <cara@x.test>", "Re: Lunch?");
        // A chat message is no e-mail.
        add_message("c1", "chat", kNow - 5 * kDay, "Dan <dan@x.test>", "Ping", "ch-chat");
        add_message("c2", "chat", kNow - 4 * kDay, "me@corvanta.test", "Pong", "ch-chat");
        // Dan's three messages repeat the pattern of the budget conversation. If the channel's
        // capability were not considered, they would give a reply card.
        add_message("c3", "chat", kNow - 3 * kDay, "Dan <dan@x.test>", "Ping", "ch-chat");
        // Read, and old: no catch-up (thread rows list only conversations with inbox mail).
        add_message("r1", "read", kNow - 2 * kDay, "Eve <eve@x.test>", "Read already");
        add_message("d1", "old", kNow - 20 * kDay, "Eve <eve@x.test>", "Old news");
        // Each of these two rows fails one catch-up condition: th-read has a fitting age but is
        // read, and th-old is unread but 20 days old, beyond the 14-day window.
        add_thread("th-read", "read", "Read already", kNow - 2 * kDay, true);
        add_thread("th-old", "old", "Old news", kNow - 20 * kDay, false);

        // Tomorrow 10:00-11:00 and 10:30-11:30 overlap; lunch only touches the second.
        const double ten = kNow + 22 * kHour;
        // Noon on Monday plus 22 hours is Tuesday 10:00. Offsets of 1800 and 5400 seconds make the
        // design review run 10:30 to 11:30, and lunch 11:30 to 12:00. An end equal to the next
        // start is no conflict, so just one pair is expected.
        add_activity(event("ev-standup", "Standup", ten, ten + kHour));
        add_activity(event("ev-design", "Design review", ten + 1800, ten + 5400));
        add_activity(event("ev-lunch", "Lunch", ten + 5400, ten + 7200));
        // From kNow + 12 h to kNow + 36 h is the whole of Tuesday, midnight to midnight. It covers
        // the three meetings and the free afternoon, so it would add conflicts and remove the
        // focus slot if all-day events were treated like timed ones.
        Activity all_day = event("ev-holiday", "Holiday", kNow + 12 * kHour, kNow + 36 * kHour);
        all_day.is_all_day = true;
        add_activity(all_day);
        // An external meeting in two days, the user's answer still due.
        Activity offsite =
            event("ev-offsite", "Partner offsite", kNow + 2 * kDay, kNow + 2 * kDay + 2 * kHour);
        // The entry with the user's own address and needsAction is what calls for the RSVP card.
        // The partner has accepted already, so that entry alone would not leave an answer due from
        // the user.
        offsite.attendees_json = R"([{"email":"partner@client.test","status":"accepted"},)"
                                 R"({"email":"me@corvanta.test","status":"needsAction"}])";
        offsite.location = "Client HQ";
        offsite.updated_at = kNow - kDay;
        add_activity(offsite);

        // The age of the due time picks the rule: one day overdue gives the check-in card, 30 days
        // the lingering card.
        add_activity(task("tk-invoice", "Send invoice", kNow - kDay));
        add_activity(task("tk-garage", "Clean garage", kNow - 30 * kDay));
        add_activity(task("tk-done", "Done already", kNow - kDay, "completed"));
        // The due time is the same as that of tk-invoice; the snooze that ends after kNow is all
        // that keeps this task from an overdue card.
        Activity snoozed = task("tk-snoozed", "Later", kNow - kDay);
        snoozed.snoozed_until = kNow + kDay;
        add_activity(snoozed);
        // Without a due time the task raises no overdue or lingering card of its own. It is there
        // to carry the link to Bob's thread.
        add_activity(task("tk-bob", "Follow up with Bob", std::nullopt));
        ActivityResource link;
        link.id = "res-1";
        link.activity_id = "tk-bob";
        link.resource_type = "thread";
        // The link names the thread row's id, not the conversation "tracked". To hold back the
        // reply card, which comes from the messages, the deck has to get from this row to its
        // conversation.
        link.resource_id = "th-tracked";
        ASSERT_THAT(handle->upsert_activity_resource(link), IsOk());

        // Ann's birthday is the day after tomorrow (born 1985); Olga, a favourite, has not
        // been in touch for 60 days; Zoe's anniversary is past for this year.
        Contact ann;
        ann.id = "ct-ann";
        ann.first_name = "Ann";
        ann.last_name = "Lee";
        ann.email = "ann@client.test";
        // The year is replaced by the current one: 15 November at 12:00 is exactly kNow + 2 days,
        // the time the birthday key ends with.
        ann.birthday = 500'904'000;  // 1985-11-15 12:00 UTC
        ASSERT_THAT(handle->upsert_contact(ann), IsOk());
        Contact olga;
        olga.id = "ct-olga";
        olga.first_name = "Olga";
        olga.is_favorite = true;
        // Sixty days are 8 full weeks and 4 days; the card's text gives the full weeks only.
        olga.last_contacted_at = kNow - 60 * kDay;
        ASSERT_THAT(handle->upsert_contact(olga), IsOk());
        Contact zoe;
        zoe.id = "ct-zoe";
        zoe.first_name = "Zoe";
        // Three days past, its next return is almost a year away, too far for a card.
        zoe.anniversary = kNow - 3 * kDay;
        ASSERT_THAT(handle->upsert_contact(zoe), IsOk());

        // Two senders of a dozen unread messages each, never answered; an enabled rule already
        // archives the second.
        for (int i = 0; i < 12; ++i) {
            // Every message gets a conversation of its own and no thread row, so these 24 messages
            // give neither reply nor catch-up cards. They count only per sender address, 12 for
            // each, spread from one to twelve days ago.
            const std::string n = std::to_string(i);
            add_message("p" + n, "promo-" + n, kNow - (i + 1) * kDay, "Promo <deals@shop.test>",
                        "Deal " + n);
            add_message("s" + n, "spam-" + n, kNow - (i + 1) * kDay, "Spam <spam@junk.test>",
                        "Spam " + n);
        }
        AutomationRule rule;
        rule.id = "rule-spam";
        rule.name = "Archive spam";
        rule.entity_type = "message";
        rule.conditions =
            R"({"v":1,"all":[{"field":"sender_email","op":"equals","value":"Spam@Junk.test"}]})";
        rule.action = "archive";
        rule.action_params = "{}";
        rule.source = "manual";
        rule.fingerprint = "fp-spam";
        // The insert has to return true, not merely succeed, so the rule is known to be in place
        // before the deck is read.
        ASSERT_THAT(handle->insert_automation_rule(rule), ::testing::Optional(true));
    }

    // Runs the deck at kNow with offset 0, so local days are UTC days. A failed call is recorded
    // with EXPECT, since ASSERT cannot be used in a function that returns a value, and yields an
    // empty deck; callers therefore check the size or the iterator before they index.
    std::vector<AssistCard> deck(const std::vector<std::string>& dismissed = {},
                                 const AssistConfig& config = default_assist_config()) {
        auto cards = assist_cards_at(*handle, dismissed, config, kNow, 0);
        EXPECT_THAT(cards, IsOk());
        return cards.value_or(std::vector<AssistCard>{});
    }
};

// Checks the order and keys first, then the text and links of each card, and last the three cards
// that only a larger cap lets in. Changing any seeded time or adding a row to seed_account can
// shift scores, so the expected list has to be worked out again with it.
TEST_F(AssistDeckTest, DeckCardByCard) {
    seed_account();
    const auto cards = deck();
    std::vector<std::string> keys;
    for (const auto& card : cards) {
        keys.push_back(card.key);
    }
    const double ten = kNow + 22 * kHour;
    const double noon_tomorrow = kNow + kDay;
    // Scores: conflict 121.25, rsvp 89.29, awaiting reply 81.43, birthday 73.57, overdue
    // 67.86, waiting on them 61.43, focus 60, stale contact 41.67; past the total cap of 8:
    // catch-up 38.57, lingering 38.33, noisy sender 30.86. The budget thread's catch-up card
    // (35.71) goes to the reply card of the same thread; Bob's thread is tracked by a task; the
    // spam sender is covered by a rule; the offsite is too far off to prepare for.
    EXPECT_THAT(
        keys,
        ::testing::ElementsAre(
            "conflict:ev-design:ev-standup:" + num(ten + 1800) + ":" + num(ten),
            "rsvp:ev-offsite:" + num(kNow + 2 * kDay),
            "awaitreply:ch-mail:budget:" + num(kNow - 2 * kDay),
            "birthday:ct-ann:" + num(kNow + 2 * kDay), "overdue:tk-invoice:" + num(kNow - kDay),
            "waitingon:ch-mail:offer:" + num(kNow - 4 * kDay), "focus:19675:" + num(noon_tomorrow),
            "stalecontact:ct-olga:" + num(kNow - 60 * kDay)));
    // The key comparison above only records a failure. This one stops the test, so the indexed
    // checks below cannot read past the end of a shorter deck.
    ASSERT_EQ(cards.size(), 8u);

    // Text and ids put the earlier meeting first, Standup at 10:00 before the design review at
    // 10:30. The key has the two the other way round, each start in the same place as its id.
    EXPECT_EQ(cards[0].detail, "“Standup” overlaps “Design review”");
    EXPECT_EQ(cards[0].activity_id, "ev-standup");
    EXPECT_EQ(cards[0].secondary_activity_id, "ev-design");

    EXPECT_EQ(cards[1].title, "RSVP to “Partner offsite”?");
    EXPECT_EQ(cards[1].detail, "It starts in 2 days and you haven't responded.");
    // The preview of an RSVP card is the event's location.
    EXPECT_EQ(cards[1].preview, "Client HQ");

    EXPECT_EQ(cards[2].title, "Q4 budget");
    EXPECT_EQ(cards[2].detail, "Ann Lee is waiting on your reply — unanswered for 2 days.");
    // The card links both sides of the join: thread_id is the id of the thread row,
    // conversation_id the value the messages share.
    EXPECT_EQ(cards[2].thread_id, "th-budget");
    EXPECT_EQ(cards[2].conversation_id, "budget");
    EXPECT_EQ(cards[2].channel_id, "ch-mail");
    // The preview is that of the newest message, b3, not the "Latest in" text of the thread row.
    EXPECT_EQ(cards[2].preview, "Preview of b3");

    EXPECT_EQ(cards[3].title, "Ann Lee's birthday is in 2 days");
    // For contact cards activity_id carries the contact's id.
    EXPECT_EQ(cards[3].activity_id, "ct-ann");

    EXPECT_EQ(cards[4].title, "Did you finish “Send invoice”?");
    EXPECT_EQ(cards[4].detail, "Was due yesterday — mark it done, or open it to replan.");

    EXPECT_EQ(cards[5].title, "Offer letter");
    EXPECT_EQ(cards[5].detail, "No reply since you wrote for 4 days — nudge them?");
    // The offer has no thread row. The card is still made, since it rests on the messages, and
    // just lacks the link.
    EXPECT_EQ(cards[5].thread_id, std::nullopt);

    // Tomorrow has three meetings before noon; the afternoon is free.
    EXPECT_EQ(cards[6].title, "Protect focus time Tuesday");
    EXPECT_EQ(cards[6].detail, "5h open, 12:00 PM–5:00 PM after 3 meetings.");
    // The last timed meeting ends at 12:00, so the slot starts at noon and the five free hours end
    // at 17:00.
    EXPECT_EQ(cards[6].focus_end_at, noon_tomorrow + 5 * kHour);

    EXPECT_EQ(cards[7].title, "Reach out to Olga?");
    EXPECT_EQ(cards[7].detail, "It's been 8 weeks since you were last in touch.");

    // A larger total cap shows what the default one cut.
    AssistConfig wide = default_assist_config();
    // With 20 allowed, 11 cards come out, so nothing is cut: the same eight and the three whose
    // scores the comment above lists past the cap.
    wide.max_cards_total = 20;
    const auto more = deck({}, wide);
    ASSERT_EQ(more.size(), 11u);
    EXPECT_EQ(more[8].title, "Catch up on “Weekly digest”");
    EXPECT_EQ(more[8].detail, "Unread for 3 days.");
    // A catch-up card takes its preview from the thread row, unlike the reply card, which uses the
    // message.
    EXPECT_EQ(more[8].preview, "Latest in Weekly digest");
    EXPECT_EQ(more[9].title, "Still worth doing: “Clean garage”?");
    // Thirty days are 4 full weeks and 2 days, and the text drops the rest.
    EXPECT_EQ(more[9].detail,
              "Due 4 weeks ago and untouched. Recommit to it — or let it go and stop paying "
              "attention tax on it.");
    // The key holds the bare address, while the title uses the sender's display name.
    EXPECT_EQ(more[10].key, "noisy:deals@shop.test");
    EXPECT_EQ(more[10].title, "Archive mail from Promo?");
    EXPECT_EQ(more[10].detail,
              "12 emails and you haven't answered any. Archive them all — and keep future ones "
              "out of your inbox automatically.");
}

TEST_F(AssistDeckTest, DismissedKeysCapsAndTheDefaultConfig) {
    seed_account();
    const auto all = deck();
    ASSERT_EQ(all.size(), 8u);
    // Dismissing the reply card lets the catch-up card of the same thread through.
    AssistConfig wide = default_assist_config();
    wide.max_cards_total = 20;
    // The third card, all[2], is the reply card for the budget thread. Its key has to be taken out
    // before cards of the same thread are reduced to one; otherwise it would still push out the
    // catch-up card and then vanish itself, leaving the thread with no card.
    const auto without_reply = deck({all[2].key}, wide);
    std::vector<std::string> kinds;
    for (const auto& card : without_reply) {
        kinds.push_back(card.kind);
    }
    EXPECT_THAT(kinds,
                ::testing::ElementsAre("conflict", "rsvp", "birthday", "overdue_checkin",
                                       "waiting_on_them", "focus_time", "stale_contact", "catch_up",
                                       "lingering_task", "catch_up", "noisy_sender"));
    // The freed card scores 35.71, which puts it between the lingering task at 38.33 and the noisy
    // sender at 30.86, hence index 9.
    EXPECT_EQ(without_reply[9].thread_id, "th-budget");

    AssistConfig small = default_assist_config();
    small.max_cards_total = 3;
    EXPECT_EQ(deck({}, small).size(), 3u);
    // Passing the defaults back unchanged gives the same deck.
    EXPECT_EQ(deck({}, default_assist_config()), all);
}

// Five open commitments cover the ways a source can turn out: resolved, tracked through its
// thread, tracked through the message itself, not found, and not readable. Tracked ones give no
// card; those without a usable source still give one, only without links.
TEST_F(AssistDeckTest, CommitmentsResolveTheirSourceMessages) {
    seed_account();
    const auto suggest = [&](std::string id, std::string source_key, std::string title,
                             double created_at) {
        AssistSuggestion s;
        s.id = std::move(id);
        s.kind = "commitment";
        s.source_key = std::move(source_key);
        s.title = std::move(title);
        s.detail = "From your sent mail";
        s.created_at = created_at;
        s.status = "open";
        ASSERT_THAT(handle->insert_assist_suggestion(s), IsOk());
    };
    // The part of the source key before the colon is a message id and the part after it a number.
    // o1 leads to the conversation "offer" on ch-mail; t2 leads to Bob's thread, which tk-bob
    // tracks, so it gets no card.
    suggest("cm-offer", "o1:2", "Send the signed offer", kNow - kDay);
    suggest("cm-tracked", "t2:1", "Draft the contract terms", kNow - 2 * kDay);
    suggest("cm-linked", "n1:3", "Forward the digest to Sam", kNow - 3 * kDay);
    suggest("cm-lost", "gone:1", "Book the flights", kNow - 4 * kDay);
    // The message o1 exists, but "x" is no number, so the whole key is rejected and the card stays
    // without a conversation.
    suggest("cm-bad", "o1:x", "Renew the domain", kNow - 5 * kDay);
    // The newsletter message itself is linked to an open task.
    ActivityResource link;
    link.id = "res-2";
    link.activity_id = "tk-bob";
    link.resource_type = "message";
    // This link names the message id, whereas the one in seed_account names a thread row. Both
    // must count as tracking.
    link.resource_id = "n1";
    ASSERT_THAT(handle->upsert_activity_resource(link), IsOk());

    AssistConfig wide = default_assist_config();
    // The seeded account alone fills the default cap of 8, so a higher one is needed to see every
    // commitment.
    wide.max_cards_total = 30;
    std::map<std::string, AssistCard> commitments;
    for (const auto& card : deck({}, wide)) {
        if (card.kind == "commitment") {
            // A commitment card carries the suggestion's id in activity_id, which makes it usable
            // as the map's key here.
            commitments.emplace(*card.activity_id, card);
        }
    }
    ASSERT_EQ(commitments.size(), 3u);
    const AssistCard& offer = commitments.at("cm-offer");
    EXPECT_EQ(offer.key, "commitment:cm-offer");
    EXPECT_EQ(offer.conversation_id, "offer");
    EXPECT_EQ(offer.channel_id, "ch-mail");
    EXPECT_EQ(offer.thread_id, std::nullopt);
    EXPECT_EQ(offer.preview, "From your sent mail");
    for (const char* id : {"cm-lost", "cm-bad"}) {
        const AssistCard& card = commitments.at(id);
        EXPECT_EQ(card.conversation_id, std::nullopt) << id;
        EXPECT_EQ(card.channel_id, std::nullopt) << id;
        EXPECT_EQ(card.thread_id, std::nullopt) << id;
    }
}

TEST_F(AssistDeckTest, MeetingPreparationCarriesTrackedProgress) {
    seed_account();
    // In two hours: Ann (her thread untracked), Bob twice (his thread tracked by a task with a
    // checklist), and the user.
    Activity meeting = event("ev-prep", "Vendor review", kNow + 2 * kHour, kNow + 3 * kHour);
    // The user's own entry is left out and the other three stay, so "3 people" counts Bob twice
    // although his two addresses differ only in case. Neither Ann's entry nor Bob's first one has
    // a name.
    meeting.attendees_json = R"([{"email":"me@corvanta.test","status":"accepted"},)"
                             R"({"email":"ann@client.test"},{"email":"bob@vendor.test"},)"
                             R"({"email":"BOB@vendor.test","name":"Bob again"}])";
    add_activity(meeting);
    for (int i = 0; i < 2; ++i) {
        ActivityItem item;
        item.id = "item-" + std::to_string(i);
        item.activity_id = "tk-bob";
        item.title = "Step " + std::to_string(i);
        // Only the first of the two steps is completed, which gives the progress 1 of 2 expected
        // at the end.
        item.is_completed = i == 0;
        item.position = i;
        ASSERT_THAT(handle->upsert_activity_item(item), IsOk());
    }
    const auto cards = deck();
    const auto prep = std::find_if(cards.begin(), cards.end(),
                                   [](const AssistCard& c) { return c.kind == "meeting_prep"; });
    ASSERT_NE(prep, cards.end());
    EXPECT_EQ(prep->key, "meeting_prep:ev-prep:" + num(kNow + 2 * kHour));
    EXPECT_EQ(prep->detail, "3 people are attending — bring the room together before it starts.");
    ASSERT_EQ(prep->prep_attendees.size(), 3u);
    // Her entry in the attendee list holds an address only, so the name has to be found through
    // that address.
    EXPECT_EQ(prep->prep_attendees[0].name, "Ann Lee");
    EXPECT_EQ(prep->prep_attendees[0].contact_id, "ct-ann");
    EXPECT_EQ(prep->prep_attendees[0].thread_id, "th-budget");
    EXPECT_TRUE(prep->prep_attendees[0].i_owe_reply);
    EXPECT_EQ(prep->prep_attendees[1].thread_id, "th-tracked");
    // Bob's task once, though two attendees lead to it.
    ASSERT_EQ(prep->prep_tracked.size(), 1u);
    EXPECT_EQ(prep->prep_tracked[0],
              (assist::AssistProgress{"tk-bob", "Follow up with Bob", "ready", 1, 2}));
}

// Catch-up sees exactly the unread threads of its window, the window's ends included as the
// rule has them: with recent mail to look threads up for, and without an own address (no
// conversation is looked up). The threads' messages are older than the reply window, so only
// the catch-up window brings their rows in.
TEST_F(AssistDeckTest, CatchUpTakesTheThreadsOfItsWindowOnly) {
    // The window is open at its old end and closed at its recent one. Exactly 14 days is out and
    // one second younger is in; exactly one day is in and one second younger is out. The expected
    // list follows the order of this table, so the older carded thread has to stay first, as in
    // the deck.
    const struct {
        const char* thread;
        double latest;
        bool all_read;
        bool carded;
    } cases[] = {
        {"th-edge-old", kNow - 14 * kDay, false, false},
        {"th-just-in", kNow - 14 * kDay + 1, false, true},
        {"th-day-old", kNow - kDay, false, true},
        {"th-too-fresh", kNow - kDay + 1, false, false},
        {"th-read", kNow - 3 * kDay, true, false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        add_message(std::string("m-") + c.thread, c.thread, kNow - 100 * kDay,
                    "News <news@letters.test>", c.thread);
        add_thread(c.thread, c.thread, c.thread, c.latest, c.all_read);
        if (c.carded) {
            expected.push_back(c.thread);
        }
    }
    add_message("recent", "recent", kNow - 2 * kDay, "Ann Lee <ann@client.test>", "Hello");
    // The first name holds a usable address; the second has no @, so there is none. The catch-up
    // cards must be the same both times, over the same seeded rows.
    for (const char* own : {"Me@Corvanta.test", "me"}) {
        SCOPED_TRACE(own);
        side_exec(std::string("UPDATE channel SET name = '") + own + "' WHERE id = 'ch-mail'");
        std::vector<std::string> carded;
        for (const auto& card : deck()) {
            if (card.kind == "catch_up") {
                carded.push_back(*card.thread_id);
            }
        }
        EXPECT_EQ(carded, expected);
    }
}

// The conversation and commitment facts find their thread rows whatever the rows' age or read
// state: a read thread of a recent conversation, and an old thread of a commitment's source.
TEST_F(AssistDeckTest, FactsFindThreadsOutsideTheCatchUpWindow) {
    // The user wrote and Ann answered three days ago, so a reply is owed even though the thread
    // row is marked read. A search limited to unread threads would leave this card without its
    // link.
    add_message("q1", "quarter", kNow - 6 * kDay, "me@corvanta.test", "Quarter plan");
    add_message("q2", "quarter", kNow - 3 * kDay, "Ann Lee <ann@client.test>", "Re: Quarter plan");
    add_thread("th-quarter", "quarter", "Quarter plan", kNow - 3 * kDay, true);
    add_message("y1", "yearly", kNow - 200 * kDay, "me@corvanta.test", "Yearly review");
    add_thread("th-yearly", "yearly", "Yearly review", kNow - 200 * kDay, true);
    AssistSuggestion commitment;
    commitment.id = "cm-yearly";
    commitment.kind = "commitment";
    // The source message is 200 days old, far outside the catch-up window, so its thread row can
    // be found only by looking up the conversation directly.
    commitment.source_key = "y1:1";
    commitment.title = "Send the yearly numbers";
    commitment.created_at = kNow - kDay;
    commitment.status = "open";
    ASSERT_THAT(handle->insert_assist_suggestion(commitment), IsOk());

    // One entry per kind is enough because each kind checked occurs once. If a card were missing,
    // operator[] would give an empty optional and the comparison would fail.
    std::map<std::string, std::optional<std::string>> threads;
    for (const auto& card : deck()) {
        threads[card.kind] = card.thread_id;
    }
    EXPECT_EQ(threads["awaiting_reply"], "th-quarter");
    EXPECT_EQ(threads["commitment"], "th-yearly");
}

TEST_F(AssistDeckTest, NoMailAddressMeansNoConversationCards) {
    // Without an own address it is unknown who wrote last and which attendee is the user, so the
    // RSVP card disappears along with the two conversation cards.
    side_exec("UPDATE channel SET name = 'me' WHERE id = 'ch-mail'");
    seed_account();
    for (const auto& card : deck()) {
        EXPECT_NE(card.kind, "awaiting_reply");
        EXPECT_NE(card.kind, "waiting_on_them");
        EXPECT_NE(card.kind, "rsvp");
    }
}

// kNow is Monday 12:00 UTC: with the default schedule (Monday 08:00) the review of 2023-W46 is
// open, and the card shows only when the week has something to review or the previous week was
// reviewed.
TEST_F(AssistDeckTest, WeeklyReviewCardFromTheAccount) {
    // Twelve hours before Monday noon is Monday 00:00, the start of the week at offset 0.
    const double week_start = kNow - 12 * kHour;
    const auto at = [](double t) { return num(t); };
    const std::string now = at(kNow);
    // Like the other helpers below, it returns a statement ending in a semicolon instead of
    // running it, so a case can join several with +. The ids must differ within a case.
    const auto triage = [&](const std::string& id, const std::string& verb,
                            const std::string& conversation, const std::string& origin,
                            double when) {
        return "INSERT INTO triage_event (id, verb, message_id, conversation_key, channel_id, "
               "sender_email, sender_domain, origin, occurred_at) VALUES ('" +
               id + "', '" + verb + "', 'm-" + id + "', '" + conversation +
               "', 'ch-mail', 'a@x.test', 'x.test', '" + origin + "', " + at(when) + ");";
    };
    // A time of 0 puts the creation or the update far before the week, so a case can switch on one
    // of the two at a time. No due time is set, so these rows cannot count as lingering.
    const auto activity = [&](const std::string& id, const std::string& type,
                              const std::string& status, double created, double updated) {
        return "INSERT INTO activity (id, type, title, status, created_at, updated_at) VALUES ('" +
               id + "', '" + type + "', 'Title " + id + "', '" + status + "', " + at(created) +
               ", " + at(updated) + ");";
    };
    const auto completed_history = [&](const std::string& id, const std::string& activity_id,
                                       double when) {
        return "INSERT INTO activity_history (id, activity_id, field_name, new_value, created_at) "
               "VALUES ('" +
               id + "', '" + activity_id + "', 'status', 'completed', " + at(when) + ");";
    };
    // The status is part of the id, so a "done" and a "dismissed" batch can be joined without
    // equal ids. The resolve times run from 01:00 on Monday in steps of an hour; n has to stay at
    // 12 or less for them not to pass kNow.
    const auto resolved = [&](int n, const std::string& status) {
        std::string sql;
        for (int i = 0; i < n; ++i) {
            const std::string id = "sg-" + status + std::to_string(i);
            sql +=
                "INSERT INTO assist_suggestion (id, kind, source_key, status, resolved_at) "
                "VALUES ('" +
                id + "', 'commitment', '" + id + ":1', '" + status + "', " +
                at(week_start + (i + 1) * kHour) + ");";
        }
        return sql;
    };
    // reversed_at is pasted as SQL text, so a case passes either NULL or a formatted time.
    const auto run = [&](const std::string& id, const std::string& kind, double ran_at,
                         const std::string& reversed_at) {
        return "INSERT INTO automation_run (id, kind, ran_at, reversed_at) VALUES ('" + id +
               "', '" + kind + "', " + at(ran_at) + ", " + reversed_at + ");";
    };
    const auto lingering = [&](const std::string& id, double due,
                               std::optional<double> snoozed_until = std::nullopt) {
        Activity t = task(id, "Lingering " + id, due);
        t.snoozed_until = snoozed_until;
        return t;
    };

    struct Case {
        const char* name;
        std::string seed_sql;
        std::vector<Activity> activities;
        // Synced "weekly_review" preferences: key and JSON value.
        std::vector<std::pair<std::string, std::string>> prefs;
        bool card;
    };
    // Most cases come in pairs that differ in one condition. Three resolved suggestions open the
    // card and two do not; three snoozes of one conversation do, while two each on two
    // conversations do not, so snoozes count per conversation. Minute 720 is 12:00, exactly kNow,
    // and still opens it; 721 does not.
    const std::vector<Case> cases = {
        {"nothing happened", "", {}, {}, false},
        {"a task created this week",
         activity("a1", "task", "ready", kNow - kHour, 0),
         {},
         {},
         true},
        {"an event created this week",
         activity("a1", "event", "ready", kNow - kHour, 0),
         {},
         {},
         false},
        {"a task created just before the week",
         activity("a1", "task", "ready", week_start - 1, 0),
         {},
         {},
         false},
        {"a completion recorded this week",
         activity("a1", "task", "completed", 0, 0) + completed_history("h1", "a1", kNow - kHour),
         {},
         {},
         true},
        {"a completed task updated this week without history",
         activity("a1", "task", "completed", 0, kNow - kHour),
         {},
         {},
         true},
        {"a completed task updated this week, completed in an earlier week",
         activity("a1", "task", "completed", 0, kNow - kHour) +
             completed_history("h1", "a1", week_start - kDay),
         {},
         {},
         false},
        {"two resolved suggestions", resolved(1, "done") + resolved(1, "dismissed"), {}, {}, false},
        {"three resolved suggestions",
         resolved(2, "done") + resolved(1, "dismissed"),
         {},
         {},
         true},
        {"one conversation snoozed three times",
         triage("t1", "snooze", "c-1", "user_single", kNow - 3 * kHour) +
             triage("t2", "snooze", "c-1", "keyboard", kNow - 2 * kHour) +
             triage("t3", "snooze", "c-1", "notification", kNow - kHour),
         {},
         {},
         true},
        {"two conversations snoozed twice each",
         triage("t1", "snooze", "c-1", "user_single", kNow - 3 * kHour) +
             triage("t2", "snooze", "c-1", "user_single", kNow - 2 * kHour) +
             triage("t3", "snooze", "c-2", "user_single", kNow - 3 * kHour) +
             triage("t4", "snooze", "c-2", "user_single", kNow - 2 * kHour),
         {},
         {},
         false},
        {"an unreversed rule run", run("r1", "rule", kNow - kHour, "NULL"), {}, {}, true},
        {"a reversed rule run hides the rule's triage",
         run("r1", "rule", kNow - kHour, now) + triage("t1", "archive", "c-1", "rule", kNow),
         {},
         {},
         false},
        {"a rule's triage without any run",
         triage("t1", "archive", "c-1", "rule", kNow),
         {},
         {},
         true},
        {"a task lingering since two weeks before the week",
         "",
         {lingering("tk-1", kNow - 10 * kDay)},
         {},
         true},
        {"a lingering task snoozed past now",
         "",
         {lingering("tk-1", kNow - 10 * kDay, kNow + 1)},
         {},
         false},
        {"the previous week was reviewed",
         "INSERT INTO review_snapshot (week_key, reply_debt, created_at, updated_at) VALUES "
         "('2023-W45', 2, 0, 0);",
         {},
         {},
         true},
        {"another week's snapshot",
         "INSERT INTO review_snapshot (week_key, reply_debt, created_at, updated_at) VALUES "
         "('2023-W44', 2, 0, 0);",
         {},
         {},
         false},
        {"review scheduled for Tuesday: not open yet",
         activity("a1", "task", "ready", kNow - kHour, 0),
         {},
         {{"weekday", "2"}},
         false},
        {"review at noon: open from now",
         activity("a1", "task", "ready", kNow - kHour, 0),
         {},
         {{"minute", "720"}},
         true},
        {"review a minute after noon",
         activity("a1", "task", "ready", kNow - kHour, 0),
         {},
         {{"minute", "721"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one account, so whatever an earlier case left would count for the next
        // one.
        side_exec(
            "DELETE FROM activity; DELETE FROM activity_history; DELETE FROM assist_suggestion; "
            "DELETE FROM triage_event; DELETE FROM automation_run; DELETE FROM review_snapshot;");
        // A preference left over would change later cases: weekday 2 still set would keep the noon
        // case closed, since that one sets only the minute and relies on the default Monday.
        for (const char* key : {"weekday", "minute"}) {
            ASSERT_THAT(handle->delete_synced_pref("weekly_review", key, 1), IsOk());
        }
        side_exec(c.seed_sql);
        for (const auto& a : c.activities) {
            add_activity(a);
        }
        for (const auto& [key, value] : c.prefs) {
            SyncedPref pref;
            pref.namespace_ = "weekly_review";
            pref.key = key;
            pref.value = value;
            pref.updated_at = 2;
            ASSERT_THAT(handle->upsert_synced_pref(pref), IsOk());
        }
        const auto cards = deck();
        const auto review = std::find_if(cards.begin(), cards.end(), [](const AssistCard& card) {
            return card.kind == "weekly_review";
        });
        // Both directions are checked, a missing card and an unwanted one. A failure ends the
        // whole test, and the trace names the case.
        ASSERT_EQ(review != cards.end(), c.card);
        if (c.card) {
            EXPECT_EQ(review, cards.begin());
            EXPECT_EQ(review->key, "review:2023-W46");
            EXPECT_EQ(review->title, "Your weekly review is ready");
            // The card is dated at the moment the review opened: Monday 08:00 by default. The only
            // case with preferences that shows a card is the one at noon, hence kNow.
            EXPECT_EQ(review->occurred_at, c.prefs.empty() ? week_start + 8 * kHour : kNow);
        }
    }
}

// The cached connection suggestions reach the deck: the best open one, and no other.
TEST_F(AssistDeckTest, ConnectionSuggestionFromTheCache) {
    // The two highest scores belong to rows that must not appear, one dismissed and one snoozed
    // until a second after kNow, so picking by score alone would fail. The last row is open but
    // scores only 0.39 and gives no card either.
    side_exec(
        "INSERT INTO connect_suggestion (source_slug, source_name, score, match_count, "
        "last_seen_at, status, snooze_until, cached_at) VALUES "
        "('dismissed', 'Dismissed', 0.99, 9, 10, 'dismissed', NULL, 1), "
        "('snoozed', 'Snoozed', 0.95, 9, 10, 'open', " +
        num(kNow + 1) +
        ", 1), "
        "('tracker', 'Tracker', 0.8, 5, " +
        num(kNow - kDay) +
        ", 'open', NULL, 1), "
        "('low', 'Low', 0.39, 1, 10, 'open', NULL, 1)");
    const auto cards = deck();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].key, "connect:tracker");
    EXPECT_EQ(cards[0].title, "Connect Tracker?");
    EXPECT_EQ(cards[0].detail,
              "Corvanta noticed 5 matching messages. Connect it to bring more of your work "
              "together.");
    EXPECT_EQ(cards[0].sender, "tracker");
    EXPECT_EQ(cards[0].occurred_at, kNow - kDay);
    // With the tracker card dismissed nothing takes its place.
    EXPECT_THAT(deck({"connect:tracker"}), IsEmpty());
}

TEST_F(AssistDeckTest, EmptyAccountGivesAnEmptyDeck) {
    // Only the two channels exist. A week with no meetings must not bring up a focus card either.
    EXPECT_THAT(deck(), IsEmpty());
}

TEST_F(AssistDeckTest, AFailingReadFailsTheCall) {
    seed_account();
    // The rename has to follow the seeding, which writes a link into this table. All other tables
    // stay readable and would yield cards, so a deck built from the remaining reads would show up
    // here as a value.
    side_exec("ALTER TABLE activity_resource RENAME TO activity_resource_gone");
    // The service is called directly because deck() would record the expected error as a test
    // failure and turn it into an empty list.
    auto cards = assist_cards_at(*handle, {}, default_assist_config(), kNow, 0);
    EXPECT_FALSE(cards.has_value());
}

}  // namespace
}  // namespace corvanta_core::api
