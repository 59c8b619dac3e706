#pragma once

// The on-device language-model runtime: loading one quantized LLaMA-family model from a GGUF
// file and a tokenizer.json file, and the token loop of one generation (prefill, sampling, stop
// tokens, streamed text deltas). The engine above decides when a model is loaded or dropped,
// which lane runs and when a running generation must stop.
//
// Every generation starts the decoder's key-value cache afresh at position 0; running past the
// model's context length or its key-value cache fails the generation (never an overrun).

#include "ai/chat_format.hpp"
#include "ai/llm_error.hpp"
#include "base/hash.hpp"
#include "corvanta/llm_records.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_inference::tokenizer {
class Tokenizer;
}  // namespace corvanta_inference::tokenizer

namespace corvanta_core::ai {

inline constexpr std::string_view kLlmLogTarget = "corvanta_core::ai::llm";
// Present with any value (the empty one included): generation stays on the CPU.
inline constexpr const char* kForceCpuEnvVar = "CORVANTA_LLM_FORCE_CPU";
// The seed of every generation, so that the same prompt and settings give the same text.
inline constexpr std::uint64_t kGenerationSeed = 299792458;

struct GenerationSettings {
    // Most tokens to generate.
    std::size_t max_tokens = 0;
    // 0 or less: greedy.
    double temperature = 0.0;
    // Nucleus cut-off; absent: the whole vocabulary.
    std::optional<double> top_p;
    // Exactly 1.0 disables the penalty.
    float repeat_penalty = 1.1f;
    // How many trailing tokens (prompt included) the penalty looks at.
    std::size_t repeat_last_n = 64;
    std::uint64_t seed = kGenerationSeed;
};

enum class ComputeDevice {
    Cpu,
    Metal,
};

// One loaded model: the decoder weights with their key-value cache and the tokenizer behind one
// lock, the stop-token ids and the chat format. Generations and fingerprints on one model never
// interleave. An exception escaping while the lock is held poisons the model: every later use
// fails with "llm mutex poisoned".
class LocalModel {
  public:
    struct Impl;

    explicit LocalModel(std::unique_ptr<Impl> impl);
    ~LocalModel();
    LocalModel(LocalModel&&) noexcept;
    LocalModel& operator=(LocalModel&&) noexcept;

    [[nodiscard]] ComputeDevice device() const noexcept;
    // Never empty; in the order of the format's stop-token texts.
    [[nodiscard]] const std::vector<std::uint32_t>& stop_token_ids() const noexcept;
    [[nodiscard]] ChatFormat chat_format() const noexcept;
    // The tokenizer the model encodes and decodes with (a handle: copies share its tables).
    [[nodiscard]] const corvanta_inference::tokenizer::Tokenizer& tokenizer() const noexcept;

    [[nodiscard]] Impl& impl() noexcept { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Loads the model on the CPU (this build has no Metal device: unless kForceCpuEnvVar is set, a
// warning "metal device unavailable (<error>); falling back to CPU" is logged). Fails with
// "load tokenizer: ", "open gguf <path>: ", "read gguf header <path>: " or "build model: " and the
// cause (a file of any architecture but llama fails with "build model"), or with "tokenizer has
// none of the expected stop tokens for <format>; generation would never terminate".
[[nodiscard]] LlmResult<LocalModel> load_local_model(const std::filesystem::path& model_path,
                                                     const std::filesystem::path& tokenizer_path,
                                                     ChatFormat format);
// As above, with the tokenizer already built from the model's tokenizer file: the model shares
// its tables instead of building its own. Fails as above, never with "load tokenizer: ".
[[nodiscard]] LlmResult<LocalModel> load_local_model(
    const std::filesystem::path& model_path,
    const corvanta_inference::tokenizer::Tokenizer& tokenizer, ChatFormat format);

// Receives each new piece of generated text, on the generating thread.
using TextDeltaCallback = std::function<void(std::string_view delta)>;
// Asked at the start of every loop step after the first sampled token, before the stop-token
// test; true leaves the loop, which then finishes as at a stop token.
using GenerationExitCheck = std::function<bool()>;

struct GenerationOutput {
    // The generated tokens decoded with special tokens skipped, trimmed of Unicode white space.
    std::string text;
    // The exit check left the loop.
    bool exited = false;
};

// One generation for an already rendered prompt. Fails with "llm mutex poisoned", "tokenize
// prompt: " + cause, "empty prompt after tokenization", "forward pass: " + cause (context length
// or key-value cache exhausted among them) or a sampling failure; the model stays usable.
[[nodiscard]] LlmResult<GenerationOutput> run_generation(
    LocalModel& model, std::string_view prompt, const GenerationSettings& settings,
    const TextDeltaCallback& on_delta = {}, const GenerationExitCheck& should_exit = {});

// Renders the single-turn prompt in the model's format and gives the whole answer.
[[nodiscard]] LlmResult<std::string> generate_text(LocalModel& model,
                                                   std::string_view system_prompt,
                                                   std::string_view user_prompt,
                                                   const GenerationSettings& settings);

// The piece of `decoded` that may be handed out after `emitted`: none while the decode ends in
// U+FFFD (a multi-byte character still incomplete), when it does not extend `emitted` byte for
// byte, or when it is not longer.
[[nodiscard]] std::optional<std::string_view> stream_delta(std::string_view emitted,
                                                           std::string_view decoded) noexcept;

struct ChatPrefixFingerprint {
    // SHA-256 of the rendered chat prompt's UTF-8 bytes.
    corvanta_base::hash::Sha256Digest digest{};
    std::size_t token_count = 0;
};

// Renders the history in the model's format (its errors pass through) and tokenizes it
// ("tokenize rendered prefix: " + cause).
[[nodiscard]] LlmResult<ChatPrefixFingerprint> chat_prefix_fingerprint(
    LocalModel& model, std::string_view system_prompt, std::span<const ChatTurn> history);

// Identity of the last completed cache-keyed chat.
struct ChatCacheKey {
    std::string account_id;
    std::string session_id;
    std::string model_slug;
    corvanta_base::hash::Sha256Digest prefix_digest{};

    friend bool operator==(const ChatCacheKey&, const ChatCacheKey&) = default;
};

// Keeps `stored` only when all four fields equal those of `candidate`; otherwise clears it.
void retain_if_same(std::optional<ChatCacheKey>& stored, const ChatCacheKey& candidate);

}  // namespace corvanta_core::ai
