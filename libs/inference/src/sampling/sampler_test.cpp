#include "sampling/sampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace corvanta_inference {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Sampler, GreedyTakesTheHighestLogit) {
    for (double temperature : {0.0, -1.0}) {
        LogitsSampler s(1, temperature, std::nullopt);
        EXPECT_EQ(*s.sample(std::vector<float>{0.1f, 2.5f, -3.0f, 2.5f}), 1U);
    }
}

TEST(Sampler, SameSeedGivesSameTokens) {
    const std::vector<float> logits = {1.0f, 1.2f, 0.8f, 1.1f, 0.9f, 1.0f};
    for (std::optional<double> top_p : {std::optional<double>{}, std::optional<double>{0.9}}) {
        LogitsSampler a(299792458, 0.7, top_p), b(299792458, 0.7, top_p), c(7, 0.7, top_p);
        std::vector<uint32_t> ta, tb, tc;
        for (int i = 0; i < 50; ++i) {
            ta.push_back(*a.sample(logits));
            tb.push_back(*b.sample(logits));
            tc.push_back(*c.sample(logits));
        }
        EXPECT_EQ(ta, tb);
        EXPECT_NE(ta, tc);
    }
}

TEST(Sampler, FrequenciesFollowTheSoftmaxAndTopPCutsTheTail) {
    const std::vector<float> logits = {std::log(0.5f), std::log(0.3f), std::log(0.15f),
                                       std::log(0.05f)};
    LogitsSampler full(3, 1.0, std::nullopt);
    LogitsSampler nucleus(3, 1.0, 0.75);
    std::map<uint32_t, int> f, n;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        ++f[*full.sample(logits)];
        ++n[*nucleus.sample(logits)];
    }
    EXPECT_NEAR(f[0] / double(draws), 0.5, 0.02);
    EXPECT_NEAR(f[3] / double(draws), 0.05, 0.01);
    // 0.5 + 0.3 reaches 0.75: only the first two stay, renormalised.
    EXPECT_EQ(n.count(2) + n.count(3), 0U);
    EXPECT_NEAR(n[0] / double(draws), 0.625, 0.02);
}

TEST(Sampler, RejectsInvalidDistributions) {
    LogitsSampler s(1, 0.8, std::nullopt);
    for (const auto& logits : {std::vector<float>{1.0f, kNaN}, std::vector<float>{kInf, 0.0f},
                               std::vector<float>{-kInf, -kInf}, std::vector<float>{}}) {
        auto r = s.sample(logits);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ModelError::Kind::Sampling);
    }
    EXPECT_EQ(*s.sample(std::vector<float>{-kInf, 0.0f}), 1U);
}

TEST(RepeatPenalty, DividesPositiveAndMultipliesNegativeOncePerDistinctId) {
    std::vector<float> logits = {2.0f, -2.0f, 4.0f, 0.0f, 1.0f};
    const std::vector<uint32_t> tokens = {4, 0, 1, 1, 2, 99};
    apply_repeat_penalty(logits, tokens, 2.0f, 5);  // window: 0, 1, 1, 2, 99
    EXPECT_EQ(logits, (std::vector<float>{1.0f, -4.0f, 2.0f, 0.0f, 1.0f}));
}

TEST(GreedyFallback, SkipsNaNAndPrefersTheLaterIndexOnTies) {
    EXPECT_EQ(*greedy_fallback(std::vector<float>{kNaN, 1.0f, 3.0f, kNaN, 3.0f, 2.0f}), 4U);
    EXPECT_EQ(*greedy_fallback(std::vector<float>{-kInf, -kInf}), 1U);
    EXPECT_EQ(*greedy_fallback(std::vector<float>{0.0f, -0.0f}), 0U);  // +0 above -0
    EXPECT_EQ(greedy_fallback(std::vector<float>{kNaN, kNaN}).error().message,
              "all logits are NaN");
}

TEST(SampleNextToken, FallsBackToGreedyWithAWarningOrFailsWithBothCauses) {
    LogitsSampler s(1, 0.8, std::nullopt);
    auto ok = sample_next_token(s, std::vector<float>{0.0f, kNaN, 5.0f}, {}, 1.0f, 64);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->token, 2U);
    EXPECT_EQ(*ok->warning,
              "invalid sampling distribution (invalid distribution: logits contain NaN or "
              "infinity); used greedy token 2");

    auto bad = sample_next_token(s, std::vector<float>{kNaN, kNaN}, {}, 1.1f, 64);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message,
              "sampling failed (invalid distribution: logits contain NaN or infinity); greedy "
              "fallback failed (all logits are NaN)");

    // The penalty applies to a copy: token 0 loses its lead only there.
    LogitsSampler greedy(1, 0.0, std::nullopt);
    const std::vector<float> logits = {3.0f, 2.0f};
    const std::vector<uint32_t> history = {0};
    EXPECT_EQ(sample_next_token(greedy, logits, history, 2.0f, 64)->token, 1U);
    EXPECT_EQ(sample_next_token(greedy, logits, history, 1.0f, 64)->token, 0U);
    EXPECT_EQ(logits[0], 3.0f);
}

}  // namespace
}  // namespace corvanta_inference
