/*
 * Checks the four activity card rules against a fixed `kNow`, so ages and windows are exact.
 * Table-driven tests vary one condition per row and expect a card or none, while the other tests
 * pin down the full texts, keys and sort order. Overdue and lingering rules are run together over
 * the same input, which also shows that a task lands in one band and not in both.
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
using ::testing::IsEmpty;

// Holds the output of both task rules for one input, so a test can check presence in one and
// absence in the other.
struct TaskCards {
    std::vector<AssistCard> overdue;
    std::vector<AssistCard> lingering;
};

// Both rules get the same activities, clock and config; their windows meet at
// overdue_max_age_days, so differing configs would open a gap or an overlap.
TaskCards run(const std::vector<Activity>& activities,
              const AssistConfig& config = default_assist_config()) {
    return {overdue_cards(activities, kNow, config), lingering_cards(activities, kNow, config)};
}

// Walks a task's age across both windows and their edges. Rows at exactly 14 and exactly 90 days
// fix the inclusive lower bound of each rule, and the 15- and 91-day rows show what lies just
// beyond it.
TEST(OverdueAndLingeringCardsTest, AgeBands) {
    struct Case {
        const char* name;
        // Seconds before `kNow`; a negative age puts the due date in the future.
        double due_age;
        std::int64_t overdue_max_age_days;
        const char* overdue_detail;    // empty: no overdue card
        const char* lingering_detail;  // empty: no lingering card
    };
    // The lingering texts show weeks rounded down: 15 days reads "2 weeks", 10 days is 1.43 and
    // reads "over a week", 90 days is 12.86 and reads "12 weeks". The 10-day row narrows the
    // overdue window to 3 days, since under 14 days the same task would be overdue instead.
    const Case cases[] = {
        {"2 hours", 2 * kHour, 14, "Was due earlier today — mark it done, or open it to replan.",
         ""},
        {"30 hours", 30 * kHour, 14, "Was due yesterday — mark it done, or open it to replan.", ""},
        {"exactly 14 days", 14 * kDay, 14,
         "Was due 14 days ago — mark it done, or open it to replan.", ""},
        {"15 days", 15 * kDay, 14, "",
         "Due 2 weeks ago and untouched. Recommit to it — or let it go and stop paying attention "
         "tax on it."},
        {"10 days, overdue window 3", 10 * kDay, 3, "",
         "Due over a week ago and untouched. Recommit to it — or let it go and stop paying "
         "attention tax on it."},
        {"exactly 90 days", 90 * kDay, 14, "",
         "Due 12 weeks ago and untouched. Recommit to it — or let it go and stop paying "
         "attention tax on it."},
        {"91 days", 91 * kDay, 14, "", ""},
        {"due in the future", -kHour, 14, "", ""},
    };
    for (const auto& c : cases) {
        AssistConfig config = default_assist_config();
        config.overdue_max_age_days = c.overdue_max_age_days;
        const auto cards = run({task("t", "File taxes", kNow - c.due_age)}, config);
        if (std::string(c.overdue_detail).empty()) {
            EXPECT_THAT(cards.overdue, IsEmpty()) << c.name;
        } else {
            // ASSERT rather than EXPECT, because the next line indexes the first card. A failure
            // here leaves the whole test, so later rows don't run.
            ASSERT_EQ(cards.overdue.size(), 1u) << c.name;
            EXPECT_EQ(cards.overdue[0].detail, c.overdue_detail) << c.name;
        }
        if (std::string(c.lingering_detail).empty()) {
            EXPECT_THAT(cards.lingering, IsEmpty()) << c.name;
        } else {
            ASSERT_EQ(cards.lingering.size(), 1u) << c.name;
            EXPECT_EQ(cards.lingering[0].detail, c.lingering_detail) << c.name;
        }
    }
}

// Each band receives its tasks in the opposite of the expected order, so the checks fail if a sort
// is dropped: overdue gets 3 days then 1 day, lingering gets 40 days then 60.
TEST(OverdueAndLingeringCardsTest, TextsKeysAndOrder) {
    Activity described = task("t-1", "Send invoice", std::nullopt);
    // The double space and line break check that the preview collapses whitespace and leaves out
    // the due-date metadata.
    described.description = with_due(kNow - 3 * kDay, "Invoice  for\nMarch");
    std::vector<Activity> activities = {
        described,
        task("t-2", "Call bank", kNow - kDay),
        task("t-3", "Old report", kNow - 40 * kDay),
        task("t-4", "Older report", kNow - 60 * kDay),
    };
    const auto cards = run(activities);
    ASSERT_EQ(cards.overdue.size(), 2u);
    // The most recently missed first.
    EXPECT_EQ(cards.overdue[0].activity_id, "t-2");
    const AssistCard& o = cards.overdue[1];
    EXPECT_EQ(o.kind, "overdue_checkin");
    // The key carries the due instant, not the time the card was made, so it stays the same from
    // one run to the next.
    EXPECT_EQ(o.key, "overdue:t-1:" + key_seconds(kNow - 3 * kDay));
    EXPECT_EQ(o.title, "Did you finish “Send invoice”?");
    EXPECT_EQ(o.detail, "Was due 3 days ago — mark it done, or open it to replan.");
    EXPECT_EQ(o.why, "Its due date passed and the task hasn't been completed.");
    EXPECT_EQ(o.preview, "Invoice for March");
    EXPECT_EQ(o.occurred_at, kNow - 3 * kDay);

    ASSERT_EQ(cards.lingering.size(), 2u);
    // The oldest first.
    const AssistCard& l = cards.lingering[0];
    EXPECT_EQ(l.kind, "lingering_task");
    EXPECT_EQ(l.key, "lingering:t-4:" + key_seconds(kNow - 60 * kDay));
    EXPECT_EQ(l.title, "Still worth doing: “Older report”?");
    EXPECT_EQ(l.why,
              "Its due date is weeks past and the task hasn't moved. Old open tasks cost "
              "attention every time you scan your list — deciding is cheaper than carrying it.");
    // This task was given no description text of its own, so there is nothing to preview.
    EXPECT_EQ(l.preview, std::nullopt);
    EXPECT_EQ(cards.lingering[1].activity_id, "t-3");
}

// One activity per reason to qualify or be left out, all run in a single call. Those rejected by
// type, status or snooze have a due date one day back, which would otherwise be inside the overdue
// window.
TEST(OverdueAndLingeringCardsTest, WhichTasksQualify) {
    Activity working = task("working", "Draft", std::nullopt, "working");
    // With no due date, the end of the working block an hour ago serves as the reference instant.
    working.end_time = kNow - kHour;
    Activity working_old = task("working-old", "Draft", std::nullopt, "working");
    // Twenty days is outside the overdue window, and lingering_cards doesn't look at end_time, so
    // this one appears in neither list.
    working_old.end_time = kNow - 20 * kDay;
    Activity snoozed = task("snoozed", "Later", kNow - kDay);
    snoozed.snoozed_until = kNow + kDay;
    Activity woke = task("woke", "Woke", kNow - kDay);
    // The snooze ran out an hour ago, so the task is open again.
    woke.snoozed_until = kNow - kHour;
    Activity reminder = task("reminder", "Reminder", kNow - kDay);
    reminder.type = "reminder";
    Activity event_due = task("event", "Event", kNow - kDay);
    event_due.type = "event";
    Activity unreadable = task("unreadable", "Broken", std::nullopt);
    // Metadata is present but its date can't be read, which must count as having no due date.
    unreadable.description = "<!--corvanta-metadata:{\"dueDate\":\"yesterday\"}-->";
    std::vector<Activity> activities = {
        working,
        working_old,
        snoozed,
        woke,
        reminder,
        event_due,
        unreadable,
        task("done", "Done", kNow - kDay, "completed"),
        task("cancelled", "Cancelled", kNow - kDay, "cancelled"),
        task("deleted", "Deleted", kNow - kDay, "deleted"),
    };
    const auto cards = run(activities);
    std::vector<std::string> ids;
    for (const auto& card : cards.overdue) {
        ids.push_back(*card.activity_id);
    }
    // "working" was missed an hour ago and comes first. "woke" and "reminder" share the same due
    // instant, so their order here is their input order, kept by the stable sort.
    EXPECT_THAT(ids, ::testing::ElementsAre("working", "woke", "reminder"));
    EXPECT_EQ(cards.overdue[0].why,
              "You started this task and its scheduled block has ended without it being "
              "completed.");
    EXPECT_EQ(cards.overdue[0].key, "overdue:working:" + key_seconds(kNow - kHour));
    EXPECT_EQ(cards.overdue[0].detail,
              "Was due earlier today — mark it done, or open it to replan.");
    // The end of a working block never makes a task lingering.
    EXPECT_THAT(cards.lingering, IsEmpty());
}

// Reduces conflict cards to their id pairs. Both optionals are dereferenced unchecked, so it suits
// only cards that carry a secondary activity.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<AssistCard>& cards) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& card : cards) {
        out.emplace_back(*card.activity_id, *card.secondary_activity_id);
    }
    return out;
}

// The events run 10:00–11:00, 10:30–11:30 and 10:45–12:00, so each pair overlaps. Input order
// differs from start order too, which makes the expected sequence depend on the sort.
TEST(ConflictCardsTest, PairwiseOverlapsInTheLookahead) {
    const double ten = kNow + 22 * kHour;  // 10:00 tomorrow
    // Ids chosen so that byte order differs from start order.
    std::vector<Activity> events = {
        event("b-second", "Review", ten + 1800, ten + 5400),
        event("c-third", "Sync", ten + 2700, ten + 7200),
        event("z-first", "Standup", ten, ten + 3600),
    };
    const auto cards = conflict_cards(events, kNow, default_assist_config());
    EXPECT_THAT(pairs(cards), ::testing::ElementsAre(std::pair{"z-first", "b-second"},
                                                     std::pair{"z-first", "c-third"},
                                                     std::pair{"b-second", "c-third"}));
    const AssistCard& c = cards[0];
    EXPECT_EQ(c.kind, "conflict");
    // "z-first" starts earlier, yet "b-second" leads the key because the key follows id order;
    // each start sits in the position of its own id.
    EXPECT_EQ(c.key,
              "conflict:b-second:z-first:" + key_seconds(ten + 1800) + ":" + key_seconds(ten));
    EXPECT_EQ(c.title, "Schedule conflict");
    EXPECT_EQ(c.detail, "“Standup” overlaps “Review”");
    EXPECT_EQ(c.why, "Both events occupy the same time on your calendar.");
    // The overlap begins when the second event starts, at 10:30.
    EXPECT_EQ(c.occurred_at, ten + 1800);
    EXPECT_EQ(cards[2].key, "conflict:b-second:c-third:" + key_seconds(ten + 1800) + ":" +
                                key_seconds(ten + 2700));
}

// Every row is compared with the same base event. The helper produces an exact overlap and the row
// then changes one aspect of it, so a missing conflict can be put down to that change.
TEST(ConflictCardsTest, WhichEventsAreCandidates) {
    const double start = kNow + 2 * kHour;
    const auto with = [&](std::string id, auto change) {
        Activity a = event(std::move(id), "X", start, start + kHour);
        change(a);
        return a;
    };
    const Activity base = event("base", "Base", start, start + kHour);
    struct Case {
        const char* name;
        Activity other;
        bool conflict;
    };
    const Case cases[] = {
        {"overlapping", with("o", [](Activity&) {}), true},
        {"touching",
         with("o",
              [&](Activity& a) {
                  // Starts at the very second the base event ends; the end is moved as well, to
                  // keep the span from being empty.
                  a.start_time = start + kHour;
                  a.end_time = start + 2 * kHour;
              }),
         false},
        {"all day", with("o", [](Activity& a) { a.is_all_day = true; }), false},
        {"series", with("o", [](Activity& a) { a.recurrence_rule = "FREQ=DAILY"; }), false},
        {"cancelled", with("o", [](Activity& a) { a.status = "cancelled"; }), false},
        {"cancelled occurrence", with("o", [](Activity& a) { a.recurrence_status = "cancelled"; }),
         false},
        {"a task", with("o", [](Activity& a) { a.type = "task"; }), false},
        {"empty span", with("o", [&](Activity& a) { a.end_time = a.start_time; }), false},
    };
    for (const auto& c : cases) {
        // Two events can give at most one pair, so the expected count is 1 or 0.
        const std::vector<Activity> events = {base, c.other};
        EXPECT_EQ(conflict_cards(events, kNow, default_assist_config()).size(),
                  c.conflict ? 1u : 0u)
            << c.name;
    }
    // Beyond the 48-hour lookahead, or already over.
    const std::vector<Activity> far = {event("a", "A", kNow + 49 * kHour, kNow + 51 * kHour),
                                       event("b", "B", kNow + 49 * kHour, kNow + 50 * kHour)};
    // These two overlap each other, so only their start, 49 hours ahead, can explain the empty
    // result.
    EXPECT_THAT(conflict_cards(far, kNow, default_assist_config()), IsEmpty());
    // These overlap as well, but both ended an hour before `kNow`.
    const std::vector<Activity> past = {event("a", "A", kNow - 3 * kHour, kNow - kHour),
                                        event("b", "B", kNow - 2 * kHour, kNow - kHour)};
    EXPECT_THAT(conflict_cards(past, kNow, default_assist_config()), IsEmpty());
}

// Builds a one-hour event with a chosen update time and attendee list. The spaces around the
// location are deliberate input for the preview check in TextsAndOrder.
Activity invitation(std::string id, double start, double updated_at, std::string attendees) {
    Activity a = event(std::move(id), "Offsite", start, start + kHour);
    a.updated_at = updated_at;
    a.attendees_json = std::move(attendees);
    a.location = "  Room 4 ";
    return a;
}

// Rows cover the update buffer, both status spellings, unreadable attendees and the time bounds.
TEST(RsvpCardsTest, WhichInvitationsQualify) {
    const std::vector<std::string> self = {"me@corvanta.test"};
    // The user's entry comes second and in mixed case, so a match needs both the scan past another
    // attendee and the lowering of the address.
    const std::string pending =
        R"([{"email":"other@x.test","status":"accepted"},{"email":"ME@Corvanta.test","status":"needsAction"}])";
    struct Case {
        const char* name;
        Activity event;
        bool card;
    };
    // The first three rows belong together: a recent update holds back an event 3 days away but
    // not one 20 hours away, and 3 hours after the update the distant one passes. The last row
    // starts exactly at the 14-day mark, which the strict upper bound leaves out.
    const Case cases[] = {
        {"in 20 hours, updated 10 minutes ago",
         invitation("e", kNow + 20 * kHour, kNow - 600, pending), true},
        {"in 3 days, updated 10 minutes ago", invitation("e", kNow + 3 * kDay, kNow - 600, pending),
         false},
        {"in 3 days, updated 3 hours ago",
         invitation("e", kNow + 3 * kDay, kNow - 3 * kHour, pending), true},
        {"snake-case status",
         invitation("e", kNow + kDay, kNow - kDay,
                    R"([{"email":"me@corvanta.test","status":"needs_action"}])"),
         true},
        {"accepted",
         invitation("e", kNow + kDay, kNow - kDay,
                    R"([{"email":"me@corvanta.test","status":"accepted"}])"),
         false},
        {"not invited",
         invitation("e", kNow + kDay, kNow - kDay,
                    R"([{"email":"other@x.test","status":"needsAction"}])"),
         false},
        {"not JSON", invitation("e", kNow + kDay, kNow - kDay, "[{"), false},
        {"started", invitation("e", kNow - 1, kNow - kDay, pending), false},
        {"beyond 14 days", invitation("e", kNow + 14 * kDay, kNow - kDay, pending), false},
    };
    for (const auto& c : cases) {
        const std::vector<Activity> events = {c.event};
        EXPECT_EQ(rsvp_cards(events, self, kNow, default_assist_config()).size(), c.card ? 1u : 0u)
            << c.name;
    }
    // The same invitation as in the first row, which does give a card; only the empty address list
    // differs.
    const std::vector<Activity> events = {invitation("e", kNow + 20 * kHour, kNow, pending)};
    EXPECT_THAT(rsvp_cards(events, {}, kNow, default_assist_config()), IsEmpty());
}

// The later event is listed first, so the order of the cards has to come from sorting by start.
TEST(RsvpCardsTest, TextsAndOrder) {
    const std::vector<std::string> self = {"me@corvanta.test"};
    const std::string pending = R"([{"email":"me@corvanta.test","status":"needsAction"}])";
    const std::vector<Activity> events = {
        invitation("later", kNow + 4 * kDay + kHour, kNow - kDay, pending),
        invitation("soon", kNow + 20 * kHour, kNow - 600, pending),
    };
    const auto cards = rsvp_cards(events, self, kNow, default_assist_config());
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].activity_id, "soon");
    EXPECT_EQ(cards[0].detail, "It starts tomorrow and you haven't responded.");
    const AssistCard& c = cards[1];
    EXPECT_EQ(c.kind, "rsvp");
    EXPECT_EQ(c.key, "rsvp:later:" + key_seconds(kNow + 4 * kDay + kHour));
    EXPECT_EQ(c.title, "RSVP to “Offsite”?");
    // 4 days and 1 hour is rounded up to 5 days.
    EXPECT_EQ(c.detail, "It starts in 5 days and you haven't responded.");
    EXPECT_EQ(c.why, "You're on the invite list and your response is still “needs action”.");
    // The location arrives untrimmed, with its surrounding spaces.
    EXPECT_EQ(c.preview, "  Room 4 ");
    EXPECT_EQ(c.occurred_at, kNow + 4 * kDay + kHour);
}

}  // namespace
}  // namespace corvanta_core::assist
