#pragma once

// Choosing the next token of a generation from the logits of the last position. Internal to
// the AI area (it exposes the inference library's sampler).

#include "ai/llm_error.hpp"
#include "ai/llm_runtime.hpp"
#include "sampling/sampler.hpp"

#include <cstdint>
#include <span>

namespace corvanta_core::ai {

// Greedy when the temperature is 0 or less, otherwise nucleus sampling at `top_p` when given,
// otherwise the softmax of logits / temperature; seeded with the settings' seed.
[[nodiscard]] corvanta_inference::LogitsSampler make_sampler(const GenerationSettings& settings);

// The repeat penalty over the last `repeat_last_n` of `all_tokens` (unless it is exactly 1), then
// the sampler; when the sampler fails, greedy on the penalised logits with NaN skipped, logging
// "invalid sampling distribution (<error>); used greedy token <index>". Fails with "sampling
// failed (<sampler error>); greedy fallback failed (<fallback error>)".
[[nodiscard]] LlmResult<std::uint32_t> sample_next_token(corvanta_inference::LogitsSampler& sampler,
                                                         std::span<const float> logits,
                                                         std::span<const std::uint32_t> all_tokens,
                                                         const GenerationSettings& settings);

}  // namespace corvanta_core::ai
