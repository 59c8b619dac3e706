/*
 * Runs the snapshot repository against a test database and checks how one week's row moves between
 * open, claimed and written. Times are passed in as arguments, so the one-hour claim limit is
 * tested with offsets from `kT` and no waiting. The fixture's helpers turn a database error into a
 * test failure, so an error cannot pass for a missing row or a refused claim.
 */
#include "store/mail/review_snapshot.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::store {
namespace {

constexpr double kT = 1'700'000'000;

class ReviewSnapshotTest : public testutil::FreshDatabaseTest<ReviewSnapshotRepository> {
  protected:
    // Returns a default snapshot after recording the failure, so a missing row fails the
    // comparison in the test instead of dereferencing an empty optional.
    ReviewSnapshot stored(std::string_view week) {
        auto got = repo->get(week);
        EXPECT_TRUE(got.has_value()) << got.error().display();
        EXPECT_TRUE(got.has_value() && got->has_value()) << week;
        return got.has_value() && got->has_value() ? **got : ReviewSnapshot{};
    }

    bool claim(double at) {
        auto claimed = repo->claim_lede("2026-W50", at);
        EXPECT_TRUE(claimed.has_value()) << claimed.error().display();
        return claimed.value_or(false);
    }
};

TEST_F(ReviewSnapshotTest, FirstObservationOfAWeekWins) {
    auto none = repo->get("2026-W50");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    ASSERT_TRUE(repo->upsert_observation("2026-W50", 4, kT).has_value());
    ASSERT_TRUE(repo->upsert_observation("2026-W50", 9, kT + 50).has_value());
    // The second observation, 9 at `kT + 50`, leaves no trace: neither the debt nor `updated_at`
    // moves.
    EXPECT_EQ(stored("2026-W50"),
              (ReviewSnapshot{"2026-W50", 4, std::nullopt, std::nullopt, kT, kT}));
}

TEST_F(ReviewSnapshotTest, ReplyDebtOutsideItsRangeIsClamped) {
    auto held = db->lock_conn();
    // Written with plain SQL because `upsert_observation` takes an unsigned 32-bit debt and could
    // not carry -3 or 5000000000.
    ASSERT_TRUE(held->exec("INSERT INTO review_snapshot (week_key, reply_debt, created_at, "
                           "updated_at) VALUES ('neg', -3, 1, 1), ('big', 5000000000, 1, 1)")
                    .has_value());
    EXPECT_EQ(stored("neg").reply_debt, 0u);
    EXPECT_EQ(stored("big").reply_debt, 4294967295u);
}

TEST_F(ReviewSnapshotTest, ClaimExpiresAfterAnHour) {
    EXPECT_FALSE(claim(kT));  // no row yet
    ASSERT_TRUE(repo->upsert_observation("2026-W50", 1, kT).has_value());
    EXPECT_TRUE(claim(kT));
    EXPECT_EQ(stored("2026-W50").lede_requested_at, kT);
    EXPECT_EQ(stored("2026-W50").updated_at, kT);
    EXPECT_FALSE(claim(kT + 3599));
    // At an age of exactly 3600 seconds the claim still blocks; it has to be strictly older, as at
    // 3601.
    EXPECT_FALSE(claim(kT + 3600));
    EXPECT_TRUE(claim(kT + 3601));
}

TEST_F(ReviewSnapshotTest, ConcurrentClaimsHaveOneWinner) {
    ASSERT_TRUE(repo->upsert_observation("2026-W50", 1, kT).has_value());
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            // The eight claim times lie within seven seconds, so whichever thread comes first, its
            // claim is still fresh for the others.
            auto claimed = repo->claim_lede("2026-W50", kT + i);
            if (claimed.value_or(false)) {
                ++winners;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(winners.load(), 1);
}

TEST_F(ReviewSnapshotTest, SaveLedeTrimsOrReleasesTheClaim) {
    ASSERT_TRUE(repo->upsert_observation("2026-W50", 1, kT).has_value());
    ASSERT_TRUE(claim(kT));

    // Only white space (Unicode included): the claim is released, the week is open at once.
    ASSERT_TRUE(repo->save_lede("2026-W50", " \t\u00a0\u3000 ", kT + 10).has_value());
    EXPECT_EQ(stored("2026-W50").lede, std::nullopt);
    EXPECT_EQ(stored("2026-W50").lede_requested_at, std::nullopt);
    // Releasing the claim counts as a change of the row and moves `updated_at`.
    EXPECT_EQ(stored("2026-W50").updated_at, kT + 10);
    EXPECT_TRUE(claim(kT + 11));

    ASSERT_TRUE(repo->save_lede("2026-W50", "\n  A calm week.  \u2003", kT + 20).has_value());
    EXPECT_EQ(stored("2026-W50").lede, "A calm week.");
    // The claim made at `kT + 11` is long expired here, so it is the stored lede alone that
    // refuses this one.
    EXPECT_FALSE(claim(kT + 9999));

    // A blank save keeps the written lede; a new one overwrites it without a claim.
    ASSERT_TRUE(repo->save_lede("2026-W50", "  ", kT + 30).has_value());
    EXPECT_EQ(stored("2026-W50").lede, "A calm week.");
    ASSERT_TRUE(repo->save_lede("2026-W50", "Busier.", kT + 40).has_value());
    EXPECT_EQ(stored("2026-W50").lede, "Busier.");
    EXPECT_EQ(stored("2026-W50").updated_at, kT + 40);

    // Saving for a week without a row changes nothing.
    ASSERT_TRUE(repo->save_lede("2026-W01", "text", kT).has_value());
    auto none = repo->get("2026-W01");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace corvanta_core::store
