/*
 * Loads a GGUF model with its tokenizer and runs the token loop of a generation. Loading works out
 * the stop-token ids and the special tokens to escape, then moves everything into one Impl, which
 * later calls share. Generation and fingerprinting hold the model's lock from start to end, refuse
 * a poisoned model, and escape the rendered prompt before encoding it. Generation then prefills
 * the prompt, and for each accepted token streams the new text, feeds the token back and samples
 * the next. Failures travel as error values and leave the model usable; an escaping exception does
 * not.
 */
#include "ai/llm_runtime.hpp"

#include "ai/sampler.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "gguf/gguf.hpp"
#include "models/llama.hpp"
#include "tokenizer/tokenizer.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace corvanta_core::ai {

// The fields above the mutex are filled in while loading, before the model is handed out, and are
// not written afterwards in this code. That is why the accessors can read them without the lock.
struct LocalModel::Impl {
    ComputeDevice device = ComputeDevice::Cpu;
    ChatFormat chat_format = ChatFormat::ChatMl;
    std::vector<std::uint32_t> stop_token_ids;
    // The vocabulary's special tokens that the template never writes: escaped in every prompt
    // before it is tokenized, so that text from outside cannot end a turn or start one.
    std::vector<std::string> foreign_specials;

    // Guards everything below.
    std::mutex mu;
    bool poisoned = false;
    std::unique_ptr<corvanta_inference::LlamaModel> decoder;
    corvanta_inference::tokenizer::Tokenizer tokenizer;

    explicit Impl(corvanta_inference::tokenizer::Tokenizer tok) : tokenizer(std::move(tok)) {}
};

LocalModel::LocalModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The destructor and the moves are defaulted here because unique_ptr needs the complete Impl to
// delete it, and the header only declares that type. A moved-from model holds a null impl_, which
// the accessors dereference unchecked, so it may only be assigned to or destroyed.
LocalModel::~LocalModel() = default;
LocalModel::LocalModel(LocalModel&&) noexcept = default;
LocalModel& LocalModel::operator=(LocalModel&&) noexcept = default;

ComputeDevice LocalModel::device() const noexcept {
    return impl_->device;
}
const std::vector<std::uint32_t>& LocalModel::stop_token_ids() const noexcept {
    return impl_->stop_token_ids;
}
ChatFormat LocalModel::chat_format() const noexcept {
    return impl_->chat_format;
}
const corvanta_inference::tokenizer::Tokenizer& LocalModel::tokenizer() const noexcept {
    return impl_->tokenizer;
}

namespace {

LlmError failed(std::string message) {
    return LlmError{LlmErrorKind::Failed, std::move(message)};
}

constexpr std::string_view kPoisoned = "llm mutex poisoned";

// The model's lock for one generation or fingerprint; an exception leaving the scope while it is
// held poisons the model for good.
class ModelLock {
  public:
    // Remembers how many exceptions are already in flight, so that a lock taken during stack
    // unwinding does not poison the model by itself.
    explicit ModelLock(LocalModel::Impl& impl)
        : impl_(impl), lock_(impl.mu), exceptions_(std::uncaught_exceptions()) {}
    ~ModelLock() {
        // This body runs before lock_ is destroyed, so the flag is written with the mutex still
        // held. Returning an error value does not raise the count and leaves the model usable.
        if (std::uncaught_exceptions() > exceptions_) {
            impl_.poisoned = true;
        }
    }
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

    [[nodiscard]] bool poisoned() const { return impl_.poisoned; }

  private:
    LocalModel::Impl& impl_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
};

// This build has no GPU backend: the Metal device can never be created.
constexpr std::string_view kNoMetal = "no Metal device in this build";

ComputeDevice choose_device() {
    if (std::getenv(kForceCpuEnvVar) != nullptr) {
        return ComputeDevice::Cpu;
    }
    corvanta_base::log::warn(kLlmLogTarget, "metal device unavailable (" + std::string(kNoMetal) +
                                                "); falling back to CPU");
    return ComputeDevice::Cpu;
}

}  // namespace

LlmResult<LocalModel> load_local_model(const std::filesystem::path& model_path,
                                       const std::filesystem::path& tokenizer_path,
                                       ChatFormat format) {
    // Runs before the other overload picks the device, so a bad tokenizer file fails without the
    // Metal warning being logged.
    auto tokenizer = corvanta_inference::tokenizer::Tokenizer::from_file(tokenizer_path);
    if (!tokenizer) {
        return std::unexpected(failed("load tokenizer: " + tokenizer.error().display()));
    }
    return load_local_model(model_path, *tokenizer, format);
}

LlmResult<LocalModel> load_local_model(const std::filesystem::path& model_path,
                                       const corvanta_inference::tokenizer::Tokenizer& tokenizer,
                                       ChatFormat format) {
    const ComputeDevice device = choose_device();

    auto file = corvanta_inference::GgufFile::open(model_path);
    if (!file) {
        // Only the wording depends on the kind: an I/O error counts as failing to open, anything
        // else as a bad header.
        const bool io = file.error().kind == corvanta_inference::ModelErrorKind::Io;
        return std::unexpected(failed((io ? "open gguf " : "read gguf header ") +
                                      model_path.string() + ": " + file.error().display()));
    }
    auto decoder = corvanta_inference::LlamaModel::from_gguf(std::move(*file));
    if (!decoder) {
        return std::unexpected(failed("build model: " + decoder.error().display()));
    }

    const std::unordered_map<std::string, std::uint32_t> vocab = tokenizer.vocab();
    std::vector<std::uint32_t> stop_ids;
    // Texts missing from the vocabulary are skipped; one match is enough to load the model.
    for (std::string_view text : stop_token_texts(format)) {
        if (auto it = vocab.find(std::string(text)); it != vocab.end()) {
            stop_ids.push_back(it->second);
        }
    }
    if (stop_ids.empty()) {
        return std::unexpected(failed("tokenizer has none of the expected stop tokens for " +
                                      std::string(chat_format_name(format)) +
                                      "; generation would never terminate"));
    }

    std::vector<std::string> foreign;
    const std::span<const std::string_view> markers = template_markers(format);
    for (const auto& [text, id] : vocab) {
        if (!tokenizer.is_special(id) || text.empty()) {
            continue;
        }
        // A marker of the template, or a part of one, stays: the template writes it.
        if (std::ranges::any_of(markers, [&](std::string_view marker) {
                return marker.find(text) != std::string_view::npos;
            })) {
            continue;
        }
        foreign.push_back(text);
    }
    // Longer texts first, so that no shorter special token is escaped inside a longer one.
    std::ranges::sort(foreign, [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });

    auto impl = std::make_unique<LocalModel::Impl>(tokenizer);
    impl->foreign_specials = std::move(foreign);
    impl->device = device;
    impl->chat_format = format;
    impl->stop_token_ids = std::move(stop_ids);
    impl->decoder = std::move(*decoder);
    return LocalModel(std::move(impl));
}

// The result is a view into decoded and lives no longer than that text. With "a" emitted, a decode
// of "a" plus U+FFFD gives nothing; once the next token completes the character and the decode is
// "aé", the piece is "é".
std::optional<std::string_view> stream_delta(std::string_view emitted,
                                             std::string_view decoded) noexcept {
    if (decoded.ends_with("\xEF\xBF\xBD")) {
        return std::nullopt;
    }
    if (!decoded.starts_with(emitted) || decoded.size() == emitted.size()) {
        return std::nullopt;
    }
    return decoded.substr(emitted.size());
}

LlmResult<GenerationOutput> run_generation(LocalModel& model, std::string_view prompt,
                                           const GenerationSettings& settings,
                                           const TextDeltaCallback& on_delta,
                                           const GenerationExitCheck& should_exit) {
    LocalModel::Impl& m = model.impl();
    // Held until the function returns, callbacks included. The mutex is not recursive, so a
    // callback must not start a generation or a fingerprint on the same model, and a callback that
    // throws poisons it.
    ModelLock lock(m);
    if (lock.poisoned()) {
        return std::unexpected(failed(std::string(kPoisoned)));
    }

    auto encoding = m.tokenizer.encode(escape_texts(prompt, m.foreign_specials), true);
    if (!encoding) {
        return std::unexpected(failed("tokenize prompt: " + encoding.error().display()));
    }
    std::vector<std::uint32_t> all_tokens = std::move(encoding->ids);
    if (all_tokens.empty()) {
        return std::unexpected(failed("empty prompt after tokenization"));
    }
    // Taken before all_tokens grows, because it anchors the positions of the generated tokens.
    const std::size_t prompt_len = all_tokens.size();

    corvanta_inference::LogitsSampler sampler = make_sampler(settings);
    std::vector<std::uint32_t> generated;
    std::string emitted;
    bool exited = false;

    // A run from position 0 starts a fresh key-value cache.
    auto logits = m.decoder->prefill(all_tokens);
    if (!logits) {
        return std::unexpected(failed("forward pass: " + logits.error().display()));
    }
    // The prompt tokens are passed along so that the repeat penalty also covers the prompt.
    auto next = sample_next_token(sampler, *logits, all_tokens, settings);
    if (!next) {
        return std::unexpected(next.error());
    }
    std::uint32_t token = *next;

    // On entry to each step, token is sampled but not yet accepted: it is in neither generated nor
    // the cache. With max_tokens 0 the prompt is still prefilled and one token sampled, but the
    // text stays empty.
    for (std::size_t step = 0; step < settings.max_tokens; ++step) {
        if (should_exit && should_exit()) {
            exited = true;
            break;
        }
        // Leaving here keeps the stop token out of the output and the cache.
        if (std::ranges::find(m.stop_token_ids, token) != m.stop_token_ids.end()) {
            break;
        }
        generated.push_back(token);
        all_tokens.push_back(token);

        // Decodes all generated tokens again rather than the new one alone, since one character
        // may be spread over several tokens. The work per step therefore grows with the length of
        // the answer.
        const std::string decoded = m.tokenizer.decode(generated, true);
        if (auto piece = stream_delta(emitted, decoded)) {
            emitted.append(*piece);
            if (on_delta) {
                on_delta(*piece);
            }
        }

        // A prompt of 10 tokens fills positions 0 to 9, so the first generated token goes to 10.
        // With max_tokens 5 the last position used is 14, and the context has to reach that far.
        logits = m.decoder->step(token, prompt_len + step);
        if (!logits) {
            // Only the error is returned; pieces already passed to on_delta are not taken back.
            return std::unexpected(failed("forward pass: " + logits.error().display()));
        }
        next = sample_next_token(sampler, *logits, all_tokens, settings);
        if (!next) {
            return std::unexpected(next.error());
        }
        token = *next;
        if (step + 1 == settings.max_tokens) {
            break;  // the token just sampled is discarded
        }
    }

    // Decoded afresh instead of reusing emitted, so text held back by stream_delta at the end is
    // included. Because of that and the trimming, the joined deltas may differ from this text.
    const std::string text = m.tokenizer.decode(generated, true);
    return GenerationOutput{std::string(corvanta_base::text::trim_unicode_whitespace(text)),
                            exited};
}

LlmResult<std::string> generate_text(LocalModel& model, std::string_view system_prompt,
                                     std::string_view user_prompt,
                                     const GenerationSettings& settings) {
    // Rendering needs no lock; run_generation takes it, so this function must not hold it already.
    const std::string prompt = render_single_turn(model.chat_format(), system_prompt, user_prompt);
    auto out = run_generation(model, prompt, settings);
    if (!out) {
        return std::unexpected(out.error());
    }
    return std::move(out->text);
}

LlmResult<ChatPrefixFingerprint> chat_prefix_fingerprint(LocalModel& model,
                                                         std::string_view system_prompt,
                                                         std::span<const ChatTurn> history) {
    LocalModel::Impl& m = model.impl();
    ModelLock lock(m);
    if (lock.poisoned()) {
        return std::unexpected(failed(std::string(kPoisoned)));
    }
    auto rendered = render_chat(m.chat_format, system_prompt, history);
    if (!rendered) {
        return std::unexpected(rendered.error());
    }
    // Escapes and encodes exactly as run_generation does, so the count matches the prompt length a
    // generation from the same rendered text would have. The decoder and its cache are not
    // touched.
    auto encoding = m.tokenizer.encode(escape_texts(*rendered, m.foreign_specials), true);
    if (!encoding) {
        return std::unexpected(failed("tokenize rendered prefix: " + encoding.error().display()));
    }
    // The digest covers the rendered text before escaping, while the count comes from the escaped
    // text.
    return ChatPrefixFingerprint{corvanta_base::hash::sha256(std::string_view(*rendered)),
                                 encoding->ids.size()};
}

void retain_if_same(std::optional<ChatCacheKey>& stored, const ChatCacheKey& candidate) {
    // Never stores the candidate: an empty stored key stays empty, and the caller has to set a new
    // one itself. A change of session_id alone is enough to clear it.
    if (stored && *stored != candidate) {
        stored.reset();
    }
}

}  // namespace corvanta_core::ai
