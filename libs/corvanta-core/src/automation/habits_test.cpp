/*
 * Feeds small hand-made event lists to `mine_habits` at a fixed clock and checks which proposals
 * come back, in what order and with what fields. `event` builds one gesture, `add` repeats it, and
 * `mine` fills in the arguments a test does not care about. `miners` reduces the result to
 * "miner:pattern" strings, so comparing lists checks the order too. Many counts sit at or right
 * beside the default thresholds, so changing a default calls for new counts here.
 */
#include "automation/habits.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::automation {
namespace {

// Monday 2023-11-13 00:00:00 UTC.
constexpr double kMonday = 1'699'833'600;
// Monday at noon. A fixed clock keeps the windows and weekdays the same on every run.
constexpr double kNow = kMonday + 12 * 3600;
constexpr double kDay = 86'400;

// By default the mail was unread and the origin counts, so an archive or trash event is evidence
// unless a test says otherwise. No snooze end is set; the weekend test adds it.
TriageEvent event(std::string verb, std::string sender, double occurred_at, bool was_unread = true,
                  std::string origin = "keyboard") {
    TriageEvent e;
    e.verb = std::move(verb);
    e.sender_email = std::move(sender);
    e.was_unread = was_unread;
    e.origin = std::move(origin);
    e.occurred_at = occurred_at;
    return e;
}

// The copies are identical, and mining counts each of them because it does not look for repeats.
void add(std::vector<TriageEvent>& events, int n, const TriageEvent& e) {
    for (int i = 0; i < n; ++i) {
        events.push_back(e);
    }
}

std::vector<std::string> miners(const std::vector<HabitSuggestion>& found) {
    std::vector<std::string> out;
    for (const auto& s : found) {
        out.push_back(s.miner + ":" + s.pattern);
    }
    return out;
}

// Takes `covered` before `stats`, the reverse of `mine_habits`. The noisy set is always empty
// here, so a test of that set has to call `mine_habits` directly.
std::vector<HabitSuggestion> mine(const std::vector<TriageEvent>& events,
                                  const std::unordered_set<std::string>& covered = {},
                                  const std::vector<SenderStat>& stats = {},
                                  const HabitThresholds& thresholds = {}, std::int32_t offset = 0) {
    return mine_habits(events, stats, covered, {}, offset, thresholds, kNow);
}

TEST(MineHabits, SenderHabitsAndTheirOrder) {
    struct Case {
        const char* name;
        std::vector<TriageEvent> events;
        std::vector<std::string> expected;
    };
    // The extra events go after the repeated ones, so the suppressing cases show that an engaging
    // event works even when it is met last.
    auto repeat = [](int n, const TriageEvent& e, std::vector<TriageEvent> more = {}) {
        std::vector<TriageEvent> out;
        add(out, n, e);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    const double recent = kNow - kDay;
    // The two rows with origin "rule" belong together: such an archive is no evidence, yet such a
    // favourite still suppresses. The opened conversation is 80 days old, inside the 90-day
    // window, while the archives of 91 days ago fall outside it.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"exactly the threshold",
         repeat(12, event("archive", "a@x.org", recent)),
         {"archive_unread:a@x.org"}},
        {"one short", repeat(11, event("archive", "a@x.org", recent)), {}},
        {"archives of read mail", repeat(12, event("archive", "a@x.org", recent, false)), {}},
        {"older than 90 days", repeat(12, event("archive", "a@x.org", kNow - 91 * kDay)), {}},
        {"empty sender", repeat(12, event("archive", "", recent)), {}},
        {"rule origin adds nothing",
         repeat(12, event("archive", "a@x.org", recent, true, "rule")),
         {}},
        {"trash proposes archive",
         repeat(15, event("trash", "t@x.org", recent)),
         {"trash_on_sight:t@x.org"}},
        {"read without opening",
         repeat(12, event("read", "r@x.org", recent, false, "user_bulk")),
         {"mark_read_never_open:r@x.org"}},
        {"archive wins over trash",
         repeat(12, event("archive", "a@x.org", recent),
                std::vector<TriageEvent>(15, event("trash", "a@x.org", recent))),
         {"archive_unread:a@x.org"}},
        {"an opened conversation suppresses",
         repeat(12, event("archive", "a@x.org", recent),
                {event("read", "a@x.org", kNow - 80 * kDay, false, "thread_open")}),
         {}},
        {"a favourite from any origin suppresses",
         repeat(12, event("archive", "a@x.org", recent),
                {event("favorite", "a@x.org", recent, false, "rule")}),
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(miners(mine(c.events)), c.expected) << c.name;
    }
}

TEST(MineHabits, ProposalFields) {
    std::vector<TriageEvent> events;
    // 10 + 3 = 13 archives clear the minimum of 12, and 3 of them fall within 30 days, which gives
    // the 13, 90 and 3 expected below. The address must come back with its capitals.
    add(events, 10, event("archive", "News@X.org", kNow - 40 * kDay));
    add(events, 3, event("archive", "News@X.org", kNow - 2 * kDay));
    const auto found =
        mine(events, {}, {SenderStat{"News@X.org", "The News", 30, 30, 0, false, true}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (HabitSuggestion{"archive_unread", "sender", "News@X.org", "archive",
                                         R"({"retroactive":true})", "The News", 13, 90, 3}));
    EXPECT_EQ(suggested_rule_spec(found[0]),
              (SuggestedRuleSpec{"archive_unread", "sender", "News@X.org", "archive",
                                 R"({"retroactive":true})", 13, 3}));
}

// The same 12 archives would earn a proposal by themselves, so each empty result comes from the
// one input that differs.
TEST(MineHabits, SuppressedByRepliedCoveredAndNoisy) {
    std::vector<TriageEvent> events;
    add(events, 12, event("archive", "a@x.org", kNow - kDay));
    EXPECT_THAT(mine(events, {}, {SenderStat{"a@x.org", "A", 1, 1, 0, true, false}}),
                ::testing::IsEmpty());
    EXPECT_THAT(mine(events, {"a@x.org"}), ::testing::IsEmpty());
    EXPECT_THAT(mine_habits(events, {}, {}, {"a@x.org"}, 0, {}, kNow), ::testing::IsEmpty());
}

// Works at the limits of 5 snoozes and a share of 0.8. 4 of 5 is exactly 0.8 and passes because
// the comparison includes equality; 3 of 5 is 0.6 and fails.
TEST(MineHabits, WeekendSnoozes) {
    // Saturday 2023-11-11 and Tuesday 2023-11-14, both at 10:00 UTC.
    const double saturday = kMonday - 2 * kDay + 10 * 3600;
    const double tuesday = kMonday + kDay + 10 * 3600;
    const double sunday_late = kMonday - 1800;  // Sunday 23:30 UTC
    // All the gestures happen on a Sunday, one day before `kNow`, and only the ends differ. The 3
    // to 2 case would pass if the day of the gesture decided.
    auto snoozes = [&](int weekend, int weekday, double weekend_time) {
        std::vector<TriageEvent> events;
        for (int i = 0; i < weekend + weekday; ++i) {
            TriageEvent e = event("snooze", "s@x.org", kNow - kDay, false);
            e.snooze_until = i < weekend ? weekend_time : tuesday;
            events.push_back(e);
        }
        return events;
    };
    EXPECT_EQ(miners(mine(snoozes(4, 1, saturday))),
              std::vector<std::string>{"snooze_to_weekend:s@x.org"});
    EXPECT_THAT(mine(snoozes(3, 2, saturday)), ::testing::IsEmpty());
    EXPECT_EQ(miners(mine(snoozes(5, 0, sunday_late))),
              std::vector<std::string>{"snooze_to_weekend:s@x.org"});
    // One hour east of UTC, Sunday 23:30 is Monday 00:30.
    EXPECT_THAT(mine(snoozes(5, 0, sunday_late), {}, {}, {}, 3600), ::testing::IsEmpty());
    // A snooze without an end counts only in the divisor.
    auto open_ended = snoozes(4, 0, saturday);
    // The fifth snooze reaches the minimum count and leaves the share at 4 of 5, which still
    // passes.
    open_ended.push_back(event("snooze", "s@x.org", kNow - kDay, false));
    EXPECT_EQ(mine(open_ended).size(), 1u);
    // Now 4 of 6, about 0.67, falls below 0.8.
    open_ended.push_back(event("snooze", "s@x.org", kNow - kDay, false));
    EXPECT_THAT(mine(open_ended), ::testing::IsEmpty());
    const auto found = mine(snoozes(5, 0, saturday));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].action, "snooze");
    EXPECT_EQ(found[0].action_params, R"({"preset":"this_weekend","retroactive":false})");
}

// The default needs 20 events from 3 senders. 2 senders with 10 each have the events but not the
// senders; 3 with 7 each have both, and each stays under the 12 that would earn its own proposal.
// With one of those three suppressed, 14 events of 2 senders remain.
TEST(MineHabits, DomainHabit) {
    auto spread = [](int senders, int each) {
        std::vector<TriageEvent> events;
        for (int s = 0; s < senders; ++s) {
            add(events, each,
                event("archive", "s" + std::to_string(s) + "@shop.example", kNow - kDay));
        }
        return events;
    };
    EXPECT_THAT(mine(spread(2, 10)), ::testing::IsEmpty());
    EXPECT_EQ(miners(mine(spread(3, 7))),
              std::vector<std::string>{"archive_unread_domain:shop.example"});
    EXPECT_THAT(mine(spread(3, 7), {"shop.example"}), ::testing::IsEmpty());
    // A sender with a proposal of its own leaves the domain: 8 events of 2 senders remain.
    auto with_own = spread(2, 4);
    // Were this sender kept in the domain, 8 + 12 = 20 events of 3 senders would just reach both
    // limits and a second proposal would appear.
    add(with_own, 12, event("archive", "big@shop.example", kNow - kDay));
    EXPECT_EQ(miners(mine(with_own)), std::vector<std::string>{"archive_unread:big@shop.example"});
    // A suppressed sender leaves it too.
    EXPECT_THAT(mine(spread(3, 7), {"s0@shop.example"}), ::testing::IsEmpty());
    // A domain has no display name of its own, so the domain stands in, and the evidence is the 3
    // * 7 events of all its senders.
    const auto found = mine(spread(3, 7));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].display_name, "shop.example");
    EXPECT_EQ(found[0].evidence_count, 21u);
}

// `d` has 12 recent hits and leads although its miner sorts last. The others have none, so the
// miner decides and then the pattern; `b` is added before `a` so that a mere first-met order would
// fail.
TEST(MineHabits, SortedByRecentEvidenceThenMinerThenPattern) {
    std::vector<TriageEvent> events;
    add(events, 12, event("archive", "b@x.org", kNow - 40 * kDay));
    add(events, 12, event("archive", "a@x.org", kNow - 40 * kDay));
    add(events, 12, event("read", "c@x.org", kNow - 40 * kDay, false));
    add(events, 12, event("read", "d@x.org", kNow - kDay, false));
    EXPECT_EQ(miners(mine(events)),
              (std::vector<std::string>{"mark_read_never_open:d@x.org", "archive_unread:a@x.org",
                                        "archive_unread:b@x.org", "mark_read_never_open:c@x.org"}));
}

// Each count of 0 acts as 1. Taken literally, the archive branch would accept an empty list and
// propose a rule for any sender that is not suppressed.
TEST(MineHabits, ZeroThresholdsStillNeedEvidence) {
    HabitThresholds zero;
    zero.archive_unread_min_events = 0;
    zero.trash_on_sight_min_events = 0;
    zero.archive_domain_min_events = 0;
    zero.archive_domain_min_senders = 0;
    zero.snooze_weekend_min_events = 0;
    // The share is not raised to a minimum; the snooze count of at least 1 is what keeps an empty
    // list out.
    zero.weekend_share = 0;
    zero.mark_read_min_events = 0;
    // A sender whose only gesture adds no evidence gets nothing.
    EXPECT_THAT(mine({event("archive", "a@x.org", kNow - kDay, false)}, {}, {}, zero),
                ::testing::IsEmpty());
    // One trash gesture is enough now, and it gets past the archive branch because that list is
    // empty.
    EXPECT_EQ(miners(mine({event("trash", "a@x.org", kNow - kDay)}, {}, {}, zero)),
              std::vector<std::string>{"trash_on_sight:a@x.org"});
}

}  // namespace
}  // namespace corvanta_core::automation
