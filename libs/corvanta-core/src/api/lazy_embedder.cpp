/*
 * Turns texts into vectors with a model that is read from disk only when the first text arrives.
 * Both embed calls first go through `loaded`, which loads under the load lock and hands back a
 * pointer; the batch call then answers what it can from a map of kept vectors and sends the rest
 * to the model together. The two locks are never held at once, and neither is held while the model
 * runs. The slot decides when a failed embedder gives way to a fresh one, whose map and latch
 * start empty.
 */
#include "api/lazy_embedder.hpp"
#include "api/lazy_embedder_precision.hpp"

#include <atomic>
#include <string>
#include <unordered_map>
#include <utility>

namespace corvanta_core::api {

namespace {

std::atomic<EmbedderPrecision> lazy_precision{kDefaultEmbedderPrecision};

}  // namespace

void set_lazy_embedder_precision(EmbedderPrecision precision) noexcept {
    // Relaxed order is enough: the value stands alone and publishes no other data.
    lazy_precision.store(precision, std::memory_order_relaxed);
}

LazyEmbedder::LazyEmbedder(std::string weights_path, std::string tokenizer_path,
                           std::string config_path)
    : weights_path_(std::move(weights_path)),
      tokenizer_path_(std::move(tokenizer_path)),
      config_path_(std::move(config_path)) {}

EmbedderResult<std::vector<float>> LazyEmbedder::embed(std::string_view text) {
    auto model = loaded();
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    // The model never changes once loaded, and embedding takes no lock.
    return (*model)->embed(text);
}

std::vector<EmbedderResult<std::vector<float>>> LazyEmbedder::embed_all(
    std::span<const std::string_view> texts) {
    auto model = loaded();
    if (!model) {
        return std::vector<EmbedderResult<std::vector<float>>>(texts.size(),
                                                               std::unexpected(model.error()));
    }
    // Texts kept from earlier calls, each once; the others go to the model together.
    constexpr std::size_t kKeptTexts = 8192;
    std::vector<EmbedderResult<std::vector<float>>> out(texts.size(), std::vector<float>{});
    std::vector<std::string_view> missing;
    std::vector<std::vector<std::size_t>> missing_at;
    {
        // Maps each text to its place in `missing`, so a repeated one is embedded once: for a, b,
        // a with nothing kept, `missing` is {a, b} and `missing_at` is {{0, 2}, {1}}.
        std::unordered_map<std::string_view, std::size_t> asked;
        const std::lock_guard lock(kept_mu_);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (auto kept = kept_.find(std::string(texts[i])); kept != kept_.end()) {
                out[i] = kept->second;
                continue;
            }
            auto [at, added] = asked.try_emplace(texts[i], missing.size());
            if (added) {
                missing.push_back(texts[i]);
                missing_at.emplace_back();
            }
            missing_at[at->second].push_back(i);
        }
    }
    if (missing.empty()) {
        return out;
    }
    auto embedded = (*model)->embed_all(missing);
    const std::lock_guard lock(kept_mu_);
    // The map is emptied whole, not by age: 8000 kept and 300 missing make 8300, over 8192, so all
    // 8000 go first.
    if (kept_.size() + missing.size() > kKeptTexts) {
        kept_.clear();
    }
    for (std::size_t m = 0; m < missing.size(); ++m) {
        // A failed text is not kept, so a later call tries it again. A batch with over 8192
        // missing texts is returned but not kept, which holds the map to its bound.
        if (embedded[m] && missing.size() <= kKeptTexts) {
            kept_.insert_or_assign(std::string(missing[m]), *embedded[m]);
        }
        for (std::size_t i : missing_at[m]) {
            out[i] = embedded[m];
        }
    }
    return out;
}

EmbedderResult<const SentenceEmbedder*> LazyEmbedder::loaded() {
    const SentenceEmbedder* model = nullptr;
    {
        // Held through the load, so callers arriving together wait for one load.
        std::lock_guard lock(load_mu_);
        // Also when a load failed while this call waited for the lock: it is not tried again.
        if (failed()) {
            return std::unexpected(
                EmbedderError{{EmbedderErrorKind::Unavailable,
                               "embedder unavailable: a prior model load failed"}});
        }
        if (!model_) {
            auto loaded = SentenceEmbedder::load(weights_path_, tokenizer_path_, config_path_,
                                                 lazy_precision.load(std::memory_order_relaxed));
            if (!loaded) {
                failed_.store(true, std::memory_order_seq_cst);
                const EmbedderError& e = loaded.error();
                return std::unexpected(
                    EmbedderError{{EmbedderErrorKind::Load, "load embedder",
                                   e.cause.empty() ? e.message : e.message + ": " + e.cause}});
            }
            model_.emplace(std::move(*loaded));
        }
        // Stays valid after the unlock: `model_` is set once and not replaced while this embedder
        // lives.
        model = &*model_;
    }
    return model;
}

bool EmbedderSlot::attach(std::string weights_path, std::string tokenizer_path,
                          std::string config_path) {
    // Waits until every reader is gone, so the embedder replaced below is in no reader's hands.
    std::unique_lock lock(mu_);
    if (embedder_ != nullptr && !embedder_->failed()) {
        return true;
    }
    embedder_ = std::make_unique<LazyEmbedder>(std::move(weights_path), std::move(tokenizer_path),
                                               std::move(config_path));
    return true;
}

}  // namespace corvanta_core::api
