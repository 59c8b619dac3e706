// Free slots and the productivity rhythm over a real account database.

#include "api/services/free_time.hpp"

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

constexpr double kSlotHour = 3600;
constexpr double kSlotMinute = 60;
constexpr double kSlotDay = 86'400;
// Monday 2023-11-13 00:00 UTC.
constexpr double kMidnight = 1'699'833'600;
// Offset added to UTC to get local time, so the tests subtract it: 09:00 local is kMidnight + 9 h
// - 1 h, or 08:00 UTC.
constexpr std::int32_t kUtcPlusOne = 3600;

class FreeTimeTest : public testutil::HandleFixture {
  protected:
    // A failed ASSERT returns from this helper only; the test body goes on with the failure
    // recorded.
    void add(Activity activity) { ASSERT_THAT(handle->upsert_activity(activity), IsOk()); }
    // An event at local times (UTC+1) of the fixture day.
    void local_event(const std::string& id, double start_local, double end_local,
                     const std::string& status = "confirmed", bool all_day = false) {
        Activity a = assist::testutil::event(id, id, kMidnight + start_local - kUtcPlusOne,
                                             kMidnight + end_local - kUtcPlusOne);
        a.status = status;
        a.is_all_day = all_day;
        add(a);
    }
    // Inserted with raw SQL to fix `updated_at` exactly. `created_at` is 0 in each row, so the
    // hour of a completion can only come from `updated_at`. The id goes into the statement
    // unescaped and must hold no quote.
    void completed_at(const std::string& id, double updated_at) {
        side_exec(
            "INSERT INTO activity (id, type, title, status, created_at, updated_at) VALUES ('" +
            id + "', 'task', 'T', 'completed', 0, " + std::to_string(updated_at) + ")");
    }
};

// With five minutes kept free around events and a 09:00-17:00 day, the gaps are 09:00-09:55,
// 11:05-12:55 and 15:05-17:00 (55, 110 and 115 minutes). Between review and sync, 13:20 + 5 and
// 13:30 - 5 meet at 13:25, leaving nothing. The answer is the whole gap, not just the minutes
// asked for.
TEST_F(FreeTimeTest, NextFreeSlotIsTheFirstWholeGapThatFits) {
    const double now = kMidnight + 8 * kSlotHour - kUtcPlusOne;  // 08:00 local
    local_event("standup", 10 * kSlotHour, 11 * kSlotHour);
    local_event("review", 13 * kSlotHour, 13 * kSlotHour + 20 * kSlotMinute);
    local_event("sync", 13 * kSlotHour + 30 * kSlotMinute, 15 * kSlotHour);
    // Covers the whole working day, as do the all-day event and the timed task below; if one of
    // the three blocked time, today would have no gap at all.
    local_event("cancelled", 9 * kSlotHour, 17 * kSlotHour, "cancelled");
    local_event("holiday", 0, 24 * kSlotHour, "confirmed", true);
    Activity timed_task = assist::testutil::task("task", "Write", std::nullopt);
    timed_task.start_time = kMidnight + 9 * kSlotHour - kUtcPlusOne;
    timed_task.end_time = kMidnight + 17 * kSlotHour - kUtcPlusOne;
    add(timed_task);

    const auto local = [](double seconds) { return kMidnight + seconds - kUtcPlusOne; };
    struct Case {
        const char* label;
        std::int64_t minutes;
        std::optional<std::string> ignore;
        std::optional<SlotSuggestion> expected;
    };
    // Asking for 150 minutes exceeds today's longest gap of 115, so the answer is tomorrow's full
    // 480-minute day; 9 * 60 = 540 minutes exceeds even that and gives no slot.
    const std::vector<Case> cases = {
        {"first gap, before the buffer", 30, std::nullopt,
         SlotSuggestion{local(9 * kSlotHour), local(9 * kSlotHour + 55 * kSlotMinute)}},
        {"zero takes the first gap", 0, std::nullopt,
         SlotSuggestion{local(9 * kSlotHour), local(9 * kSlotHour + 55 * kSlotMinute)}},
        {"the whole gap after the event", 90, std::nullopt,
         SlotSuggestion{local(11 * kSlotHour + 5 * kSlotMinute),
                        local(12 * kSlotHour + 55 * kSlotMinute)}},
        {"events closer than the buffers leave nothing between them", 150, std::nullopt,
         SlotSuggestion{local(9 * kSlotHour + kSlotDay), local(17 * kSlotHour + kSlotDay)}},
        {"the ignored event does not block", 90, "standup",
         SlotSuggestion{local(9 * kSlotHour), local(12 * kSlotHour + 55 * kSlotMinute)}},
        {"longer than any working day", 9 * 60, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(next_free_slot_at(*handle, c.minutes, c.ignore, kUtcPlusOne, now), c.expected);
    }
}

TEST_F(FreeTimeTest, LateInTheDayTheFirstSlotIsTomorrow) {
    // 16:55 local leaves five minutes of the working day, too few for the 15 asked for.
    const double now = kMidnight + 16 * kSlotHour + 55 * kSlotMinute - kUtcPlusOne;
    const auto slot = next_free_slot_at(*handle, 15, std::nullopt, kUtcPlusOne, now);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->start, kMidnight + kSlotDay + 9 * kSlotHour - kUtcPlusOne);
    EXPECT_EQ(slot->end, kMidnight + kSlotDay + 17 * kSlotHour - kUtcPlusOne);
}

TEST_F(FreeTimeTest, ProductivityRhythm) {
    const double now = kMidnight + 30 * kSlotDay;
    struct Case {
        const char* label;
        // Local hours (UTC+1) of completions on successive past days.
        std::vector<double> hours;
        std::optional<ProductivityRhythm> expected;
    };
    // Twelve is the smallest count here that gives a rhythm; the case with eleven sits just below
    // it. All fall in hour 10, which the three-hour windows from 8, 9 and 10 each contain, so the
    // tie goes to 8.
    const std::vector<double> twelve_at_ten(12, 10.5);
    // One completion in each hour of the day: a three-hour window holds 3 of 24, or 12.5 %, too
    // thin for a rhythm.
    std::vector<double> spread;
    for (int i = 0; i < 24; ++i) {
        spread.push_back(i + 0.5);
    }
    // Hour 23 lies in the windows from 21, 22 and 23; the lowest wins and its end, 21 + 3 = 24, is
    // reported as 0.
    std::vector<double> late = twelve_at_ten;
    for (double& h : late) {
        h = 23.5;
    }
    const std::vector<Case> cases = {
        {"eleven completions", std::vector<double>(11, 10.5), std::nullopt},
        {"twelve at 10:xx: the lowest start hour wins", twelve_at_ten,
         ProductivityRhythm{8, 11, 12, 1.0}},
        {"spread thinly", spread, std::nullopt},
        {"late evening wraps", late, ProductivityRhythm{21, 0, 12, 1.0}},
    };
    // Runs on across the cases, so ids stay distinct.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        side_exec("DELETE FROM activity");
        for (std::size_t i = 0; i < c.hours.size(); ++i) {
            completed_at("c" + std::to_string(n++), kMidnight +
                                                        static_cast<double>(i + 1) * kSlotDay +
                                                        c.hours[i] * kSlotHour - kUtcPlusOne);
        }
        // Ignored: in the future, and more than 90 days ago.
        completed_at("future" + std::to_string(n), now + kSlotHour);
        // Counting these two rows would lift the eleven completions to thirteen and pull the full
        // share of 1.0 in the other cases below one.
        completed_at("old" + std::to_string(n), now - 91 * kSlotDay);
        EXPECT_EQ(productivity_rhythm_at(*handle, kUtcPlusOne, now), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_core::api
