// The weekly review over a real account database: a fixture week's facts become the rows, the
// learned suggestion comes from the habit miner, the reply-debt snapshot is taken once the
// review is due, and the lede is claimed once and saved.

#include "corvanta/weekly_review.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/handle_fixture_testutil.hpp"
#include "assist/deck_testutil.hpp"
#include "base/matchers_testutil.hpp"

namespace corvanta_core::api {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::Field;

// Times in these tests are seconds since the Unix epoch, held in doubles, so hours and days are
// added to a start by plain multiplication.
constexpr double kHour = 3600;
constexpr double kDay = 86'400;
// Monday 2023-11-13 00:00 UTC: the start of 2023-W46.
constexpr double kWeekStart = 1'699'833'600;
// Monday 12:00: the review (due Monday 08:00 by default) is open.
constexpr double kNow = kWeekStart + 12 * kHour;

// Prints a time as a whole number for an SQL literal. The cast drops the fraction, which costs
// nothing here because the seeded times are whole seconds, and without it std::to_string would add
// six decimals.
std::string num(double v) {
    return std::to_string(static_cast<long long>(v));
}

// The helpers write rows straight into the tables, so a test picks ids, states and times itself
// instead of taking what the handle would store. Arguments are pasted between single quotes
// without escaping, so an id, status or address passed here must not contain one.
class WeeklyReviewTest : public testutil::HandleFixture {
  protected:
    void activity(const std::string& id, const std::string& type, const std::string& status,
                  double created, double updated) {
        side_exec(
            "INSERT INTO activity (id, type, title, status, created_at, updated_at) VALUES ('" +
            id + "', '" + type + "', 'T', '" + status + "', " + num(created) + ", " + num(updated) +
            ")");
    }
    // Records the moment an activity's status became "completed". It is separate from the activity
    // row, whose updated_at can be later: in seed_week t1 is completed at 02:00 but last updated
    // at 05:00.
    void completed_history(const std::string& id, const std::string& activity_id, double at) {
        side_exec(
            "INSERT INTO activity_history (id, activity_id, field_name, new_value, created_at) "
            "VALUES ('" +
            id + "', '" + activity_id + "', 'status', 'completed', " + num(at) + ")");
    }
    // The source key is built from the id, so rows with different ids also have different keys.
    // The kind is fixed to "commitment", which is what the keep-rate row talks about.
    void resolved(const std::string& id, const std::string& status, double at) {
        side_exec(
            "INSERT INTO assist_suggestion (id, kind, source_key, status, resolved_at) VALUES ('" +
            id + "', 'commitment', '" + id + ":1', '" + status + "', " + num(at) + ")");
    }
    // Each event gets its own message id, "m-" plus the event id, and counts as unread. The
    // channel is fixed to ch-mail, which is why the snooze row later expects the key
    // "ch-mail:conv-a".
    void triage(const std::string& id, const std::string& verb, const std::string& conversation,
                const std::string& sender, const std::string& origin, double at) {
        side_exec(
            "INSERT INTO triage_event (id, verb, message_id, conversation_key, channel_id, "
            "sender_email, sender_domain, was_unread, origin, occurred_at) VALUES ('" +
            id + "', '" + verb + "', 'm-" + id + "', '" + conversation + "', 'ch-mail', '" +
            sender + "', 'x.test', 1, '" + origin + "', " + num(at) + ")");
    }
    // The run time is fixed at Tuesday 00:00 of the fixture week. Without a reversal time the
    // column is written as NULL, which marks a run that still stands.
    void rule_run(const std::string& id, std::int64_t affected, std::optional<double> reversed) {
        side_exec(
            "INSERT INTO automation_run (id, kind, affected_count, ran_at, reversed_at) "
            "VALUES ('" +
            id + "', 'rule', " + std::to_string(affected) + ", " + num(kWeekStart + kDay) + ", " +
            (reversed ? num(*reversed) : std::string("NULL")) + ")");
    }
    void awaiting_reply(const std::string& id) {
        side_exec(
            "INSERT INTO thread (id, channel_id, external_id, subject, obligation_status) "
            "VALUES ('" +
            id + "', 'ch-mail', '" + id + "', 'S', 'awaiting_reply')");
    }

    // The fixture week: three items created and one finished, three conversations awaiting a
    // reply (one last week), two of three suggestions kept, one conversation snoozed three
    // times by the user and one three times by a rule, two rule runs (one reversed), a task
    // lingering, and twelve unread archives of one sender in the week before.
    void seed_week() {
        // Two tasks and a reminder already make up the 3 created items that the balance row
        // expects, so the event e1, created in the same week, adds nothing to it.
        activity("t1", "task", "completed", kWeekStart + kHour, kWeekStart + 5 * kHour);
        completed_history("h1", "t1", kWeekStart + 2 * kHour);
        activity("t2", "task", "ready", kWeekStart + kHour, kWeekStart + kHour);
        activity("r1", "reminder", "ready", kWeekStart + 3 * kHour, kWeekStart + 3 * kHour);
        activity("e1", "event", "confirmed", kWeekStart + kHour, kWeekStart + kHour);
        for (const char* id : {"c1", "c2", "c3"}) {
            awaiting_reply(id);
        }
        // Last week's stored debt is 1. With the three threads above, the debt row must read 3 - 1
        // = up 2.
        side_exec(
            "INSERT INTO review_snapshot (week_key, reply_debt, created_at, updated_at) "
            "VALUES ('2023-W45', 1, 0, 0)");
        // Two done out of three resolved is 66.7 percent, shown as 67. The dismissed one counts in
        // the total but not as kept.
        resolved("s1", "done", kWeekStart + kHour);
        resolved("s2", "done", kWeekStart + 2 * kHour);
        resolved("s3", "dismissed", kWeekStart + 3 * kHour);
        // Both conversations are snoozed at 01:00, 02:00 and 03:00 and differ in sender and
        // origin. Only conv-a is expected in the row, so snoozes made by a rule must not count as
        // churn.
        for (int i = 0; i < 3; ++i) {
            triage("su" + std::to_string(i), "snooze", "conv-a", "a@x.test", "user_single",
                   kWeekStart + (i + 1) * kHour);
            triage("sr" + std::to_string(i), "snooze", "conv-b", "b@x.test", "rule",
                   kWeekStart + (i + 1) * kHour);
        }
        // The reversed run of 5 must drop out, which leaves 7 handled items and not 12.
        rule_run("run1", 5, kWeekStart + 2 * kDay);
        rule_run("run2", 7, std::nullopt);
        // The time passed is Monday 01:00 of 2023-W44, two ISO weeks before the fixture week.
        ASSERT_THAT(handle->upsert_activity(assist::testutil::task("late", "Lingering",
                                                                   kWeekStart - 14 * kDay + kHour)),
                    IsOk());
        // The archives run hourly from Saturday 00:00 to 11:00, before the week starts, and each
        // is in its own conversation. What joins them is the sender, which is the scope the
        // suggestion must name.
        for (int i = 0; i < 12; ++i) {
            triage("ar" + std::to_string(i), "archive", "news-" + std::to_string(i),
                   "news@promo.test", "user_single", kWeekStart - 2 * kDay + i * kHour);
        }
    }
};

// Compares the rows as a whole vector, so their order, exact wording, action names and keys are
// all fixed here. A changed sentence or a reordered row fails the test even when the figures are
// right.
TEST_F(WeeklyReviewTest, AFixtureWeekGivesItsRowsAndTheLearnedSuggestion) {
    seed_week();
    // The review is read at Monday 12:00, yet the rule runs are dated Tuesday 00:00 and run2 is
    // expected in the rows. Facts are therefore taken over the whole week and not cut off at the
    // time of reading.
    auto review = weekly_review(*handle, kNow, 0);
    ASSERT_THAT(review, IsOk());
    EXPECT_EQ(review->week_key, "2023-W46");
    EXPECT_EQ(review->week_started_at, kWeekStart);
    EXPECT_EQ(review->week_ends_at, kWeekStart + 7 * kDay);
    EXPECT_EQ(review->lede, std::nullopt);
    const std::vector<WeeklyReviewRow> expected = {
        {"completion_balance",
         "Finished 1 \u00b7 created 3",
         "2 more items entered than finished.",
         "open_overdue",
         {}},
        {"reply_debt",
         "3 conversations await your reply",
         "Reply debt is up 2 from last week.",
         "open_awaiting_reply",
         {}},
        {"commitment_rate",
         "Kept 2 of 3 captured commitments",
         "A 67% keep rate across resolved suggestions.",
         "open_commitments",
         {}},
        {"snooze_churn",
         "1 conversations were snoozed repeatedly",
         "Each came back at least three times this week.",
         "open_snooze_churn",
         {"ch-mail:conv-a"}},
        {"lingering_tasks",
         "1 tasks are lingering",
         "These unfinished tasks are between two weeks and three months old.",
         "open_lingering",
         {}},
        {"rules_handled",
         "Rules handled 7 items",
         "Work Corvanta completed from rules you approved.",
         "open_automation_ledger",
         {}},
    };
    EXPECT_EQ(review->rows, expected);
    ASSERT_TRUE(review->suggestion.has_value());
    EXPECT_EQ(review->suggestion->miner, "archive_unread");
    EXPECT_EQ(review->suggestion->scope, "sender");
    EXPECT_EQ(review->suggestion->pattern, "news@promo.test");
    EXPECT_EQ(review->suggestion->action, "archive");
    // The count equals the twelve seeded archives. The snoozes of the same fixture add nothing to
    // it.
    EXPECT_EQ(review->suggestion->evidence_count, 12u);
}

// Runs the same fixture as the test above, where the sender is suggested, so the added rule is the
// only reason for the suggestion to vanish. The rule spells the address with capitals while the
// events hold it in lower case, so the match has to ignore case.
TEST_F(WeeklyReviewTest, ASenderAnEnabledRuleCoversIsNotSuggested) {
    seed_week();
    AutomationRule rule;
    rule.id = "rule-1";
    rule.entity_type = "message";
    rule.conditions =
        R"({"v":1,"all":[{"field":"sender_email","op":"equals","value":"News@Promo.test"}]})";
    rule.action = "archive";
    rule.action_params = "{}";
    rule.source = "manual";
    rule.fingerprint = std::string(64, 'a');
    ASSERT_THAT(handle->insert_automation_rule(rule), IsOk());
    auto review = weekly_review(*handle, kNow, 0);
    ASSERT_THAT(review, IsOk());
    EXPECT_EQ(review->suggestion, std::nullopt);
}

// With no facts at all the review succeeds and leaves the rows out, where it could have shown them
// with zeros.
TEST_F(WeeklyReviewTest, AnEmptyFirstWeekHasNoRows) {
    auto review = weekly_review(*handle, kNow, 0);
    ASSERT_THAT(review, IsOk());
    EXPECT_TRUE(review->rows.empty());
    EXPECT_EQ(review->suggestion, std::nullopt);
}

TEST_F(WeeklyReviewTest, TheSnapshotIsTakenOnceTheReviewIsDueAndKeepsItsFirstDebt) {
    awaiting_reply("c1");
    // Monday 07:00: not yet due, nothing stored and nothing to claim.
    ASSERT_THAT(weekly_review(*handle, kWeekStart + 7 * kHour, 0), IsOk());
    // The claim is made with a time after 08:00, so it is refused because no snapshot row exists
    // for the week and not because of the clock.
    EXPECT_EQ(claim_weekly_review_lede(*handle, "2023-W46", kNow), false);
    // The first read after 08:00 stores the debt of that moment ...
    ASSERT_THAT(weekly_review(*handle, kNow, 0), IsOk());
    // The debt is now 2, but the second read must leave the stored 1 alone. Next week then
    // compares 2 with 1 and reports "up 1"; an overwritten snapshot would leave no difference to
    // report.
    awaiting_reply("c2");
    ASSERT_THAT(weekly_review(*handle, kNow + kHour, 0), IsOk());
    // ... which the next week compares with.
    auto next_week = weekly_review(*handle, kNow + 7 * kDay, 0);
    // No items were created or finished, so there is no balance row and the debt row comes first.
    ASSERT_THAT(next_week, IsOk());
    ASSERT_FALSE(next_week->rows.empty());
    EXPECT_EQ(next_week->rows.front().kind, "reply_debt");
    EXPECT_EQ(next_week->rows.front().detail, "Reply debt is up 1 from last week.");
}

TEST_F(WeeklyReviewTest, TheLedeIsClaimedOnceAndSaved) {
    // This read is needed for its side effect: it stores the week's snapshot, without which there
    // is nothing to claim.
    ASSERT_THAT(weekly_review(*handle, kNow, 0), IsOk());
    const std::string week = "2023-W46";
    EXPECT_EQ(claim_weekly_review_lede(*handle, week, kNow), true);
    EXPECT_EQ(claim_weekly_review_lede(*handle, week, kNow + 60), false);
    // A failed generation releases the claim.
    ASSERT_THAT(save_weekly_review_lede(*handle, week, " \n ", kNow + 120), IsOk());
    // The text saved before this was only white space, which counts as no lede, so the week can be
    // claimed again.
    EXPECT_EQ(claim_weekly_review_lede(*handle, week, kNow + 180), true);
    ASSERT_THAT(save_weekly_review_lede(*handle, week, "  A calm week.\n", kNow + 240), IsOk());
    // Once real text is saved the week stays taken, here almost two hours later.
    EXPECT_EQ(claim_weekly_review_lede(*handle, week, kNow + 2 * kHour), false);
    auto review = weekly_review(*handle, kNow + 3 * kHour, 0);
    ASSERT_THAT(review, IsOk());
    // The surrounding spaces and the line break were trimmed before the text was stored.
    EXPECT_EQ(review->lede, "A calm week.");
    // A week without a snapshot is no error.
    EXPECT_THAT(save_weekly_review_lede(*handle, "2020-W01", "x", kNow), IsOk());
}

// Preferences hold JSON text. Weekdays run from 1 for Monday to 7 for Sunday and are clamped into
// that range, so 0 gives Monday and 9 gives Sunday. Minutes are clamped to 0 through 1439. A value
// that is no number, such as the string "x", falls back to the default of 480 minutes, or 08:00.
// The window counts as open when its start is not after Monday 12:00.
TEST_F(WeeklyReviewTest, TheWindowFollowsThePreferences) {
    struct Case {
        const char* label;
        std::optional<std::string> weekday;
        std::optional<std::string> minute;
        double scheduled_at;
        bool open;
    };
    const std::vector<Case> cases = {
        {"defaults: Monday 08:00", std::nullopt, std::nullopt, kWeekStart + 8 * kHour, true},
        {"weekday 0 is Monday", "0", "600", kWeekStart + 10 * kHour, true},
        {"weekday 9 is Sunday", "9", "\"x\"", kWeekStart + 6 * kDay + 8 * kHour, false},
        {"minute -5 is midnight", "1", "-5", kWeekStart, true},
        {"minute 2000 is 23:59", "1", "2000", kWeekStart + 1439 * 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one database, so a preference that a case leaves unset is written as
        // deleted; otherwise the value of the previous case would still apply. All writes carry
        // the same updated_at, so the test also relies on an equal stamp replacing the row.
        for (const auto& [key, value] :
             {std::pair{"weekday", c.weekday}, std::pair{"minute", c.minute}}) {
            SyncedPref pref;
            pref.namespace_ = "weekly_review";
            pref.key = key;
            pref.value = value.value_or("null");
            pref.status = value ? "active" : "deleted";
            pref.updated_at = 2;
            ASSERT_THAT(handle->upsert_synced_pref(pref), IsOk());
        }
        auto window = weekly_review_window(*handle, kNow, 0);
        ASSERT_THAT(window, IsOk());
        // The preferences move the time within the week but never the week itself.
        EXPECT_EQ(window->week_key, "2023-W46");
        EXPECT_EQ(window->scheduled_at, c.scheduled_at);
        EXPECT_EQ(window->is_open, c.open);
    }
}

// Values this large do not fit a 64-bit integer, and converting them would be undefined, so the
// range has to be checked first. Both entry points, and both signs, must give the same error.
TEST_F(WeeklyReviewTest, AnInstantOutsideTheCalendarFails) {
    auto review = weekly_review(*handle, 1e300, 0);
    ASSERT_FALSE(review.has_value());
    EXPECT_EQ(review.error().display(), "storage error: invalid weekly review timestamp");
    auto window = weekly_review_window(*handle, -1e300, 0);
    ASSERT_FALSE(window.has_value());
    EXPECT_EQ(window.error().display(), "storage error: invalid weekly review timestamp");
}

}  // namespace
}  // namespace corvanta_core::api
