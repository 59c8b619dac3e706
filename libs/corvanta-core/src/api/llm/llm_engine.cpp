// The engine object: configuration, the deferred load and its failure latch, the idle unload,
// the generation path shared by every method and raw one-shot generation.

#include "corvanta/llm_engine.hpp"

#include "api/handle_impl.hpp"
#include "api/llm/llm_engine_impl.hpp"
#include "base/logging.hpp"
#include "kernels/ops.hpp"
#include "kernels/thread_pool.hpp"

#include <cmath>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvanta_core {

namespace {

constexpr std::string_view kEngineLogTarget = "corvanta_core::bridge::llm";

}  // namespace

// Null when the engine was configured without storage, so callers must check. The pointer is
// borrowed from the storage handle that the engine keeps alive.
const store::AiPromptRepository* LlmEngine::Impl::prompt_store() const noexcept {
    return prompts ? &api::HandleFactory::impl(*prompts).ai_prompts : nullptr;
}

// Reads the clock before taking the lock, which then covers just the assignment. The time is the
// start of the idle period that unload_if_idle measures.
void LlmEngine::Impl::mark_used() {
    const double now = clock->monotonic();
    std::lock_guard lock(last_used_mu);
    last_used = now;
}

void LlmEngine::Impl::clear_chat_cache() {
    std::lock_guard lock(chat_cache_mu);
    chat_cache.reset();
}

// Checks only the name of the chat format. The model is not opened here, so a wrong model path
// shows up at the first load and not as a configuration error.
LlmResultOf<std::shared_ptr<LlmEngine>> LlmEngineAccess::configure(
    std::string_view model_path, std::string_view tokenizer_path, std::string_view chat_format,
    std::shared_ptr<StorageHandle> prompts,
    std::shared_ptr<const corvanta_base::clock::Clock> clock) {
    const auto format = ai::parse_chat_format(chat_format);
    if (!format) {
        return std::unexpected(
            api::llm::unavailable("unknown chat format: " + std::string(chat_format)));
    }
    auto impl = std::make_unique<LlmEngine::Impl>();
    impl->model_path = model_path;
    impl->tokenizer_path = tokenizer_path;
    impl->chat_format = *format;
    impl->prompts = std::move(prompts);
    impl->clock = std::move(clock);
    // Built even if no model is ever loaded, because assemble_chat_context counts tokens with it
    // on its own. ensure_loaded later shares one tokenizer between it and the model.
    impl->retrieval_tokenizer =
        std::make_unique<api::llm::RetrievalTokenCounter>(std::string(tokenizer_path));
    return std::shared_ptr<LlmEngine>(new LlmEngine(std::move(impl)));
}

LlmResultOf<std::shared_ptr<LlmEngine>> LlmEngine::configure(
    std::string_view model_path, std::string_view tokenizer_path, std::string_view chat_format,
    std::shared_ptr<StorageHandle> prompts) {
    return LlmEngineAccess::configure(model_path, tokenizer_path, chat_format, std::move(prompts),
                                      corvanta_base::clock::system());
}

LlmEngine::LlmEngine(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
// Defined here and not in the public header because destroying the unique_ptr needs the complete
// Impl type.
LlmEngine::~LlmEngine() = default;

namespace api::llm {

// Callers choose only the token limit and the temperature. The seed and the repeat settings are
// the same for every request built here.
ai::GenerationSettings generation_settings(std::uint32_t max_tokens, double temperature) noexcept {
    ai::GenerationSettings settings;
    settings.max_tokens = max_tokens;
    settings.temperature = temperature;
    settings.top_p = std::nullopt;
    settings.repeat_penalty = 1.1f;
    settings.repeat_last_n = 64;
    settings.seed = ai::kGenerationSeed;
    return settings;
}

CoreLlmError unavailable(std::string text) {
    return CoreLlmError{{CoreLlmErrorKind::Unavailable, std::move(text), {}}};
}

CoreLlmError other(std::string text) {
    return CoreLlmError{{CoreLlmErrorKind::Other, std::move(text), {}}};
}

// Carries no text: the kind alone tells the caller that the request gave way to interactive work
// and did not fail.
CoreLlmError preempted() {
    return CoreLlmError{{CoreLlmErrorKind::Preempted, {}, {}}};
}

namespace {

// Only the call that ran into the failure gets the loader's own message; later calls get this
// text.
constexpr std::string_view kPriorLoadFailed = "a prior model load failed";

}  // namespace

// The unused lock parameter makes callers show that they hold loaded_mu. The returned pointer is
// valid only while they keep it, since unload_if_idle destroys the model under the same mutex.
LlmResultOf<ai::LocalModel*> ensure_loaded(LlmEngine::Impl& engine,
                                           const std::unique_lock<std::mutex>& lock) {
    (void)lock;
    if (!engine.loaded) {
        // Another call may have failed the load while this one waited for the lock.
        if (engine.load_failed.load(std::memory_order_acquire)) {
            return std::unexpected(unavailable(std::string(kPriorLoadFailed)));
        }
        // One tokenizer for the model and the chat retrieval's counts, whichever built it first.
        RetrievalTokenCounter& counter = *engine.retrieval_tokenizer;
        // Empty when the counter has no tokenizer yet; the model then reads its own from the path,
        // and the counter adopts that one below.
        const auto shared = counter.loaded();
        auto model = shared ? ai::load_local_model(engine.model_path, *shared, engine.chat_format)
                            : ai::load_local_model(engine.model_path, engine.tokenizer_path,
                                                   engine.chat_format);
        if (!model) {
            // Latches the failure: is_available turns false and later calls stop at the flag
            // instead of trying a costly load again. The release store pairs with the acquire
            // loads that read the flag without the mutex.
            engine.load_failed.store(true, std::memory_order_release);
            return std::unexpected(unavailable(model.error().display()));
        }
        // Must come before the next line, which moves the model away and leaves nothing dependable
        // to take the tokenizer from.
        counter.adopt(model->tokenizer());
        engine.loaded.emplace(std::move(*model));
    }
    return &*engine.loaded;
}

// The caller must already hold an Admission. The model's mutex is taken after the gate and held
// until the generation ends, so an idle unload cannot free the model in the middle of a run.
LlmResultOf<StreamOutcome> run_admitted(LlmEngine::Impl& engine, std::string_view prompt,
                                        const ai::GenerationSettings& settings, TokenSink* sink,
                                        const GenerationCancel* cancel, bool preemptible) {
    // Checked before the mutex so that a call after a known failure returns at once. ensure_loaded
    // checks again for a failure that happened during the wait.
    if (engine.load_failed.load(std::memory_order_acquire)) {
        return std::unexpected(unavailable(std::string(kPriorLoadFailed)));
    }
    std::unique_lock loaded_lock(engine.loaded_mu);
    auto model = ensure_loaded(engine, loaded_lock);
    if (!model) {
        return std::unexpected(model.error());
    }
    return run_loaded(engine, **model, prompt, settings, sink, cancel, preemptible);
}

// The caller keeps loaded_mu locked for the whole call. A run that was cancelled or preempted is
// still a success here: the outcome holds the text so far and a flag, and each caller decides what
// that means.
LlmResultOf<StreamOutcome> run_loaded(LlmEngine::Impl& engine, ai::LocalModel& model,
                                      std::string_view prompt,
                                      const ai::GenerationSettings& settings, TokenSink* sink,
                                      const GenerationCancel* cancel, bool preemptible) {
    StreamOutcome outcome;
    ai::TextDeltaCallback on_delta;
    if (sink != nullptr) {
        // Exceptions from the sink are logged and go no further, so a failing listener loses its
        // pieces but does not end the generation or its final text.
        on_delta = [sink](std::string_view delta) {
            try {
                sink->on_token(std::string(delta));
            } catch (const std::exception& e) {
                corvanta_base::log::warn(kEngineLogTarget, "token sink failed",
                                         {{"error", e.what()}});
            } catch (...) {
                corvanta_base::log::warn(kEngineLogTarget, "token sink failed",
                                         {{"error", "unknown exception"}});
            }
        };
    }
    ai::GenerationExitCheck should_exit;
    if (cancel != nullptr || preemptible) {
        EngineArbiter& arbiter = EngineArbiter::shared();
        // Writes the reason for stopping into the outcome, which the generation's own result is
        // not asked for. The references stay valid because the check is used only during the run
        // below, and the arbiter is never destroyed.
        should_exit = [&outcome, &arbiter, cancel, preemptible] {
            // Cancellation is tested first, so if both conditions hold the run is reported as
            // cancelled and not as preempted.
            if (cancel != nullptr && cancel->is_cancelled()) {
                outcome.cancelled = true;
                return true;
            }
            // A background run stops here once an interactive request has raised the waiting
            // count. Its admission is then released and the waiting request goes next.
            if (preemptible && arbiter.interactive_waiting()) {
                outcome.preempted = true;
                return true;
            }
            return false;
        };
    }

    auto run = ai::run_generation(model, prompt, settings, on_delta, should_exit);
    // Done before the result is examined, so failed and stopped runs also restart the idle period.
    engine.mark_used();
    // The idle unload counts from the last of these, whichever lane ran it.
    corvanta_base::log::debug(kEngineLogTarget, "generation ended",
                              {{"lane", preemptible ? "background" : "interactive"}});
    if (!run) {
        return std::unexpected(other(run.error().display()));
    }
    outcome.text = std::move(run->text);
    return outcome;
}

// Passes the gate, renders the prompt and runs it, all under one admission. The gate comes before
// loaded_mu; the functions that lock loaded_mu without the gate do not wait for the gate while
// holding it, so the two cannot block each other.
LlmResultOf<std::string> generate_on_lane(LlmEngine::Impl& engine, Lane lane,
                                          std::string_view system_prompt,
                                          std::string_view user_prompt, std::uint32_t max_tokens,
                                          double temperature) {
    return guarded<std::string>([&]() -> LlmResultOf<std::string> {
        EngineArbiter& arbiter = EngineArbiter::shared();
        if (lane == Lane::Interactive) {
            (void)arbiter.admit_interactive(nullptr);  // cannot be refused without a flag
        } else {
            arbiter.admit_background();
        }
        // Created only after the gate has let the request in, since its destructor releases the
        // gate. From here each return or exception frees it.
        Admission admission(arbiter);
        const std::string prompt =
            ai::render_single_turn(engine.chat_format, system_prompt, user_prompt);
        // There is no sink and no cancel flag, so only a background run can end early, through
        // preemption.
        auto run = run_admitted(engine, prompt, generation_settings(max_tokens, temperature),
                                nullptr, nullptr, lane == Lane::Background);
        if (!run) {
            return std::unexpected(run.error());
        }
        // The partial text is dropped. A preempted background request is not queued again here, so
        // trying again is up to the caller.
        if (run->preempted) {
            return std::unexpected(preempted());
        }
        return std::move(run->text);
    });
}

}  // namespace api::llm

// True before the first load as well: it says that no load has failed so far, not that a model is
// in memory.
bool LlmEngine::is_available() const noexcept {
    return !impl_->load_failed.load(std::memory_order_acquire);
}

// Loads without passing the gate, but waits for loaded_mu and so for a running generation. With a
// model already loaded it only renews the time of last use. The reason for a failed load is not
// returned, just false.
bool LlmEngine::preload() {
    if (impl_->load_failed.load(std::memory_order_acquire)) {
        return false;
    }
    try {
        std::unique_lock lock(impl_->loaded_mu);
        if (!api::llm::ensure_loaded(*impl_, lock)) {
            return false;
        }
        impl_->mark_used();
        return true;
    } catch (const std::exception& e) {
        corvanta_base::log::warn(kEngineLogTarget, "model preload failed", {{"error", e.what()}});
        return false;
    }
}

// Returns true only when a model was actually dropped. Waiting for loaded_mu means that a running
// generation finishes first, and its mark then counts as recent use.
bool LlmEngine::unload_if_idle(std::uint64_t idle_secs) {
    {
        std::unique_lock lock(impl_->loaded_mu);
        if (!impl_->loaded) {
            return false;
        }
        // Copied out so that the inner lock is brief. Where both are held, last_used_mu is taken
        // inside loaded_mu, and that order must stay.
        std::optional<double> last_used;
        {
            std::lock_guard used_lock(impl_->last_used_mu);
            last_used = impl_->last_used;
        }
        // A loaded model with no recorded use skips the idle test and is unloaded at once.
        if (last_used) {
            // Whole seconds; a clock that went back counts as no time.
            const double elapsed =
                std::floor(std::max(0.0, impl_->clock->monotonic() - *last_used));
            // With idle_secs 60 and a last use at 100.0, a clock at 159.9 gives 59 whole seconds
            // and keeps the model, while 160.0 gives 60 and unloads it. With idle_secs 0 the test
            // never holds, so a loaded model always goes.
            if (elapsed < static_cast<double>(idle_secs)) {
                return false;
            }
        }
        impl_->loaded.reset();
        // The tokenizer it shared with the chat retrieval goes with it; a question builds it again.
        impl_->retrieval_tokenizer->release();
        // Forgets the old time together with the model, so that a model loaded later is not judged
        // by it.
        std::lock_guard used_lock(impl_->last_used_mu);
        impl_->last_used.reset();
    }
    // Runs after loaded_mu is released, like the memory clean-up below, so a new request need not
    // wait for either before loading again.
    impl_->clear_chat_cache();
    // The shared pool's threads outlive the model, and with them the scratch of its last long
    // prompt (megabytes a thread); the next prompt allocates it again.
    corvanta_inference::kernels::release_pool_scratch(
        corvanta_inference::kernels::ThreadPool::shared());
#if defined(__GLIBC__)
    // The model's heap (its tokenizer's tables above all) went back to malloc's free lists, whose
    // pages would otherwise stay resident through the idle hours the unload is for.
    (void)malloc_trim(0);
#endif
    return true;
}

void LlmEngine::invalidate_chat_cache() {
    impl_->clear_chat_cache();
}

LlmResultOf<std::string> LlmEngine::generate(std::string_view system_prompt,
                                             std::string_view user_prompt, std::uint32_t max_tokens,
                                             double temperature) {
    return api::llm::generate_on_lane(*impl_, api::llm::Lane::Interactive, system_prompt,
                                      user_prompt, max_tokens, temperature);
}

// Unlike generate, this can return a Preempted error, and it starts only when no interactive
// request is waiting.
LlmResultOf<std::string> LlmEngine::generate_background_response(std::string_view system_prompt,
                                                                 std::string_view user_prompt,
                                                                 std::uint32_t max_tokens,
                                                                 double temperature) {
    return api::llm::generate_on_lane(*impl_, api::llm::Lane::Background, system_prompt,
                                      user_prompt, max_tokens, temperature);
}

// Takes the interactive lane although it generates nothing, so a background run in progress gives
// way to it. It needs only the tokenizer and does not call ensure_loaded, so a failed model load
// does not stop it here.
LlmResultOf<RagContext> LlmEngine::assemble_chat_context(std::string_view query,
                                                         std::uint32_t context_window_tokens,
                                                         std::uint32_t reserved_tokens) {
    return api::llm::guarded<RagContext>([&]() -> LlmResultOf<RagContext> {
        api::llm::EngineArbiter& arbiter = api::llm::EngineArbiter::shared();
        (void)arbiter.admit_interactive(nullptr);  // cannot be refused without a flag
        api::llm::Admission admission(arbiter);
        api::llm::RetrievalTokenCounter& counter = *impl_->retrieval_tokenizer;
        // The storage pointer may be null here, when the engine was configured without prompts.
        // The counter belongs to the engine, so capturing it by reference is valid for this call.
        return api::llm::chat_context_for_window(
            impl_->prompts.get(), query, context_window_tokens, reserved_tokens,
            [&counter](std::string_view text) { return counter.count(text); });
    });
}

}  // namespace corvanta_core
