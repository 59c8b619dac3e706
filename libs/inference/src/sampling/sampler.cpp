/*
 * Turns a row of logits into one token. sample_next_token applies the repeat penalty to a copy,
 * asks LogitsSampler::sample for a token and turns to greedy_fallback if that fails. sample checks
 * the logits, then either returns the highest one or fills weights_ and draws, over the whole
 * vocabulary or through sample_nucleus, which relies on the weights_ just written. A draw advances
 * the generator once, while greedy picks and failures leave it alone, so the order of calls on one
 * sampler decides its tokens.
 */
#include "sampling/sampler.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "kernels/kernels.hpp"

namespace corvanta_inference {

namespace {

std::unexpected<ModelError> sampling_error(std::string message) {
    return std::unexpected(model_error(ModelError::Kind::Sampling, std::move(message)));
}

// Maps a float to an integer with the same order as the IEEE total order.
int32_t total_order_key(float f) {
    int32_t i = 0;
    std::memcpy(&i, &f, sizeof i);
    // The bit patterns of negative floats grow with their magnitude, so flipping the lower 31 bits
    // reverses their order. -0.0 becomes -1, just below the 0 of +0.0.
    return i < 0 ? static_cast<int32_t>(i ^ 0x7FFFFFFF) : i;
}

// Weights (in [0, 1]) fall into groups by magnitude, four per octave from 1 down: group g holds the
// weights whose bit patterns lie in (one − (g+1)·2^50, one − g·2^50]. The last group also takes
// every lighter weight, 0 included.
constexpr size_t kSamplerGroups = 1024;
// The bit pattern of the double 1.0.
constexpr uint64_t kSamplerOneBits = 0x3FF0000000000000;

// Bit patterns of non-negative doubles sort like their values, and the shift by 50 keeps the
// exponent and the top two mantissa bits, hence four groups per octave. 0.5 lies 2^52 below 1.0 in
// bits, so it lands in group 4; 0 would give 4092 and is capped at 1023.
size_t sampler_weight_group(double w) {
    const auto bits = std::bit_cast<uint64_t>(w);
    if (bits >= kSamplerOneBits) {
        return 0;
    }
    return static_cast<size_t>(
        std::min<uint64_t>((kSamplerOneBits - bits) >> 50, kSamplerGroups - 1));
}

// The heaviest weight group g can hold.
double sampler_group_ceiling(size_t g) {
    // Group 1 gives 0.875 and group 4 gives 0.5. Except for the last group, the ceiling of g + 1
    // also lies just below everything in group g, so sample_nucleus uses it as that group's floor.
    return std::bit_cast<double>(kSamplerOneBits - (static_cast<uint64_t>(g) << 50));
}

}  // namespace

LogitsSampler::LogitsSampler(uint64_t seed, double temperature, std::optional<double> top_p)
    : rng_(seed), temperature_(temperature), top_p_(top_p) {}

double LogitsSampler::uniform() {
    // Keeps the top 53 bits, as many as a double holds exactly, so the result is a multiple of
    // 2^-53 in [0, 1) and never rounds up to 1.
    return static_cast<double>(rng_() >> 11) * 0x1.0p-53;
}

std::expected<uint32_t, ModelError> LogitsSampler::sample(std::span<const float> logits) {
    if (logits.empty()) {
        return sampling_error("invalid distribution: no logits");
    }
    if (logits.size() > std::numeric_limits<uint32_t>::max()) {
        return sampling_error("invalid distribution: too many logits");
    }
    size_t best = 0;
    for (size_t i = 0; i < logits.size(); ++i) {
        const float v = logits[i];
        // -infinity passes, since it only means a weight of zero.
        if (std::isnan(v) || v == std::numeric_limits<float>::infinity()) {
            return sampling_error("invalid distribution: logits contain NaN or infinity");
        }
        if (v > logits[best]) {
            best = i;
        }
    }
    const float max_logit = logits[best];
    if (max_logit == -std::numeric_limits<float>::infinity()) {
        return sampling_error("invalid distribution: every weight is zero");
    }
    // Written as a negation so that a NaN temperature also takes the greedy path.
    if (!(temperature_ > 0)) {
        return static_cast<uint32_t>(best);
    }
    weights_.resize(logits.size());
    const double total = kernels::active_kernels().exp_weights(
        logits.data(), max_logit, temperature_, weights_.data(), logits.size());
    if (!std::isfinite(total) || total <= 0) {
        return sampling_error("invalid distribution: weights do not sum to a positive number");
    }
    if (top_p_ && *top_p_ < 1.0) {
        return sample_nucleus(*top_p_, total);
    }
    // The target is scaled by the total, so the weights need no normalising. With weights 1 and
    // 0.5, a target of 1.2 passes the first (1.2 >= 1) and picks the second (1.2 < 1.5). An entry
    // of weight 0 leaves acc unchanged and so cannot be picked here.
    const double target = uniform() * total;
    double acc = 0;
    size_t last_positive = 0;
    for (size_t i = 0; i < weights_.size(); ++i) {
        if (weights_[i] > 0) {
            last_positive = i;
        }
        acc += weights_[i];
        if (target < acc) {
            return static_cast<uint32_t>(i);
        }
    }
    // Reached when rounding leaves acc at or below the target, as the kernel may have summed in
    // another order. The last entry with a positive weight is returned, so a masked token at the
    // end is not drawn.
    return static_cast<uint32_t>(last_positive);
}

uint32_t LogitsSampler::sample_nucleus(double top_p, double total) {
    const size_t n = weights_.size();
    groups_.resize(n);
    std::array<uint32_t, kSamplerGroups> counts{};
    for (size_t i = 0; i < n; ++i) {
        const auto g = static_cast<uint16_t>(sampler_weight_group(weights_[i]));
        groups_[i] = g;
        ++counts[g];
    }
    const double bound = top_p * total;
    // The last group of the first gathering: the groups that could reach the bound if every entry
    // weighed its group's ceiling (`floors` false), or surely reach it counted at their floors.
    const auto reaching = [&](bool floors) {
        double reach = 0;
        size_t g = 0;
        for (; g + 1 < kSamplerGroups; ++g) {
            // Ceilings overestimate the weight gathered and may stop too early; floors
            // underestimate it and stop late enough.
            reach += counts[g] * sampler_group_ceiling(floors ? g + 1 : g);
            if (reach >= bound) {
                break;
            }
        }
        return g;
    };
    std::array<uint32_t, kSamplerGroups + 1> start{};
    for (size_t g = 0; g < kSamplerGroups; ++g) {
        // start[g] is the slot of group g's first entry in candidates_. Each group has its final
        // place from the outset, so a later gathering leaves earlier groups untouched.
        start[g + 1] = start[g] + counts[g];
    }
    candidates_.resize(n);
    auto gather = [&](size_t lo, size_t hi) {
        std::array<uint32_t, kSamplerGroups> next{};
        std::copy(start.begin() + static_cast<std::ptrdiff_t>(lo),
                  start.begin() + static_cast<std::ptrdiff_t>(hi) + 1,
                  next.begin() + static_cast<std::ptrdiff_t>(lo));
        for (size_t i = 0; i < n; ++i) {
            const size_t g = groups_[i];
            if (g >= lo && g <= hi) {
                candidates_[next[g]++] = Candidate{weights_[i], static_cast<uint32_t>(i)};
            }
        }
    };
    // Heaviest first, the lower index first on ties: the order of a stable sort by weight.
    const auto heavier = [](const Candidate& a, const Candidate& b) {
        return a.weight > b.weight || (a.weight == b.weight && a.index < b.index);
    };
    // The heaviest groups first; when their entries fall short of the bound, the groups that surely
    // reach it, then (only through rounding) the rest.
    size_t gathered = reaching(false);
    gather(0, gathered);
    bool widened = false;
    double kept = 0;
    size_t count = 0;
    bool reached = false;
    for (size_t g = 0; g < kSamplerGroups && !reached; ++g) {
        if (g > gathered) {
            // Weights 1, 0.51 ×4 and 0.3 ×10 with top_p 0.55 show the widening: the bound is about
            // 3.32. At ceilings, groups 0 to 3 count 1 + 4 · 0.625 = 3.5, but really hold 3.04. At
            // floors the count passes the bound in group 7, so groups 4 to 7 are gathered next.
            // The max keeps hi from falling below g.
            const size_t hi = widened ? kSamplerGroups - 1 : std::max(reaching(true), g);
            gather(g, hi);
            gathered = hi;
            widened = true;
        }
        auto* begin = candidates_.data() + start[g];
        auto* end = candidates_.data() + start[g + 1];
        // Sorting inside one group is enough, because every entry of a group outweighs those of
        // the next.
        std::sort(begin, end, heavier);
        for (const Candidate* c = begin; c != end; ++c) {
            kept += c->weight;
            ++count;
            // Tested after adding, so the nucleus holds at least one entry even when top_p is 0.
            if (kept >= bound) {
                reached = true;
                break;
            }
        }
    }
    const double target = uniform() * kept;
    double acc = 0;
    for (size_t i = 0; i < count; ++i) {
        acc += candidates_[i].weight;
        if (target < acc) {
            return candidates_[i].index;
        }
    }
    return candidates_[count - 1].index;
}

void apply_repeat_penalty(std::span<float> logits, std::span<const uint32_t> tokens, float penalty,
                          size_t last_n) {
    const size_t start = tokens.size() > last_n ? tokens.size() - last_n : 0;
    std::unordered_set<uint32_t> seen;
    for (size_t i = start; i < tokens.size(); ++i) {
        const uint32_t id = tokens[i];
        // Ids outside the vocabulary are skipped, and the set makes a repeated id count once.
        if (id >= logits.size() || !seen.insert(id).second) {
            continue;
        }
        float& v = logits[id];
        // With a penalty above 1 both branches lower the logit; dividing a negative one would
        // raise it, -2 / 2 being -1.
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
        // `found` is needed because a key of 0 is a real value (+0.0). >= moves to the later index
        // on ties, whereas sample keeps the first.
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
    // Works on the penalised copy, so the penalty still counts in the fallback.
    auto fallback = greedy_fallback(work);
    if (!fallback) {
        return sampling_error("sampling failed (" + drawn.error().message +
                              "); greedy fallback failed (" + fallback.error().message + ")");
    }
    return SampledToken{*fallback, "invalid sampling distribution (" + drawn.error().message +
                                       "); used greedy token " + std::to_string(*fallback)};
}

}  // namespace corvanta_inference
