// Chat and the streaming methods: text handed to the sink as it grows, cancellation between
// tokens, the prefill limit of chat and the identity of the last completed cache-keyed chat.

#include "corvanta/llm_engine.hpp"

#include "ai/prompts.hpp"
#include "api/llm/llm_engine_impl.hpp"

#include <span>
#include <utility>

namespace corvanta_core {

using api::llm::Admission;
using api::llm::EngineArbiter;
using api::llm::guarded;
using api::llm::other;

namespace {

// The resolved catalogue prompt of `slug`.
ai::ResolvedPrompt catalogue_prompt(const LlmEngine::Impl& engine, std::string_view slug) {
    // `slug` must name a built-in prompt, since the lookup's result is dereferenced directly. Its
    // text, token limit and temperature go to `prompt_params` beside the engine's prompt store.
    const auto builtin = ai::builtin_prompt(slug);
    return ai::prompt_params(engine.prompt_store(), slug, builtin->text, builtin->max_tokens,
                             builtin->temperature);
}

// The admitted part of a chat.
LlmResultOf<std::string> admitted_chat(LlmEngine::Impl& engine, std::string_view system_prompt,
                                       std::span<const ChatTurn> turns, std::uint32_t max_tokens,
                                       double temperature, TokenSink* sink,
                                       const GenerationCancel& cancel,
                                       const std::optional<ChatCacheContext>& cache_context) {
    // Tested before `loaded_mu` is taken, so that after a failed load a chat is refused without
    // waiting for that lock.
    if (engine.load_failed.load(std::memory_order_acquire)) {
        return std::unexpected(api::llm::unavailable("a prior model load failed"));
    }
    std::unique_lock loaded_lock(engine.loaded_mu);
    auto model = api::llm::ensure_loaded(engine, loaded_lock);
    if (!model) {
        return std::unexpected(model.error());
    }

    // One pass over the prompt gives both numbers needed below: the token count for the prefill
    // limit and the digest for the cache identity. An error return from here on does not touch the
    // stored identity itself; `chat_with_cache_context` clears it for every failed result.
    auto fingerprint = ai::chat_prefix_fingerprint(**model, system_prompt, turns);
    if (!fingerprint) {
        // The early returns between the load and `run_loaded` each make this call themselves; the
        // returns after the run do not.
        engine.mark_used();
        return std::unexpected(other(fingerprint.error().display()));
    }
    // The limit itself is still allowed; one token more is refused. The prompt is never shortened
    // to fit, so the caller has to send fewer or shorter turns.
    if (fingerprint->token_count > kMaxSafePrefillTokens) {
        engine.mark_used();
        return std::unexpected(other("chat prompt has " + std::to_string(fingerprint->token_count) +
                                     " tokens; maximum safe prefill is " +
                                     std::to_string(kMaxSafePrefillTokens)));
    }

    // The gate only decides whether the stored identity survives: every chat prefills fully.
    std::optional<ai::ChatCacheKey> candidate;
    {
        // The lock covers only the identity and is released before the generation, then taken
        // again to record the outcome.
        std::lock_guard cache_lock(engine.chat_cache_mu);
        if (cache_context) {
            // The digest covers the prompt's content, the other three fields say whose chat it is.
            // The same words in another session therefore make a different key.
            candidate = ai::ChatCacheKey{cache_context->account_id, cache_context->session_id,
                                         cache_context->model_slug, fingerprint->digest};
            ai::retain_if_same(engine.chat_cache, *candidate);
        } else {
            // A chat without a context drops the stored identity and, with `candidate` left empty,
            // puts none in its place.
            engine.chat_cache.reset();
        }
    }

    auto rendered = ai::render_chat(engine.chat_format, system_prompt, turns);
    if (!rendered) {
        engine.mark_used();
        return std::unexpected(other(rendered.error().display()));
    }
    auto run = api::llm::run_loaded(engine, **model, *rendered,
                                    api::llm::generation_settings(max_tokens, temperature), sink,
                                    &cancel, false);
    if (!run) {
        return std::unexpected(run.error());
    }
    {
        std::lock_guard cache_lock(engine.chat_cache_mu);
        // The flag is read again beside the run's own mark, so a cancel that arrives after the
        // last token counts too. A cancelled chat still returns the text it has, but leaves no
        // identity: only a completed chat with a context stores one.
        if (run->cancelled || cancel.is_cancelled()) {
            engine.chat_cache.reset();
        } else if (candidate) {
            engine.chat_cache = std::move(*candidate);
        }
    }
    return std::move(run->text);
}

}  // namespace

LlmResultOf<std::string> LlmEngine::chat(std::string_view system_prompt,
                                         const std::vector<ChatTurn>& turns,
                                         std::uint32_t max_tokens, double temperature,
                                         const std::shared_ptr<TokenSink>& sink,
                                         const std::shared_ptr<GenerationCancel>& cancel) {
    return chat_with_cache_context(system_prompt, turns, max_tokens, temperature, sink, cancel,
                                   std::nullopt);
}

LlmResultOf<std::string> LlmEngine::chat_with_cache_context(
    std::string_view system_prompt, const std::vector<ChatTurn>& turns, std::uint32_t max_tokens,
    double temperature, const std::shared_ptr<TokenSink>& sink,
    const std::shared_ptr<GenerationCancel>& cancel,
    const std::optional<ChatCacheContext>& cache_context) {
    Impl& engine = *impl_;
    // A call without a handle behaves as one whose handle is never cancelled.
    const std::shared_ptr<GenerationCancel> flag = cancel ? cancel : GenerationCancel::create();
    auto result = guarded<std::string>([&]() -> LlmResultOf<std::string> {
        EngineArbiter& arbiter = EngineArbiter::shared();
        // A cancel during the wait for admission is a success with empty text here, whereas
        // `stream_draft_reply` reports it as an error. Being a success, it does not reach the
        // clearing after `guarded`, so the identity is cleared on the spot.
        if (!arbiter.admit_interactive(flag.get())) {
            engine.clear_chat_cache();
            return std::string();
        }
        // Built only after the arbiter has admitted the call, and alive until `admitted_chat` has
        // returned.
        Admission admission(arbiter);
        return admitted_chat(engine, system_prompt, turns, max_tokens, temperature, sink.get(),
                             *flag, cache_context);
    });
    // Covers every error of the admitted part, whether it came before the identity was compared
    // (load, fingerprint, limit) or after (rendering, run).
    if (!result) {
        engine.clear_chat_cache();
    }
    return result;
}

LlmResultOf<std::string> LlmEngine::stream_draft_reply(
    std::string_view conversation, const std::shared_ptr<TokenSink>& sink,
    const std::shared_ptr<GenerationCancel>& cancel) {
    Impl& engine = *impl_;
    return guarded<std::string>([&]() -> LlmResultOf<std::string> {
        // Resolved before the arbiter is asked, so the prompt store is not read during the
        // admitted stretch.
        const ai::ResolvedPrompt prompt = catalogue_prompt(engine, "draft_reply");
        EngineArbiter& arbiter = EngineArbiter::shared();
        if (!arbiter.admit_interactive(cancel.get())) {
            return std::unexpected(other("generation cancelled"));
        }
        Admission admission(arbiter);
        const std::string rendered =
            ai::render_single_turn(engine.chat_format, prompt.system_prompt, conversation);
        auto run = api::llm::run_admitted(
            engine, rendered, api::llm::generation_settings(prompt.max_tokens, prompt.temperature),
            sink.get(), cancel.get(), false);
        if (!run) {
            return std::unexpected(run.error());
        }
        // `run->cancelled` is not looked at: a cancel during the generation gives the text so far
        // as a success, while one before admission gives the error above.
        return std::move(run->text);
    });
}

LlmResultOf<std::string> LlmEngine::stream_response(
    std::string_view user_prompt, const std::shared_ptr<TokenSink>& sink,
    const std::shared_ptr<GenerationCancel>& cancel) {
    Impl& engine = *impl_;
    return guarded<std::string>([&]() -> LlmResultOf<std::string> {
        const ai::ResolvedPrompt prompt = catalogue_prompt(engine, "response");
        EngineArbiter& arbiter = EngineArbiter::shared();
        // Unlike the interactive admission, this takes no cancel flag and has no refusal to
        // handle; a cancel is looked at only from the run on.
        arbiter.admit_background();
        Admission admission(arbiter);
        const std::string rendered =
            ai::render_single_turn(engine.chat_format, prompt.system_prompt, user_prompt);
        // The last argument is true only here among this file's runs, and only this method then
        // looks at `preempted`.
        auto run = api::llm::run_admitted(
            engine, rendered, api::llm::generation_settings(prompt.max_tokens, prompt.temperature),
            sink.get(), cancel.get(), true);
        if (!run) {
            return std::unexpected(run.error());
        }
        // Tested before `preempted`, so a run that was both cancelled and preempted counts as
        // cancelled and returns its text. A run that was only preempted gives an error and its
        // text is dropped, though the sink may already have received part of it.
        if (cancel && cancel->is_cancelled()) {
            return std::move(run->text);
        }
        if (run->preempted) {
            return std::unexpected(api::llm::preempted());
        }
        return std::move(run->text);
    });
}

}  // namespace corvanta_core
