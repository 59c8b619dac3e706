// When the weekly-review card is due, over a real account database: the window, a pending rule
// suggestion, last week's snapshot (by its ISO key) and this week's content.

#include "api/services/weekly_review_card.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "api/handle_fixture_testutil.hpp"
#include "assist/deck_testutil.hpp"

namespace corvanta_core::api {
namespace {

constexpr double kReviewHour = 3600;
constexpr double kReviewDay = 86'400;
// Monday 2023-11-13 12:00 UTC, in 2023-W46; the review (Monday 08:00) is open.
constexpr double kMonday = 1'699'876'800;
// Monday 2025-12-29 12:00 UTC: the first day of 2026-W01.
constexpr double kFirstMondayOfIsoYear = 1'767'009'600;

class WeeklyReviewCardTest : public testutil::HandleFixture {
  protected:
    void snapshot(const std::string& week_key) {
        side_exec(
            "INSERT INTO review_snapshot (week_key, reply_debt, created_at, updated_at) "
            "VALUES ('" +
            week_key + "', 0, 0, 0)");
    }
    void review_weekday(const std::string& weekday) {
        SyncedPref pref;
        pref.namespace_ = "weekly_review";
        pref.key = "weekday";
        pref.value = weekday;
        pref.updated_at = 2;
        ASSERT_TRUE(handle->upsert_synced_pref(pref).has_value());
    }
};

TEST_F(WeeklyReviewCardTest, WhenTheCardIsDue) {
    struct Case {
        const char* label;
        double now;
        bool pending;
        std::string weekday;          // empty: the default (Monday)
        std::string snapshot_week;    // empty: none
        bool lingering_task = false;  // due two weeks before this week, still open
        std::optional<std::string> due_week;
    };
    const std::vector<Case> cases = {
        {"closed window, suggestion pending", kMonday, true, "2", "2023-W45", false, std::nullopt},
        {"closed window", kMonday, false, "2", "2023-W45", false, std::nullopt},
        {"open, suggestion pending", kMonday, true, "", "", false, "2023-W46"},
        {"open, last week reviewed", kMonday, false, "", "2023-W45", false, "2023-W46"},
        {"open, a week before last reviewed", kMonday, false, "", "2023-W44", false, std::nullopt},
        {"open, nothing at all", kMonday, false, "", "", false, std::nullopt},
        {"open, a task lingers", kMonday, false, "", "", true, "2023-W46"},
        {"first week of an ISO year, last year's last week reviewed", kFirstMondayOfIsoYear, false,
         "", "2025-W52", false, "2026-W01"},
        {"first week of an ISO year, the same week number of this year", kFirstMondayOfIsoYear,
         false, "", "2026-W52", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        side_exec("DELETE FROM review_snapshot; DELETE FROM activity;");
        ASSERT_TRUE(handle->delete_synced_pref("weekly_review", "weekday", 1).has_value());
        if (!c.weekday.empty()) {
            review_weekday(c.weekday);
        }
        if (!c.snapshot_week.empty()) {
            snapshot(c.snapshot_week);
        }
        if (c.lingering_task) {
            ASSERT_TRUE(
                handle
                    ->upsert_activity(assist::testutil::task("t1", "Old", c.now - 10 * kReviewDay))
                    .has_value());
        }
        auto window = weekly_review_card_window(*handle, 0, c.pending, c.now);
        ASSERT_TRUE(window.has_value()) << window.error().display();
        ASSERT_EQ(window->has_value(), c.due_week.has_value());
        if (c.due_week) {
            EXPECT_EQ((*window)->week_key, *c.due_week);
            // Monday 08:00 of the week.
            EXPECT_EQ((*window)->scheduled_at, c.now - 12 * kReviewHour + 8 * kReviewHour);
        }
    }
}

TEST_F(WeeklyReviewCardTest, APendingSuggestionReadsNoWeekData) {
    // Every read past the window would now fail.
    side_exec("DROP TABLE review_snapshot");
    auto pending = weekly_review_card_window(*handle, 0, true, kMonday);
    ASSERT_TRUE(pending.has_value()) << pending.error().display();
    EXPECT_TRUE(pending->has_value());
    auto not_pending = weekly_review_card_window(*handle, 0, false, kMonday);
    ASSERT_FALSE(not_pending.has_value());
    EXPECT_EQ(not_pending.error().kind, CoreStorageErrorKind::Other);
}

TEST_F(WeeklyReviewCardTest, AnOffsetMovesTheWeek) {
    // Sunday 2023-11-12 22:00 UTC is Monday 08:00 at UTC+10: the review of 2023-W46 opens.
    snapshot("2023-W45");
    const double sunday_late = kMonday - 14 * kReviewHour;
    auto utc = weekly_review_card_window(*handle, 0, false, sunday_late);
    ASSERT_TRUE(utc.has_value());
    EXPECT_FALSE(utc->has_value());  // 2023-W45's review window closed on Wednesday
    auto east = weekly_review_card_window(*handle, 10 * 3600, false, sunday_late);
    ASSERT_TRUE(east.has_value());
    ASSERT_TRUE(east->has_value());
    EXPECT_EQ((*east)->week_key, "2023-W46");
    EXPECT_EQ((*east)->scheduled_at, sunday_late);
}

}  // namespace
}  // namespace corvanta_core::api
