/*
 * Pins down the cards that focus_time_card and meeting_prep_card give for small hand-built
 * calendars. Each test builds its activities, calls the rule directly with an explicit `now` and a
 * config, and compares the returned card's fields or checks that no card comes back. The focus
 * tests place their events relative to kMidnight through `meeting`, the preparation tests relative
 * to kNow through `external_meeting`. Many expected values rest on default_assist_config, so
 * changing a default there can fail these tests although the rules are unchanged.
 */
#include "assist/cards_rules.hpp"

#include "assist/deck_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::assist {
namespace {

using namespace testutil;

// Monday 2023-11-13, local day 19674 at offset 0.
constexpr std::int64_t kMondayDay = 19'674;
// Epoch seconds of that Monday's midnight UTC: 19,674 days of 86,400 s give 1,699,833,600.
constexpr double kMidnight = kMondayDay * kDay;

// A meeting from `from` to `to`, local hours of the day `day_offset` days after Monday, at the
// UTC offset.
Activity meeting(std::string id, double from, double to, int day_offset = 0, int offset = 0) {
    // Local midnight comes earlier in UTC for an eastern zone, hence the minus: at offset 7200,
    // 13:00 local is kMidnight + 11 h.
    const double midnight = kMidnight + day_offset * kDay - offset;
    return event(std::move(id), "Meeting", midnight + from * kHour, midnight + to * kHour);
}

TEST(FocusTimeCardTest, LongestBlockOfAMeetingHeavyDay) {
    // The first two meetings touch at 10:00 and leave no gap, so the open stretch between meetings
    // is 13:00 to 15:30, 2.5 hours.
    const std::vector<Activity> day = {meeting("a", 9, 10), meeting("b", 10, 13),
                                       meeting("c", 15.5, 17)};
    const auto card = focus_time_card(day, 0, kMidnight + 7 * kHour, default_assist_config());
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->kind, "focus_time");
    // The key joins the local day number with the block's start as a UTC instant, so a block that
    // starts at another time gets another key.
    EXPECT_EQ(card->key, "focus:19674:" + key_seconds(kMidnight + 13 * kHour));
    EXPECT_EQ(card->title, "Protect focus time Monday");
    EXPECT_EQ(card->detail, "2h 30m open, 1:00 PM–3:30 PM after 3 meetings.");
    EXPECT_EQ(card->why,
              "A meeting-heavy day still has one useful block you can protect before it "
              "disappears.");
    EXPECT_EQ(card->occurred_at, kMidnight + 13 * kHour);
    EXPECT_EQ(card->focus_end_at, kMidnight + 15.5 * kHour);

    // The same day two hours east of UTC: the card shows local times.
    const std::vector<Activity> east = {meeting("a", 9, 10, 0, 7200), meeting("b", 10, 13, 0, 7200),
                                        meeting("c", 15.5, 17, 0, 7200)};
    // At this offset kMidnight is already 02:00 on Monday. The detail text and the day number
    // match the UTC case, while the start in the key lies 7200 s earlier.
    const auto local = focus_time_card(east, 7200, kMidnight, default_assist_config());
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->detail, "2h 30m open, 1:00 PM–3:30 PM after 3 meetings.");
    EXPECT_EQ(local->key, "focus:19674:" + key_seconds(kMidnight - 7200 + 13 * kHour));
}

TEST(FocusTimeCardTest, WhichDayAndBlock) {
    const double early = kMidnight + 7 * kHour;
    // Two meetings today, three tomorrow.
    const std::vector<Activity> week = {meeting("a", 9, 10), meeting("b", 11, 12),
                                        meeting("c", 9, 10, 1), meeting("d", 10, 11, 1),
                                        meeting("e", 12, 16, 1)};
    // Monday's two meetings are too few for a heavy day, so the search moves on to Tuesday's
    // three. There 11:00–12:00 and 16:00–17:00 are both free for an hour, and the earlier block
    // wins the tie.
    const auto tomorrow = focus_time_card(week, 0, early, default_assist_config());
    ASSERT_TRUE(tomorrow.has_value());
    EXPECT_EQ(tomorrow->title, "Protect focus time Tuesday");
    EXPECT_EQ(tomorrow->detail, "1h open, 11:00 AM–12:00 PM after 3 meetings.");
    AssistConfig today_only = default_assist_config();
    // A lookahead of 0 days leaves only Monday to consider, which is not heavy.
    today_only.focus_lookahead_days = 0;
    EXPECT_EQ(focus_time_card(week, 0, early, today_only), std::nullopt);

    // The first heavy day has no block of an hour: no card, though the next day has one.
    const std::vector<Activity> packed = {meeting("a", 9, 12),     meeting("b", 12, 14.5),
                                          meeting("c", 14.5, 17),  meeting("d", 9, 10, 1),
                                          meeting("e", 11, 12, 1), meeting("f", 13, 14, 1)};
    EXPECT_EQ(focus_time_card(packed, 0, early, default_assist_config()), std::nullopt);

    // A meeting already over today still counts; the block starts now at the earliest.
    const std::vector<Activity> morning = {meeting("a", 9, 10), meeting("b", 10, 11),
                                           meeting("c", 11, 11.5)};
    // The last meeting ended at 11:30, which would give 5.5 hours up to the end of the working day
    // at 17:00; starting at `now`, noon, leaves 5.
    const auto after = focus_time_card(morning, 0, kMidnight + 12 * kHour, default_assist_config());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->detail, "5h open, 12:00 PM–5:00 PM after 3 meetings.");

    // A minimum block of 0 minutes switches the rule off instead of accepting any gap. The
    // calendar itself would qualify: seen from `early`, it is free from 11:30 to 17:00.
    AssistConfig off = default_assist_config();
    off.focus_min_block_minutes = 0;
    EXPECT_EQ(focus_time_card(morning, 0, early, off), std::nullopt);
    // Start again from the defaults, so that the start hour is the only setting that differs. A
    // day starting at 17:00 has no working time left, because it also ends then.
    off = default_assist_config();
    off.focus_day_start_hour = 17;
    EXPECT_EQ(focus_time_card(morning, 0, early, off), std::nullopt);
}

// A one-hour meeting starting at `start`. The attendees are passed as raw JSON text, so a case can
// also hand in malformed input; whether anyone is external depends on that text and on the own
// addresses given to the rule.
Activity external_meeting(std::string id, double start, std::string attendees) {
    Activity a = event(std::move(id), "Partner sync", start, start + kHour);
    a.attendees_json = std::move(attendees);
    a.location = "Room 1";
    return a;
}

const std::vector<std::string> kSelf = {"me@corvanta.test"};

TEST(MeetingPrepCardTest, WhichMeetingIsChosen) {
    const std::string guests = R"([{"email":"ME@corvanta.test","status":"accepted"},)"
                               R"({"email":"guest@client.test"}])";
    // The answer that matters is the user's own: declining drops the meeting even though a guest
    // is still invited.
    const std::string declined = R"([{"email":"me@corvanta.test","status":"declined"},)"
                                 R"({"email":"guest@client.test"}])";
    // The second entry has only spaces for an address, so it counts as nobody.
    const std::string internal = R"([{"email":"me@corvanta.test"},{"email":"  "}])";
    struct Case {
        const char* name;
        Activity event;
        bool card;
    };
    // The window excludes `now` itself and includes its far end: a start at exactly 12 hours gives
    // a card, one second later does not. Attendee text that fails to parse gives no card rather
    // than an error.
    const Case cases[] = {
        {"in an hour", external_meeting("m", kNow + kHour, guests), true},
        {"starting now", external_meeting("m", kNow, guests), false},
        {"exactly 12 hours ahead", external_meeting("m", kNow + 12 * kHour, guests), true},
        {"beyond", external_meeting("m", kNow + 12 * kHour + 1, guests), false},
        {"declined", external_meeting("m", kNow + kHour, declined), false},
        {"no external attendee", external_meeting("m", kNow + kHour, internal), false},
        {"not JSON", external_meeting("m", kNow + kHour, "[{"), false},
    };
    for (const auto& c : cases) {
        const std::vector<Activity> events = {c.event};
        // EXPECT lets the remaining cases run after a mismatch, and the streamed name tells which
        // one failed.
        EXPECT_EQ(
            meeting_prep_card(events, {}, {}, kSelf, kNow, default_assist_config()).has_value(),
            c.card)
            << c.name;
    }
    // Without own addresses every attendee with an address is external.
    const std::vector<Activity> own_only = {external_meeting("m", kNow + kHour, internal)};
    // Same attendee text as the "no external attendee" case, but with an empty list of own
    // addresses. The user's entry now counts and the blank one still does not, which gives the
    // singular "1 person is".
    const auto anyone = meeting_prep_card(own_only, {}, {}, {}, kNow, default_assist_config());
    ASSERT_TRUE(anyone.has_value());
    EXPECT_EQ(anyone->detail, "1 person is attending — bring the room together before it starts.");

    // The earliest wins over a declined earlier one.
    const std::vector<Activity> two = {external_meeting("late", kNow + 3 * kHour, guests),
                                       external_meeting("early", kNow + kHour, declined),
                                       external_meeting("mid", kNow + 2 * kHour, guests)};
    // The input is not in start order, so the choice must come from the start times: the declined
    // meeting at +1 h is passed over, and +2 h beats +3 h.
    const auto card = meeting_prep_card(two, {}, {}, kSelf, kNow, default_assist_config());
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->activity_id, "mid");
    // The start time is part of the key, so moving the meeting gives its card a new key.
    EXPECT_EQ(card->key, "meeting_prep:mid:" + key_seconds(kNow + 2 * kHour));
    EXPECT_EQ(card->title, "Prepare for “Partner sync”");
    EXPECT_EQ(card->why,
              "This upcoming meeting has external attendees; Corvanta assembled only the local "
              "context it can prove.");
    EXPECT_EQ(card->preview, "Room 1");
    EXPECT_EQ(card->occurred_at, kNow + 2 * kHour);
}

TEST(MeetingPrepCardTest, AttendeeDossiers) {
    // Attendees come in two shapes: objects, and arrays with the address first and the name
    // second. Ann's address has outer spaces and capitals, and Bob's name is empty.
    std::string attendees = R"([{"email":"me@corvanta.test","status":"accepted"},)"
                            R"({"email":" Ann@Client.test ","name":"Ann from Client"},)"
                            R"(["bob@vendor.test", "", "accepted"],)"
                            R"({"email":"Unknown@X.test"})";
    // Three named guests and these seven make ten external attendees, more than the six a card
    // holds.
    for (int i = 0; i < 7; ++i) {
        attendees += R"(,{"email":"extra)" + std::to_string(i) + R"(@x.test"})";
    }
    attendees += "]";
    const std::vector<Activity> events = {external_meeting("m", kNow + kHour, attendees)};
    // Bob can be found only through his secondary address, and only if letter case is ignored.
    Contact bob;
    bob.id = "ct-bob";
    bob.first_name = "Bob";
    bob.last_name = "Stone";
    bob.email_secondary = "BOB@vendor.test";
    // This contact has no name, so Ann's name has to come from the invitation.
    Contact ann;
    ann.id = "ct-ann";
    ann.email = "ann@client.test";
    const std::vector<Contact> contacts = {bob, ann};
    // Ann: an older conversation, and a newer one where she wrote after the user.
    ConversationReplyState older = conversation("ann-old", kNow - 5 * kDay, true, false);
    older.counterpart_email = "ann@client.test";
    ConversationReplyState newer = conversation("ann-new", kNow - 2 * kDay, false, true);
    newer.counterpart_email = "ANN@client.test";
    newer.thread_id = "th-ann";
    // Bob: the user wrote last.
    ConversationReplyState waiting = conversation("bob", kNow - kDay, true, false);
    waiting.counterpart_email = "bob@vendor.test";
    // The newer conversation with Ann stands before the older one, so a lookup that simply kept
    // the last match would pick the wrong one.
    const std::vector<ConversationReplyState> states = {newer, older, waiting};

    const auto card =
        meeting_prep_card(events, contacts, states, kSelf, kNow, default_assist_config());
    ASSERT_TRUE(card.has_value());
    // The count in the text is taken after the cap: 6, not 10.
    EXPECT_EQ(card->detail, "6 people are attending — bring the room together before it starts.");
    ASSERT_EQ(card->prep_attendees.size(), 6u);
    // Addresses are trimmed and lower-cased in the result, and attendees keep their order from the
    // JSON.
    const AssistPrepAttendee& a = card->prep_attendees[0];
    EXPECT_EQ(a.email, "ann@client.test");
    EXPECT_EQ(a.name, "Ann from Client");
    EXPECT_EQ(a.contact_id, "ct-ann");
    EXPECT_EQ(a.conversation_id, "ann-new");
    EXPECT_EQ(a.thread_id, "th-ann");
    EXPECT_EQ(a.last_subject, "Subject ann-new");
    EXPECT_EQ(a.last_at, kNow - 2 * kDay);
    // The reply flags follow the newer conversation; the older one has the same flags as Bob's and
    // would turn both around.
    EXPECT_TRUE(a.i_owe_reply);
    EXPECT_FALSE(a.they_owe_reply);
    const AssistPrepAttendee& b = card->prep_attendees[1];
    // With no name in the invitation, the contact's first and last name are joined.
    EXPECT_EQ(b.name, "Bob Stone");
    EXPECT_EQ(b.contact_id, "ct-bob");
    EXPECT_TRUE(b.they_owe_reply);
    EXPECT_FALSE(b.i_owe_reply);
    const AssistPrepAttendee& u = card->prep_attendees[2];
    // With neither a name nor a contact, the normalised address serves as the name.
    EXPECT_EQ(u.name, "unknown@x.test");
    EXPECT_EQ(u.contact_id, std::nullopt);
    EXPECT_EQ(u.conversation_id, std::nullopt);
    // Ann, Bob and the unknown guest take slots 0 to 2, so extra0 to extra2 fill 3 to 5 and the
    // other four are dropped.
    EXPECT_EQ(card->prep_attendees[5].email, "extra2@x.test");
}

}  // namespace
}  // namespace corvanta_core::assist
