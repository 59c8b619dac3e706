#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/model_error.hpp"

namespace corvanta_inference {

// Draws tokens from logits: greedy (the highest logit, the first one on ties) when the
// temperature is 0 or less; otherwise nucleus sampling at `top_p` when given; otherwise
// sampling from softmax(logits / temperature) over the whole vocabulary. The random generator is
// seeded once, so the same seed and logits give the same tokens. The nucleus is the smallest set of
// the heaviest entries (the lower index first among equal weights) whose weights reach `top_p` of
// the total; the draw is renormalised over it. It is found without sorting the vocabulary: the
// weights are grouped by magnitude and only the groups the nucleus reaches into are sorted.
class LogitsSampler {
  public:
    LogitsSampler(uint64_t seed, double temperature, std::optional<double> top_p);

    // Fails (kind Sampling) on logits that do not form a distribution: NaN, +infinity, or
    // nothing but -infinity.
    [[nodiscard]] std::expected<uint32_t, ModelError> sample(std::span<const float> logits);

  private:
    struct Candidate {
        double weight;
        uint32_t index;
    };

    [[nodiscard]] double uniform();
    // Draws from the nucleus of weights_ (their sum `total`) at `top_p` below 1.
    [[nodiscard]] uint32_t sample_nucleus(double top_p, double total);

    std::mt19937_64 rng_;
    double temperature_;
    std::optional<double> top_p_;
    // Working buffers, kept between draws: the weight of every entry, its magnitude group, and the
    // entries of the groups the nucleus reaches into.
    std::vector<double> weights_;
    std::vector<uint16_t> groups_;
    std::vector<Candidate> candidates_;
};

// For each distinct id among the last `last_n` entries of `tokens` (all of them when fewer):
// a logit of 0 or more is divided by `penalty`, a negative one multiplied by it.
void apply_repeat_penalty(std::span<float> logits, std::span<const uint32_t> tokens, float penalty,
                          size_t last_n);

// The index of the largest non-NaN logit under the total order of floats, the later index on
// ties. Fails with "all logits are NaN" or "token index exceeds u32".
[[nodiscard]] std::expected<uint32_t, ModelError> greedy_fallback(std::span<const float> logits);

struct SampledToken {
    uint32_t token = 0;
    std::optional<std::string> warning;  // set when the greedy fallback chose the token
};

// One sampling step: repeat penalty on a copy of the logits (unless the penalty is exactly 1),
// then the sampler, then the greedy fallback when the sampler fails. The warning reads
// "invalid sampling distribution (<error>); used greedy token <index>"; a failed fallback gives
// "sampling failed (<sampler error>); greedy fallback failed (<fallback error>)".
[[nodiscard]] std::expected<SampledToken, ModelError> sample_next_token(
    LogitsSampler& sampler, std::span<const float> logits, std::span<const uint32_t> all_tokens,
    float repeat_penalty, size_t repeat_last_n);

}  // namespace corvanta_inference
