#pragma once

// The configured on-device model as the AI service runs it: one object per configured model,
// shared by the operations that are still using it. Every call blocks its (background) thread
// until the core is done.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvanta/llm_engine.hpp"

namespace corvanta::desktop {

class LanguageEngine {
  public:
    virtual ~LanguageEngine() = default;

    [[nodiscard]] virtual corvanta_core::LlmResultOf<std::string> draftGreeting(
        std::string_view contactName, std::string_view occasion) = 0;
    [[nodiscard]] virtual corvanta_core::LlmResultOf<std::vector<std::string>> breakDownTask(
        std::string_view title, std::string_view description) = 0;
    [[nodiscard]] virtual corvanta_core::LlmResultOf<std::string> weeklyReviewLede(
        std::string_view context) = 0;
    [[nodiscard]] virtual corvanta_core::LlmResultOf<corvanta_core::ExtractedActivityDetails>
    generateActivityFromThread(std::string_view content, std::string_view today) = 0;
    [[nodiscard]] virtual corvanta_core::LlmResultOf<corvanta_core::ParsedActivity>
    parseNaturalLanguage(std::string_view input, std::string_view today) = 0;
    [[nodiscard]] virtual corvanta_core::LlmResultOf<std::string> streamResponse(
        std::string_view prompt, const std::shared_ptr<corvanta_core::TokenSink>& sink,
        const std::shared_ptr<corvanta_core::GenerationCancel>& cancel) = 0;
    [[nodiscard]] virtual corvanta_core::LlmResultOf<std::string> streamDraftReply(
        std::string_view conversation, const std::shared_ptr<corvanta_core::TokenSink>& sink,
        const std::shared_ptr<corvanta_core::GenerationCancel>& cancel) = 0;
    [[nodiscard]] virtual corvanta_core::LlmResultOf<std::vector<std::string>> extractCommitments(
        std::string_view content) = 0;
    // True when the weights were freed for lack of use over `idleSeconds`.
    virtual bool unloadIfIdle(std::uint64_t idleSeconds) = 0;
    // The core's engine underneath, for the chat; none for a stand-in.
    [[nodiscard]] virtual std::shared_ptr<corvanta_core::LlmEngine> core() const = 0;
};

[[nodiscard]] std::shared_ptr<LanguageEngine> languageEngineOver(
    std::shared_ptr<corvanta_core::LlmEngine> engine);

}  // namespace corvanta::desktop
