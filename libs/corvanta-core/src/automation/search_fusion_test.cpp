#include "automation/search_fusion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace corvanta_core::automation {
namespace {

using Lists = std::vector<std::vector<std::string>>;
using Ids = std::vector<std::string>;

TEST(ReciprocalRankFusion, Orders) {
    struct Case {
        const char* name;
        Lists lists;
        std::uint32_t limit;
        double constant;
        Ids expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // a: 1/61 + 1/62, c: 1/63 + 1/61, b: 1/62.
        {"scores add up", {{"a", "b", "c"}, {"c", "a"}}, 10, 60, {"a", "c", "b"}},
        {"ties keep first-seen order", {{"a", "b"}, {"b", "a"}}, 10, 60, {"a", "b"}},
        {"ties across lists", {{"x"}, {"y"}, {"z"}}, 10, 60, {"x", "y", "z"}},
        // a: 1/61 + 1/62 beats b: 1/63.
        {"repeats in one list count twice", {{"b", "a", "a"}}, 10, 60, {"a", "b"}},
        {"limit", {{"a", "b", "c"}, {"c", "a"}}, 1, 60, {"a"}},
        {"limit above the count", {{"a"}}, 100, 60, {"a"}},
        {"limit zero", {{"a", "b"}}, 0, 60, {}},
        {"no lists", {}, 10, 60, {}},
        {"only empty lists", {{}, {}}, 10, 60, {}},
        // Constant 0: plain reciprocals, a 1/2 + 1 over b 1 + 1/3 over c 1/2.
        {"constant zero", {{"b", "a"}, {"a", "c", "b"}}, 10, 0, {"a", "b", "c"}},
        // A zero denominator gives an infinite score; infinities tie in first-seen order.
        {"infinite contributions", {{"a", "b"}, {"b", "a"}}, 10, -1, {"a", "b"}},
        {"not-a-number constant keeps first-seen order",
         {{"c", "b"}, {"a", "b"}},
         10,
         nan,
         {"c", "b", "a"}},
        // Identifiers are compared byte for byte.
        {"case matters", {{"A", "a"}, {"a"}}, 10, 60, {"a", "A"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reciprocal_rank_fusion_order(c.lists, c.limit, c.constant), c.expected) << c.name;
    }
}

// Entries with their own ranks: the fused list names each identifier by the entry where it
// was first met.
TEST(ReciprocalRankFusion, ExplicitRanks) {
    struct Case {
        const char* name;
        std::vector<RankedId> entries;
        std::vector<std::size_t> first_entries;
    };
    const Case cases[] = {
        // b: 1/61 + 1/61 beats a: 1/61.
        {"ranks, not positions", {{"a", 1}, {"b", 1}, {"b", 1}}, {1, 0}},
        {"rank 0 counts as 1", {{"a", 1}, {"b", 0}}, {0, 1}},
        {"a higher rank scores less", {{"a", 7}, {"b", 2}}, {1, 0}},
        {"no entries", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> firsts;
        for (const FusedId& f : reciprocal_rank_fusion(c.entries, 60)) {
            firsts.push_back(f.first_entry);
        }
        EXPECT_EQ(firsts, c.first_entries) << c.name;
    }
    const std::vector<RankedId> two{{"m", 1}, {"m", 3}};
    const std::vector<FusedId> fused = reciprocal_rank_fusion(two, 60);
    ASSERT_EQ(fused.size(), 1u);
    EXPECT_DOUBLE_EQ(fused[0].score, 1.0 / 61 + 1.0 / 63);
}

}  // namespace
}  // namespace corvanta_core::automation
