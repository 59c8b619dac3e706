/*
 * Tests the sampler, the repeat penalty, the greedy fallback and the step that joins them. Fixed
 * seeds make each run repeatable. The nucleus draw is compared with a plain full-sort
 * implementation that consumes random numbers in the same way, so the two must agree on each token
 * and not just on frequencies. The remaining tests use small logit rows whose outcome can be
 * worked out by hand.
 */
#include "sampling/sampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace corvanta_inference {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Sampler, GreedyTakesTheHighestLogit) {
    for (double temperature : {0.0, -1.0}) {
        LogitsSampler s(1, temperature, std::nullopt);
        // 2.5 appears at indices 1 and 3, and the first must win.
        EXPECT_EQ(*s.sample(std::vector<float>{0.1f, 2.5f, -3.0f, 2.5f}), 1U);
    }
}

TEST(Sampler, SameSeedGivesSameTokens) {
    const std::vector<float> logits = {1.0f, 1.2f, 0.8f, 1.1f, 0.9f, 1.0f};
    for (std::optional<double> top_p : {std::optional<double>{}, std::optional<double>{0.9}}) {
        // a and b share a seed and c differs; the loop over top_p covers both the whole-vocabulary
        // draw and the nucleus draw.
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
    // Logits that are logarithms of probabilities come back as those probabilities from a softmax
    // at temperature 1.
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
    // Over 20000 draws the standard deviation of a 0.5 frequency is about 0.0035, so the tolerance
    // of 0.02 leaves more than five of them.
    EXPECT_NEAR(f[0] / double(draws), 0.5, 0.02);
    EXPECT_NEAR(f[3] / double(draws), 0.05, 0.01);
    // 0.5 + 0.3 reaches 0.75: only the first two stay, renormalised.
    EXPECT_EQ(n.count(2) + n.count(3), 0U);
    // 0.5 / (0.5 + 0.3) = 0.625.
    EXPECT_NEAR(n[0] / double(draws), 0.625, 0.02);
}

// The nucleus draw by a full stable sort of the weights, drawing from a generator seeded like the
// sampler's: the reference the partial selection must match token for token.
class SortedNucleusReference {
  public:
    // Works out the nucleus once, as the logits stay the same for all draws: order_ lists the
    // indices from heaviest to lightest, and its first count_ entries, weighing kept_ together,
    // are the nucleus.
    SortedNucleusReference(uint64_t seed, const std::vector<float>& logits, double temperature,
                           double top_p)
        : rng_(seed), weights_(logits.size()), order_(logits.size()) {
        const float max_logit = *std::max_element(logits.begin(), logits.end());
        double total = 0;
        for (size_t i = 0; i < logits.size(); ++i) {
            weights_[i] = std::exp((static_cast<double>(logits[i]) - max_logit) / temperature);
            total += weights_[i];
        }
        std::iota(order_.begin(), order_.end(), 0U);
        // The indices start in ascending order and the sort is stable, so equal weights keep the
        // lower index first, the tie rule the sampler must follow.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](uint32_t a, uint32_t b) { return weights_[a] > weights_[b]; });
        while (count_ < order_.size()) {
            kept_ += weights_[order_[count_++]];
            // The entry that reaches the bound is counted before the loop stops, so a top_p of 0
            // still keeps one.
            if (kept_ >= top_p * total) {
                break;
            }
        }
    }

    uint32_t sample() {
        // Repeats the arithmetic of LogitsSampler::uniform and takes one number from the generator
        // per draw. A second call to rng_ on either side would put the two sequences out of step.
        const double target = static_cast<double>(rng_() >> 11) * 0x1.0p-53 * kept_;
        double acc = 0;
        for (size_t i = 0; i < count_; ++i) {
            acc += weights_[order_[i]];
            if (target < acc) {
                return order_[i];
            }
        }
        return order_[count_ - 1];
    }

  private:
    std::mt19937_64 rng_;
    std::vector<double> weights_;
    std::vector<uint32_t> order_;
    double kept_ = 0;
    size_t count_ = 0;
};

// The values a normal_distribution yields may differ between standard libraries, but the sampler
// and the reference are given the same vector, so the comparison holds with any of them.
std::vector<float> normal_logits(size_t n, float spread, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, spread);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

TEST(Sampler, NucleusMatchesAFullSortOfTheWeights) {
    // Weights 1, 0.51 ×4 and 0.3 ×10 (temperature 1): counted at their groups' ceilings the first
    // five look enough for 55% of the total, but they hold less, so the selection must widen.
    std::vector<float> short_first = {0.0f};
    short_first.insert(short_first.end(), 4, std::log(0.51f));
    short_first.insert(short_first.end(), 10, std::log(0.3f));
    std::vector<float> with_neg_inf = normal_logits(4000, 2.0f, 5);
    // Masks every third entry, index 0 included, so weights of zero are spread through the whole
    // vocabulary.
    for (size_t i = 0; i < with_neg_inf.size(); i += 3) {
        with_neg_inf[i] = -kInf;
    }
    std::vector<float> ties(300, 1.0f);
    // At temperature 1 the 40 raised entries weigh 1 each and the other 260 about 0.368, a total
    // near 135.7. The bound of 0.4 is about 54.3, so 39 of the lighter ones join, and by the tie
    // rule these are indices 0 to 38. The highest index in the nucleus is then 139.
    std::fill(ties.begin() + 100, ties.begin() + 140, 2.0f);
    const struct {
        std::string name;
        std::vector<float> logits;
        double temperature, top_p;
        size_t max_drawn;  // no token above this index may be drawn
    } cases[] = {
        {"single heavy entry", {9.0f, 0.0f, 0.5f, 0.1f}, 0.5, 0.5, 0},
        {"top_p of 0 keeps the heaviest", normal_logits(1000, 3.0f, 1), 1.0, 0.0, 999},
        {"first selection short of the nucleus", short_first, 1.0, 0.55, 5},
        {"first selection beyond the nucleus", normal_logits(32000, 3.0f, 2), 0.8, 0.9, 31999},
        {"top_p just below 1 takes nearly all", normal_logits(5000, 1.0f, 3), 1.0, 0.999999, 4999},
        {"all-equal logits: the lower half", std::vector<float>(1000, 0.25f), 0.7, 0.5, 499},
        {"ties split by index", ties, 1.0, 0.4, 139},
        {"-inf entries never drawn", with_neg_inf, 1.3, 0.95, 3999},
        {"vocabulary of 128k", normal_logits(128256, 3.0f, 4), 0.7, 0.95, 128255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One sampler serves all 50 draws, so its working buffers are also tested when they still
        // hold the previous draw's contents.
        LogitsSampler sampler(77, c.temperature, c.top_p);
        SortedNucleusReference reference(77, c.logits, c.temperature, c.top_p);
        for (int i = 0; i < 50; ++i) {
            const uint32_t t = *sampler.sample(c.logits);
            ASSERT_EQ(t, reference.sample()) << "draw " << i;
            ASSERT_LE(t, c.max_drawn);
            ASSERT_NE(c.logits[t], -kInf);
        }
    }
}

TEST(Sampler, RejectsInvalidDistributions) {
    LogitsSampler s(1, 0.8, std::nullopt);
    for (const auto& logits : {std::vector<float>{1.0f, kNaN}, std::vector<float>{kInf, 0.0f},
                               std::vector<float>{-kInf, -kInf}, std::vector<float>{}}) {
        auto r = s.sample(logits);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ModelError::Kind::Sampling);
    }
    // The same sampler must still work after its failures, and a single finite logit is enough to
    // form a distribution.
    EXPECT_EQ(*s.sample(std::vector<float>{-kInf, 0.0f}), 1U);
}

TEST(RepeatPenalty, DividesPositiveAndMultipliesNegativeOncePerDistinctId) {
    std::vector<float> logits = {2.0f, -2.0f, 4.0f, 0.0f, 1.0f};
    const std::vector<uint32_t> tokens = {4, 0, 1, 1, 2, 99};
    // The window of five leaves out the leading 4, so the last logit stays 1. Id 1 occurs twice
    // but goes from -2 to -4 only once, and 99 lies beyond the five logits and is ignored.
    apply_repeat_penalty(logits, tokens, 2.0f, 5);  // window: 0, 1, 1, 2, 99
    EXPECT_EQ(logits, (std::vector<float>{1.0f, -4.0f, 2.0f, 0.0f, 1.0f}));
}

TEST(GreedyFallback, SkipsNaNAndPrefersTheLaterIndexOnTies) {
    EXPECT_EQ(*greedy_fallback(std::vector<float>{kNaN, 1.0f, 3.0f, kNaN, 3.0f, 2.0f}), 4U);
    // LogitsSampler::sample rejects this row, but the fallback accepts it and takes the last
    // index.
    EXPECT_EQ(*greedy_fallback(std::vector<float>{-kInf, -kInf}), 1U);
    EXPECT_EQ(*greedy_fallback(std::vector<float>{0.0f, -0.0f}), 0U);  // +0 above -0
    EXPECT_EQ(greedy_fallback(std::vector<float>{kNaN, kNaN}).error().message,
              "all logits are NaN");
}

TEST(SampleNextToken, FallsBackToGreedyWithAWarningOrFailsWithBothCauses) {
    LogitsSampler s(1, 0.8, std::nullopt);
    // The NaN makes the sampler fail; the fallback skips it and finds 5 at index 2.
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
    // The penalty turns 3 into 1.5, below the 2 of token 1. With a penalty of 1 on the next line,
    // token 0 leads again.
    EXPECT_EQ(sample_next_token(greedy, logits, history, 2.0f, 64)->token, 1U);
    EXPECT_EQ(sample_next_token(greedy, logits, history, 1.0f, 64)->token, 0U);
    EXPECT_EQ(logits[0], 3.0f);
}

}  // namespace
}  // namespace corvanta_inference
