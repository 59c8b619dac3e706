#pragma once

// The on-device language model as the application uses it. One `LlmEngine` stands for one
// downloaded model: it loads the weights on first use, frees them when idle, and runs every
// generation on the caller's thread, blocking it. One process-wide arbiter admits one generation
// at a time across all engines, on two lanes: interactive work (what a user waits for) goes
// first, and background work waits while interactive work is pending and stops at its next
// token (failing with Preempted) when interactive work arrives.

#include "base/error.hpp"
#include "corvanta/chat_context.hpp"
#include "corvanta/llm_error.hpp"
#include "corvanta/llm_records.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

class StorageHandle;

// Stops a streaming generation from another thread: observed at the next token, and by a request
// still waiting for the interactive lane at once.
class GenerationCancel {
  public:
    [[nodiscard]] static std::shared_ptr<GenerationCancel> create();

    // Sets the flag, then wakes every request waiting for a lane.
    void cancel();
    [[nodiscard]] bool is_cancelled() const noexcept;

    GenerationCancel(const GenerationCancel&) = delete;
    GenerationCancel& operator=(const GenerationCancel&) = delete;

  private:
    GenerationCancel() = default;
    std::atomic<bool> cancelled_{false};
};

// Receives streamed text on the generating thread, one piece per call, between two decode steps
// (a slow sink slows generation). Never called after the streaming method has returned. An
// exception thrown by it is caught and logged.
class TokenSink {
  public:
    virtual ~TokenSink() = default;
    virtual void on_token(std::string token) = 0;
};

// Stable isolation keys of one chat request; the engine adds the digest of the rendered prompt.
struct ChatCacheContext {
    std::string account_id;
    std::string session_id;
    std::string model_slug;
};

// The largest rendered chat prompt, in tokens, that a chat call accepts.
inline constexpr std::uint32_t kMaxSafePrefillTokens = 1024;

class LlmEngine {
  public:
    struct Impl;

    // No file is read: the weights load on first use. `chat_format` is a catalogue format name
    // ("chatml", "llama3", "mistral" and their aliases); another name fails with Unavailable
    // "unknown chat format: <name>". `prompts`, when given, supplies prompt overrides.
    [[nodiscard]] static LlmResultOf<std::shared_ptr<LlmEngine>> configure(
        std::string_view model_path, std::string_view tokenizer_path, std::string_view chat_format,
        std::shared_ptr<StorageHandle> prompts);

    ~LlmEngine();
    LlmEngine(const LlmEngine&) = delete;
    LlmEngine& operator=(const LlmEngine&) = delete;

    // ---- loading --------------------------------------------------------------------------
    // False once a load attempt has failed (for good, on this engine).
    [[nodiscard]] bool is_available() const noexcept;
    // Loads the weights now; true when the model is usable. Counts as a use.
    [[nodiscard]] bool preload();
    // Frees the model when it has not been used for `idle_secs` (0: whenever loaded); true when
    // it unloaded. The next generation loads it again.
    bool unload_if_idle(std::uint64_t idle_secs);

    // ---- raw one-shot generation -------------------------------------------------------------
    // Interactive lane.
    [[nodiscard]] LlmResultOf<std::string> generate(std::string_view system_prompt,
                                                    std::string_view user_prompt,
                                                    std::uint32_t max_tokens, double temperature);
    // Background lane; may fail with Preempted.
    [[nodiscard]] LlmResultOf<std::string> generate_background_response(
        std::string_view system_prompt, std::string_view user_prompt, std::uint32_t max_tokens,
        double temperature);

    // ---- chat and streaming ------------------------------------------------------------------
    // Each returns the whole generated text, trimmed (the authoritative text: the pieces handed
    // to the sink may hold back an incomplete character), also when cancelled during decoding
    // (the text so far).

    // Multi-turn chat on the interactive lane. Turns alternate "user", "assistant", ... and end
    // with a user turn; a rendered prompt over kMaxSafePrefillTokens fails. Cancelled before
    // admission: the empty text.
    [[nodiscard]] LlmResultOf<std::string> chat(std::string_view system_prompt,
                                                const std::vector<ChatTurn>& turns,
                                                std::uint32_t max_tokens, double temperature,
                                                const std::shared_ptr<TokenSink>& sink,
                                                const std::shared_ptr<GenerationCancel>& cancel);
    // As chat; with a cache context, the identity of a completed chat is kept so that the next
    // request with the same keys and the same rendered prompt is recognised.
    [[nodiscard]] LlmResultOf<std::string> chat_with_cache_context(
        std::string_view system_prompt, const std::vector<ChatTurn>& turns,
        std::uint32_t max_tokens, double temperature, const std::shared_ptr<TokenSink>& sink,
        const std::shared_ptr<GenerationCancel>& cancel,
        const std::optional<ChatCacheContext>& cache_context);
    // Forgets the stored chat identity.
    void invalidate_chat_cache();
    // A reply draft streamed into the composer (interactive lane). Cancelled before admission:
    // Other "generation cancelled".
    [[nodiscard]] LlmResultOf<std::string> stream_draft_reply(
        std::string_view conversation, const std::shared_ptr<TokenSink>& sink,
        const std::shared_ptr<GenerationCancel>& cancel);
    // A free-form answer on the background lane: Preempted when interactive work arrives, unless
    // it was cancelled too (then the text so far).
    [[nodiscard]] LlmResultOf<std::string> stream_response(
        std::string_view prompt, const std::shared_ptr<TokenSink>& sink,
        const std::shared_ptr<GenerationCancel>& cancel);

    // ---- task methods ------------------------------------------------------------------------
    // `today` is an ISO-8601 date. Model answers that ignore the requested format give empty or
    // partial records, never an error.

    // Background lane.
    [[nodiscard]] LlmResultOf<std::string> summarize_activities(std::string_view activity_list);
    [[nodiscard]] LlmResultOf<std::string> weekly_review_lede(std::string_view context);
    [[nodiscard]] LlmResultOf<ExtractedActionItems> extract_action_items(std::string_view content);
    [[nodiscard]] LlmResultOf<std::string> generate_response(std::string_view prompt);
    [[nodiscard]] LlmResultOf<std::vector<std::string>> extract_commitments(
        std::string_view content);
    [[nodiscard]] LlmResultOf<ExtractedActivityDetails> generate_activity_from_thread(
        std::string_view content, std::string_view today);

    // Interactive lane.
    [[nodiscard]] LlmResultOf<ParsedActivity> parse_natural_language(std::string_view input,
                                                                     std::string_view today);
    [[nodiscard]] LlmResultOf<std::string> draft_reply(std::string_view conversation);
    [[nodiscard]] LlmResultOf<std::string> draft_greeting(std::string_view contact_name,
                                                          std::string_view occasion);
    [[nodiscard]] LlmResultOf<std::vector<std::string>> break_down_task(
        std::string_view title, std::string_view description);

    // ---- chat retrieval ----------------------------------------------------------------------
    // Local evidence for a chat question from the engine's store, fitted to the window minus the
    // reserved tokens and counted with the model's tokenizer file (loaded apart from the weights;
    // approximated when it cannot be read). Holds the interactive lane for the whole call.
    [[nodiscard]] LlmResultOf<RagContext> assemble_chat_context(std::string_view query,
                                                                std::uint32_t context_window_tokens,
                                                                std::uint32_t reserved_tokens);

  private:
    friend struct LlmEngineAccess;
    explicit LlmEngine(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_core
