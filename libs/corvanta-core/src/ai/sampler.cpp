/*
 * Adapts the inference library's sampler to the generation settings, turning its errors into
 * LlmError and its warnings into log lines.
 */
#include "ai/sampler.hpp"

#include "base/logging.hpp"

namespace corvanta_core::ai {

corvanta_inference::LogitsSampler make_sampler(const GenerationSettings& settings) {
    return corvanta_inference::LogitsSampler(settings.seed, settings.temperature, settings.top_p);
}

LlmResult<std::uint32_t> sample_next_token(corvanta_inference::LogitsSampler& sampler,
                                           std::span<const float> logits,
                                           std::span<const std::uint32_t> all_tokens,
                                           const GenerationSettings& settings) {
    // The sampler is taken by reference and carries its state between calls, so a generation
    // should keep using the one from make_sampler.
    auto sampled = corvanta_inference::sample_next_token(
        sampler, logits, all_tokens, settings.repeat_penalty, settings.repeat_last_n);
    if (!sampled) {
        return std::unexpected(LlmError{LlmErrorKind::Failed, sampled.error().display()});
    }
    // A warning still comes with a usable token, so generation goes on.
    if (sampled->warning) {
        corvanta_base::log::warn(kLlmLogTarget, *sampled->warning);
    }
    return sampled->token;
}

}  // namespace corvanta_core::ai
