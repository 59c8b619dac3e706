#include "sampling/sampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_set>
#include <vector>

namespace corvanta_inference {

namespace {

std::unexpected<ModelError> sampling_error(std::string message) {
    return std::unexpected(model_error(ModelError::Kind::Sampling, std::move(message)));
}

// Maps a float to an integer with the same order as the IEEE total order.
int32_t total_order_key(float f) {
    int32_t i = 0;
    std::memcpy(&i, &f, sizeof i);
    return i < 0 ? static_cast<int32_t>(i ^ 0x7FFFFFFF) : i;
}

}  // namespace

LogitsSampler::LogitsSampler(uint64_t seed, double temperature, std::optional<double> top_p)
    : rng_(seed), temperature_(temperature), top_p_(top_p) {}

double LogitsSampler::uniform() {
    return static_cast<double>(rng_() >> 11) * 0x1.0p-53;
}

std::expected<uint32_t, ModelError> LogitsSampler::sample(std::span<const float> logits) {
    if (logits.empty()) {
        return sampling_error("invalid distribution: no logits");
    }
    if (logits.size() > std::numeric_limits<uint32_t>::max()) {
        return sampling_error("invalid distribution: too many logits");
    }
    for (float v : logits) {
        if (std::isnan(v) || v == std::numeric_limits<float>::infinity()) {
            return sampling_error("invalid distribution: logits contain NaN or infinity");
        }
    }
    const float max_logit = *std::max_element(logits.begin(), logits.end());
    if (max_logit == -std::numeric_limits<float>::infinity()) {
        return sampling_error("invalid distribution: every weight is zero");
    }
    if (!(temperature_ > 0)) {
        return static_cast<uint32_t>(std::max_element(logits.begin(), logits.end()) -
                                     logits.begin());
    }
    std::vector<double> probs(logits.size());
    double total = 0;
    for (size_t i = 0; i < logits.size(); ++i) {
        probs[i] = std::exp((static_cast<double>(logits[i]) - max_logit) / temperature_);
        total += probs[i];
    }
    if (!std::isfinite(total) || total <= 0) {
        return sampling_error("invalid distribution: weights do not sum to a positive number");
    }
    if (top_p_ && *top_p_ < 1.0) {
        if (std::isnan(*top_p_)) {
            return sampling_error("invalid distribution: top_p is NaN");
        }
        std::vector<uint32_t> order(probs.size());
        std::iota(order.begin(), order.end(), 0U);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return probs[a] > probs[b]; });
        double kept = 0;
        size_t count = 0;
        while (count < order.size()) {
            kept += probs[order[count]];
            ++count;
            if (kept >= *top_p_ * total) {
                break;
            }
        }
        const double target = uniform() * kept;
        double acc = 0;
        for (size_t i = 0; i < count; ++i) {
            acc += probs[order[i]];
            if (target < acc) {
                return order[i];
            }
        }
        return order[count - 1];
    }
    const double target = uniform() * total;
    double acc = 0;
    size_t last_positive = 0;
    for (size_t i = 0; i < probs.size(); ++i) {
        if (probs[i] > 0) {
            last_positive = i;
        }
        acc += probs[i];
        if (target < acc) {
            return static_cast<uint32_t>(i);
        }
    }
    return static_cast<uint32_t>(last_positive);
}

void apply_repeat_penalty(std::span<float> logits, std::span<const uint32_t> tokens, float penalty,
                          size_t last_n) {
    const size_t start = tokens.size() > last_n ? tokens.size() - last_n : 0;
    std::unordered_set<uint32_t> seen;
    for (size_t i = start; i < tokens.size(); ++i) {
        const uint32_t id = tokens[i];
        if (id >= logits.size() || !seen.insert(id).second) {
            continue;
        }
        float& v = logits[id];
        v = v >= 0 ? v / penalty : v * penalty;
    }
}

std::expected<uint32_t, ModelError> greedy_fallback(std::span<const float> logits) {
    bool found = false;
    size_t best = 0;
    int32_t best_key = 0;
    for (size_t i = 0; i < logits.size(); ++i) {
        if (std::isnan(logits[i])) {
            continue;
        }
        const int32_t key = total_order_key(logits[i]);
        if (!found || key >= best_key) {
            found = true;
            best = i;
            best_key = key;
        }
    }
    if (!found) {
        return sampling_error("all logits are NaN");
    }
    if (best > std::numeric_limits<uint32_t>::max()) {
        return sampling_error("token index exceeds u32");
    }
    return static_cast<uint32_t>(best);
}

std::expected<SampledToken, ModelError> sample_next_token(LogitsSampler& sampler,
                                                          std::span<const float> logits,
                                                          std::span<const uint32_t> all_tokens,
                                                          float repeat_penalty,
                                                          size_t repeat_last_n) {
    std::vector<float> work(logits.begin(), logits.end());
    if (repeat_penalty != 1.0f) {
        apply_repeat_penalty(work, all_tokens, repeat_penalty, repeat_last_n);
    }
    auto drawn = sampler.sample(work);
    if (drawn) {
        return SampledToken{*drawn, std::nullopt};
    }
    auto fallback = greedy_fallback(work);
    if (!fallback) {
        return sampling_error("sampling failed (" + drawn.error().message +
                              "); greedy fallback failed (" + fallback.error().message + ")");
    }
    return SampledToken{*fallback, "invalid sampling distribution (" + drawn.error().message +
                                       "); used greedy token " + std::to_string(*fallback)};
}

}  // namespace corvanta_inference
