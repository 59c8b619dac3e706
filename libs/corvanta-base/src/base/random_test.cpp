#include "base/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace corvanta_base::random {
namespace {

TEST(Random, FillsRequestedSizes) {
    auto empty = random_bytes(0);
    ASSERT_TRUE(empty) << empty.error().display();
    EXPECT_TRUE(empty->empty());

    auto a = random_bytes(32);
    auto b = random_bytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);

    // A large buffer is filled to the end (not only a prefix).
    std::vector<std::uint8_t> big(1 << 20, 0);
    ASSERT_TRUE(fill_random(big));
    const auto tail = std::span(big).last(64);
    EXPECT_FALSE(std::all_of(tail.begin(), tail.end(), [](std::uint8_t x) { return x == 0; }));
}

}  // namespace
}  // namespace corvanta_base::random
