/*
 * Adapts the core's language model engine to the interface the desktop uses. Each call is passed
 * straight to the shared core engine and its result, including any error, is returned unchanged,
 * so no policy, caching or locking is added here. The concrete adapter stays private to this file,
 * and languageEngineOver is the way to obtain one.
 */
#include "ai/language_engine.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

// Holds a shared reference, so the core engine lives at least as long as this adapter, even if the
// code that configured it has let go.
class CoreLanguageEngine final : public LanguageEngine {
  public:
    // The engine must not be null, since the methods dereference it unchecked; languageEngineOver
    // ensures this.
    explicit CoreLanguageEngine(std::shared_ptr<core::LlmEngine> engine)
        : engine_(std::move(engine)) {}

    core::LlmResultOf<std::string> draftGreeting(std::string_view contactName,
                                                 std::string_view occasion) override {
        return engine_->draft_greeting(contactName, occasion);
    }
    core::LlmResultOf<std::vector<std::string>> breakDownTask(
        std::string_view title, std::string_view description) override {
        return engine_->break_down_task(title, description);
    }
    core::LlmResultOf<std::string> weeklyReviewLede(std::string_view context) override {
        return engine_->weekly_review_lede(context);
    }
    core::LlmResultOf<core::ExtractedActivityDetails> generateActivityFromThread(
        std::string_view content, std::string_view today) override {
        return engine_->generate_activity_from_thread(content, today);
    }
    core::LlmResultOf<core::ParsedActivity> parseNaturalLanguage(std::string_view input,
                                                                 std::string_view today) override {
        return engine_->parse_natural_language(input, today);
    }
    core::LlmResultOf<std::string> streamResponse(
        std::string_view prompt, const std::shared_ptr<core::TokenSink>& sink,
        const std::shared_ptr<core::GenerationCancel>& cancel) override {
        return engine_->stream_response(prompt, sink, cancel);
    }
    core::LlmResultOf<std::string> streamDraftReply(
        std::string_view conversation, const std::shared_ptr<core::TokenSink>& sink,
        const std::shared_ptr<core::GenerationCancel>& cancel) override {
        return engine_->stream_draft_reply(conversation, sink, cancel);
    }
    core::LlmResultOf<std::vector<std::string>> extractCommitments(
        std::string_view content) override {
        return engine_->extract_commitments(content);
    }
    bool unloadIfIdle(std::uint64_t idleSeconds) override {
        return engine_->unload_if_idle(idleSeconds);
    }
    // Hands out shared ownership, so a caller may keep the core engine alive beyond this adapter.
    std::shared_ptr<core::LlmEngine> core() const override { return engine_; }

  private:
    std::shared_ptr<core::LlmEngine> engine_;
};

}  // namespace

// A null engine gives a null result and not an adapter around nothing, so callers can test the
// returned pointer to learn whether a model is there.
std::shared_ptr<LanguageEngine> languageEngineOver(std::shared_ptr<core::LlmEngine> engine) {
    if (!engine) {
        return nullptr;
    }
    return std::make_shared<CoreLanguageEngine>(std::move(engine));
}

}  // namespace corvanta::desktop
