/*
 * Runs both habit miners against a real database that the fixture supplies fresh. The helpers
 * write triage events through the repository, so the grouping and filtering of the read are tested
 * together with the arithmetic of the miners. Each habit test first writes the events of many
 * senders, mines once, and then looks the results up by sender, so it does not depend on the order
 * of the list. A last test removes the table to check the error path.
 */
#include "ai/habit_suggestions.hpp"

#include "base/uuid.hpp"
#include "schema/storage_testutil.hpp"
#include "store/mail/triage_event.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace corvanta_core::ai {
namespace {

constexpr double kNow = 1'700'000'000;
constexpr double kHabitHour = 3600;
constexpr double kDay = 86400;

// The helpers write through repo and the tests mine through db, both inherited from the base
// fixture. Each event gets its own id, message and conversation, so no two gestures fall on the
// same message.
class HabitSuggestionsTest : public testutil::FreshDatabaseTest<store::TriageEventRepository> {
  protected:
    // One triage gesture on `sender`'s mail.
    void gesture(const std::string& sender, double at, bool unread,
                 const std::string& origin = "user_single") {
        TriageEvent e;
        e.id = "e" + std::to_string(next_++);
        e.verb = "archive";
        e.message_id = "m-" + e.id;
        e.conversation_key = "conv-" + e.id;
        e.channel_id = "c1";
        e.sender_email = sender;
        e.sender_domain = "example.com";
        e.was_unread = unread;
        e.origin = origin;
        e.occurred_at = at;
        // A failed ASSERT here leaves only this helper, not the test that called it; the test is
        // still marked as failed.
        ASSERT_TRUE(repo->insert_many({e}).has_value());
    }

    void snooze(const std::string& sender, double length,
                const std::string& origin = "user_single") {
        TriageEvent e;
        e.id = "s" + std::to_string(next_++);
        e.verb = "snooze";
        e.message_id = "m-" + e.id;
        e.conversation_key = "conv-" + e.id;
        e.channel_id = "c1";
        e.sender_email = sender;
        e.sender_domain = "example.com";
        e.origin = origin;
        // The start is fixed ten days before kNow, so only the length differs between snoozes. A
        // zero or negative length puts snooze_until at or before the start, which the miner must
        // ignore.
        e.occurred_at = kNow - 10 * kDay;
        e.snooze_until = e.occurred_at + length;
        ASSERT_TRUE(repo->insert_many({e}).has_value());
    }

    // The suggestions by sender (the text after the source key's colon).
    static std::map<std::string, AssistSuggestion> by_sender(
        const std::vector<AssistSuggestion>& suggestions) {
        std::map<std::string, AssistSuggestion> out;
        for (const AssistSuggestion& s : suggestions) {
            out.emplace(s.source_key.substr(s.source_key.find(':') + 1), s);
        }
        return out;
    }

  private:
    // Shared by both helpers, so ids stay unique within a test even when gestures and snoozes are
    // mixed.
    int next_ = 0;
};

// Each sender stands for one rule and differs from a valid habit in one respect, so a wrong name
// in the final list points to the rule that broke.
TEST_F(HabitSuggestionsTest, ArchiveHabitNeedsThreeUnreadGesturesOverADayAndNoReadOnes) {
    // Three unread gestures two days apart.
    for (double at : {kNow - 2 * kDay, kNow - kDay, kNow}) {
        gesture("always@x.org", at, true);
    }
    // Exactly one day from first to last still counts.
    for (double at : {kNow - kDay, kNow - 10, kNow}) {
        // The span is exactly 86400 s. The miner skips only spans below that, so this sender pins
        // the inclusive bound.
        gesture("oneday@x.org", at, true);
    }
    // Within one hour: no habit yet.
    for (double at : {kNow - kHabitHour, kNow - 10, kNow}) {
        gesture("burst@x.org", at, true);
    }
    // One of its messages was handled after it had been read.
    for (double at : {kNow - 2 * kDay, kNow - kDay, kNow}) {
        gesture("mixed@x.org", at, true);
    }
    // Makes four gestures in total against three unread ones; 3 < 4 drops the sender although its
    // unread span alone would qualify.
    gesture("mixed@x.org", kNow - 3 * kDay, false);
    // Two gestures only; and bulk gestures are not single-message ones.
    gesture("twice@x.org", kNow - 2 * kDay, true);
    // Two days apart and both unread, so only the minimum count can reject this sender.
    gesture("twice@x.org", kNow, true);
    for (double at : {kNow - 2 * kDay, kNow - kDay, kNow}) {
        gesture("bulk@x.org", at, true, "user_bulk");
    }
    // Read mail handled in bulk does not count against a single-message habit.
    for (double at : {kNow - 2 * kDay, kNow - kDay, kNow}) {
        gesture("withbulk@x.org", at, true);
    }
    // If bulk gestures entered the totals, this one would raise them to four against three unread
    // and the habit would be lost.
    gesture("withbulk@x.org", kNow, false, "user_bulk");

    // The time passed in differs from that of the newest event, so the created_at check below
    // proves that the argument is used and not an event time.
    auto mined = mine_archive_habits(db, kNow + 5);
    ASSERT_TRUE(mined.has_value()) << mined.error().display();
    const auto found = by_sender(*mined);
    std::vector<std::string> senders;
    for (const auto& [sender, _] : found) {
        senders.push_back(sender);
    }
    // The map iterates in key order, so the expected names are listed alphabetically, not in the
    // order of the read.
    EXPECT_THAT(senders, ::testing::ElementsAre("always@x.org", "oneday@x.org", "withbulk@x.org"));

    const AssistSuggestion& s = found.at("always@x.org");
    EXPECT_EQ(s.kind, "behavior_rule");
    EXPECT_EQ(s.source_key, "behavior_rule:always@x.org");
    EXPECT_EQ(s.title, "You always archive always@x.org without reading. Auto-archive?");
    EXPECT_EQ(s.detail, "archive");
    EXPECT_EQ(s.created_at, kNow + 5);
    EXPECT_EQ(s.status, "open");
    auto parsed = corvanta_base::uuid::parse(s.id);
    ASSERT_TRUE(parsed.has_value()) << s.id;
    EXPECT_EQ(parsed->to_string(), s.id);  // canonical lower-case text

    // Nothing is stored: every call makes fresh ids.
    auto again = mine_archive_habits(db, kNow + 5);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(by_sender(*again).at("always@x.org").id, s.id);
}

TEST_F(HabitSuggestionsTest, SnoozeHabitTakesTheMedianWhenTheLengthsBarelySpread) {
    // origin comes last and has a default, so that only the bulk case needs to name it.
    struct Case {
        const char* sender;
        std::vector<double> lengths;
        const char* hours;  // nullptr: no suggestion
        const char* origin = "user_single";
    };
    const std::vector<Case> cases = {
        {"steady@x.org", {2 * kHabitHour, 2 * kHabitHour, 2 * kHabitHour + 300}, "2"},
        {"half@x.org",
         {1.5 * kHabitHour, 1.5 * kHabitHour, 1.5 * kHabitHour},
         "2"},  // halves away from zero
        {"even@x.org", {3 * kHabitHour, 3 * kHabitHour, 3.2 * kHabitHour, 3.2 * kHabitHour}, "3"},
        {"spread@x.org", {1 * kHabitHour, 5 * kHabitHour, 9 * kHabitHour}, nullptr},
        {"two@x.org", {2 * kHabitHour, 2 * kHabitHour}, nullptr},
        // Lengths that are not positive are left out, leaving two.
        {"backwards@x.org", {2 * kHabitHour, 2 * kHabitHour, -2 * kHabitHour, 0}, nullptr},
        {"short@x.org", {600, 600, 600}, nullptr},  // rounds to 0 hours
        {"week@x.org", {168 * kHabitHour, 168 * kHabitHour, 170 * kHabitHour}, "168"},
        {"threeish@x.org", {3 * kHabitHour, 3 * kHabitHour + 600, 3 * kHabitHour - 600}, "3"},
        // σ about 1.9 h against 0.2 · 1 h.
        {"skewed@x.org", {1 * kHabitHour, 1 * kHabitHour, 5 * kHabitHour}, nullptr},
        {"twenty@x.org", {1200, 1200, 1200}, nullptr},
        // Bulk snoozes count, unlike for the archive rule.
        {"bulk@x.org", {4 * kHabitHour, 4 * kHabitHour, 4 * kHabitHour}, "4", "user_bulk"},
    };
    // The events of all cases are stored before the single mining call, so the table also checks
    // that lengths of different senders are kept apart.
    for (const Case& c : cases) {
        for (double length : c.lengths) {
            snooze(c.sender, length, c.origin);
        }
    }
    auto mined = mine_snooze_habits(db, kNow);
    ASSERT_TRUE(mined.has_value()) << mined.error().display();
    const auto found = by_sender(*mined);
    for (const Case& c : cases) {
        auto it = found.find(c.sender);
        // The sender must be missing altogether; a suggestion with 0 hours would fail here too.
        if (c.hours == nullptr) {
            EXPECT_EQ(it, found.end()) << c.sender;
            continue;
        }
        ASSERT_NE(it, found.end()) << c.sender;
        const AssistSuggestion& s = it->second;
        EXPECT_EQ(s.kind, "behavior_snooze");
        EXPECT_EQ(s.source_key, std::string("behavior_snooze:") + c.sender);
        EXPECT_EQ(s.title, std::string("You always snooze ") + c.sender + " for ~" + c.hours +
                               " hours. Add a 1-click button?");
        EXPECT_EQ(s.detail, std::string("{\"snooze_hours\": ") + c.hours + "}");
        EXPECT_EQ(s.created_at, kNow);
        EXPECT_EQ(s.status, "open");
    }
    // Six cases name an hour count: steady, half, even, week, threeish and bulk. The size check
    // catches a suggestion for a sender outside the table.
    EXPECT_EQ(found.size(), 6U);
}

TEST_F(HabitSuggestionsTest, AFailingReadGivesTheErrorAndNoList) {
    gesture("a@x.org", kNow, true);
    // Without the table both reads fail. The miners must then return the error, since an empty
    // list would look like a user without habits.
    exec("DROP TABLE triage_event");
    EXPECT_FALSE(mine_archive_habits(db, kNow).has_value());
    EXPECT_FALSE(mine_snooze_habits(db, kNow).has_value());
}

}  // namespace
}  // namespace corvanta_core::ai
