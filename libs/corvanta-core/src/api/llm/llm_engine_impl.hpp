#pragma once

// What an engine holds, and the steps every generating method shares: admission, the deferred
// load with its failure latch, the generation itself and the mapping of its outcome.
//
// Lock order: admission (the arbiter's lock is held only inside admission and release), then
// `loaded_mu`, then the model's own lock (inside the runtime), then the short `last_used_mu` and
// `chat_cache_mu`. The retrieval counter's lock is taken under `loaded_mu` (a load shares its
// tokenizer, an unload releases it) and never takes another.

#include "ai/chat_format.hpp"
#include "ai/llm_runtime.hpp"
#include "ai/prompts.hpp"
#include "api/llm/chat_context.hpp"
#include "api/llm/engine_arbiter.hpp"
#include "base/clock.hpp"
#include "corvanta/llm_engine.hpp"
#include "store/catalogue/ai_prompt.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core {

struct LlmEngine::Impl {
    std::string model_path;
    std::string tokenizer_path;
    ai::ChatFormat chat_format = ai::ChatFormat::ChatMl;
    // Source of prompt overrides; may be absent.
    std::shared_ptr<StorageHandle> prompts;
    std::shared_ptr<const corvanta_base::clock::Clock> clock;

    std::mutex loaded_mu;
    // Guarded by loaded_mu: empty until the first load and after an idle unload.
    std::optional<ai::LocalModel> loaded;

    std::mutex last_used_mu;
    // Guarded by last_used_mu: the clock's monotonic reading when the last generation attempt on
    // a loaded model or the last successful preload ended.
    std::optional<double> last_used;

    // Set by a failed load, never cleared.
    std::atomic<bool> load_failed{false};

    std::mutex chat_cache_mu;
    // Guarded by chat_cache_mu.
    std::optional<ai::ChatCacheKey> chat_cache;

    // Counts chat-retrieval tokens with the tokenizer file; its own lock, apart from the model's.
    // Holds the tokenizer the loaded model shares, and none once the idle model is freed.
    std::unique_ptr<api::llm::RetrievalTokenCounter> retrieval_tokenizer;

    // The override rows, or null without a store.
    [[nodiscard]] const store::AiPromptRepository* prompt_store() const noexcept;

    void mark_used();
    void clear_chat_cache();
};

// Internal access to an engine: building one on a given clock, and its state.
struct LlmEngineAccess {
    [[nodiscard]] static LlmResultOf<std::shared_ptr<LlmEngine>> configure(
        std::string_view model_path, std::string_view tokenizer_path, std::string_view chat_format,
        std::shared_ptr<StorageHandle> prompts,
        std::shared_ptr<const corvanta_base::clock::Clock> clock);

    [[nodiscard]] static LlmEngine::Impl& impl(LlmEngine& engine) noexcept { return *engine.impl_; }
};

namespace api::llm {

enum class Lane {
    Interactive,
    Background,
};

// The settings of every generation: only the token limit and the temperature vary.
[[nodiscard]] ai::GenerationSettings generation_settings(std::uint32_t max_tokens,
                                                         double temperature) noexcept;

[[nodiscard]] CoreLlmError unavailable(std::string text);
[[nodiscard]] CoreLlmError other(std::string text);
[[nodiscard]] CoreLlmError preempted();

// The model, loaded now when nothing is; `lock` must hold engine.loaded_mu. A failure sets the
// failure latch and fails with Unavailable and the load error's text.
[[nodiscard]] LlmResultOf<ai::LocalModel*> ensure_loaded(LlmEngine::Impl& engine,
                                                         const std::unique_lock<std::mutex>& lock);

// Why a generation left its loop early.
struct StreamOutcome {
    std::string text;
    bool cancelled = false;
    bool preempted = false;
};

// One generation of an already rendered prompt on an admitted lane: the failure latch, the
// load, the token loop with the sink fed each text delta, `cancel` and (when `preemptible`)
// waiting interactive work checked between tokens, then the use recorded (also after a failed
// run). Run-time failures are Other.
[[nodiscard]] LlmResultOf<StreamOutcome> run_admitted(
    LlmEngine::Impl& engine, std::string_view prompt, const ai::GenerationSettings& settings,
    TokenSink* sink, const GenerationCancel* cancel, bool preemptible);

// As run_admitted on a model already loaded, with engine.loaded_mu held by the caller.
[[nodiscard]] LlmResultOf<StreamOutcome> run_loaded(LlmEngine::Impl& engine, ai::LocalModel& model,
                                                    std::string_view prompt,
                                                    const ai::GenerationSettings& settings,
                                                    TokenSink* sink, const GenerationCancel* cancel,
                                                    bool preemptible);

// One single-turn generation on `lane` (the shared path of raw generation and the task
// methods): Preempted when background work yields.
[[nodiscard]] LlmResultOf<std::string> generate_on_lane(LlmEngine::Impl& engine, Lane lane,
                                                        std::string_view system_prompt,
                                                        std::string_view user_prompt,
                                                        std::uint32_t max_tokens,
                                                        double temperature);

// Runs `body`, turning an exception that escapes it into Other with its text (nothing thrown
// crosses the engine's boundary; the admission and locks taken inside unwind first).
template <class T, class F>
[[nodiscard]] LlmResultOf<T> guarded(F&& body) noexcept;

}  // namespace api::llm
}  // namespace corvanta_core

#include <exception>

namespace corvanta_core::api::llm {

template <class T, class F>
LlmResultOf<T> guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        return std::unexpected(other(e.what()));
    } catch (...) {
        return std::unexpected(other("unknown exception"));
    }
}

}  // namespace corvanta_core::api::llm
