/*
 * Pins down the edge behaviour of the saturating casts and of the total order for doubles. The
 * cast tests sit on and next to the limits of the target types, where a plain conversion would be
 * undefined or wrap. The order tests rely on bit patterns, since ordinary comparison can neither
 * order NaNs nor tell the two zeros apart.
 */
#include "base/numeric.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace corvanta_base::numeric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// Evaluated while compiling, where an out-of-range floating conversion is an error, so this also
// proves that the clamp comes before the cast.
static_assert(saturating_cast<std::int32_t>(1e300) == std::numeric_limits<std::int32_t>::max());
static_assert(saturating_cast<std::uint8_t>(-3) == 0);

TEST(SaturatingCast, DoubleToInt64) {
    struct Case {
        double in;
        std::int64_t want;
    };
    // The maximum, 2^63 - 1, has no exact double, so the cast compares against 2^63: that value
    // clamps, while the next lower double converts exactly.
    const std::vector<Case> cases = {
        {kNaN, 0},
        {-kNaN, 0},
        {kInf, kI64Max},
        {-kInf, kI64Min},
        {9223372036854775808.0, kI64Max},  // 2^63, just past the range
        {9.3e18, kI64Max},
        {9223372036854774784.0, 9223372036854774784LL},  // largest double below 2^63
        {-9223372036854775808.0, kI64Min},               // -2^63 is in range
        {-9.3e18, kI64Min},
        {1.9, 1},
        {-1.9, -1},
        {-0.0, 0},
        {4611686018427387904.0, 4611686018427387904LL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturating_cast<std::int64_t>(c.in), c.want) << c.in;
    }
}

TEST(SaturatingCast, DoubleToNarrowAndUnsigned) {
    EXPECT_EQ(saturating_cast<std::uint8_t>(-1.0), 0);
    EXPECT_EQ(saturating_cast<std::uint8_t>(-0.5), 0);
    // The exclusive limit for this type is 2 * (255 / 2 + 1) = 256, so 255.9 passes the check and
    // is truncated to 255, while 256.0 is clamped.
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(256.0), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(kNaN), 0);
    EXPECT_EQ(saturating_cast<std::int8_t>(-128.9), -128);
    EXPECT_EQ(saturating_cast<std::int8_t>(-129.0), -128);
    EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0),
              std::numeric_limits<std::uint64_t>::max());  // 2^64
    EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709549568.0),
              18446744073709549568ULL);  // largest double below 2^64
    EXPECT_EQ(saturating_cast<std::int32_t>(3.0e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.0f),
              std::numeric_limits<std::int32_t>::min());
}

TEST(SaturatingCast, IntegerToInteger) {
    EXPECT_EQ(saturating_cast<std::int8_t>(std::int64_t{300}), 127);
    EXPECT_EQ(saturating_cast<std::int8_t>(std::int64_t{-300}), -128);
    EXPECT_EQ(saturating_cast<std::uint32_t>(std::int64_t{-1}), 0u);
    // Compared by value: converting the unsigned maximum to a signed type first would turn it into
    // -1 and miss the clamp.
    EXPECT_EQ(saturating_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max()), kI64Max);
    EXPECT_EQ(saturating_cast<std::uint64_t>(std::int64_t{-5}), 0u);
    EXPECT_EQ(saturating_cast<std::uint64_t>(kI64Max), static_cast<std::uint64_t>(kI64Max));
    EXPECT_EQ(saturating_cast<std::int32_t>(std::int64_t{-7}), -7);
}

TEST(TotalOrder, SortsNaNsInfinitiesAndSignedZeros) {
    const double neg_nan = -kNaN;
    const double neg_denorm = -std::numeric_limits<double>::denorm_min();
    // Listed in the expected order, so an element's index is also its rank in the checks below.
    const std::vector<double> ordered = {
        neg_nan,    -kInf, -1e308, -1.0,
        neg_denorm, -0.0,  0.0,    std::numeric_limits<double>::denorm_min(),
        1.0,        1e308, kInf,   kNaN};
    // The first entry must really carry the sign bit, or it would belong at the other end.
    ASSERT_TRUE(std::signbit(neg_nan));

    // The fixed seed makes runs repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<double> v = ordered;
        std::shuffle(v.begin(), v.end(), rng);
        std::sort(v.begin(), v.end(), total_order_less);
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Compares bits because NaN is unequal to itself and -0.0 equals 0.0 under ==.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v[i]), std::bit_cast<std::uint64_t>(ordered[i]))
                << "round " << round << " index " << i;
        }
    }
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            // Comparing the indices gives the expected result for each pair in both directions,
            // with equality on the diagonal.
            EXPECT_EQ(total_order_compare(ordered[i], ordered[j]), i <=> j) << i << " " << j;
        }
    }
}

TEST(TotalOrder, NaNPayloadsAreOrderedBySign) {
    const double small = std::bit_cast<double>(std::uint64_t{0x7FF8000000000001});
    const double large = std::bit_cast<double>(std::uint64_t{0x7FF8000000000002});
    EXPECT_TRUE(total_order_less(small, large));
    // Negation reverses the order: for negative values the key flips the payload bits, so the
    // larger payload gets the smaller key.
    EXPECT_TRUE(total_order_less(-large, -small));
    EXPECT_EQ(total_order_compare(kNaN, kNaN), std::strong_ordering::equal);
    EXPECT_TRUE(TotalOrderLess{}(-0.0, 0.0));
    EXPECT_FALSE(TotalOrderLess{}(0.0, -0.0));
}

}  // namespace
}  // namespace corvanta_base::numeric
