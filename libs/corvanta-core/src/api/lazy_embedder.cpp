#include "api/lazy_embedder.hpp"

#include <utility>

namespace corvanta_core::api {

LazyEmbedder::LazyEmbedder(std::string weights_path, std::string tokenizer_path,
                           std::string config_path)
    : weights_path_(std::move(weights_path)),
      tokenizer_path_(std::move(tokenizer_path)),
      config_path_(std::move(config_path)) {}

EmbedderResult<std::vector<float>> LazyEmbedder::embed(std::string_view text) {
    const SentenceEmbedder* model = nullptr;
    {
        std::lock_guard lock(load_mu_);
        // Also when a load failed while this call waited for the lock: it is not tried again.
        if (failed()) {
            return std::unexpected(
                EmbedderError{{EmbedderErrorKind::Unavailable,
                               "embedder unavailable: a prior model load failed"}});
        }
        if (!model_) {
            auto loaded = SentenceEmbedder::load(weights_path_, tokenizer_path_, config_path_);
            if (!loaded) {
                failed_.store(true, std::memory_order_seq_cst);
                const EmbedderError& e = loaded.error();
                return std::unexpected(
                    EmbedderError{{EmbedderErrorKind::Load, "load embedder",
                                   e.cause.empty() ? e.message : e.message + ": " + e.cause}});
            }
            model_.emplace(std::move(*loaded));
        }
        model = &*model_;
    }
    // The model never changes once loaded, and embedding takes no lock.
    return model->embed(text);
}

bool EmbedderSlot::attach(std::string weights_path, std::string tokenizer_path,
                          std::string config_path) {
    std::unique_lock lock(mu_);
    if (embedder_ != nullptr && !embedder_->failed()) {
        return true;
    }
    embedder_ = std::make_unique<LazyEmbedder>(std::move(weights_path), std::move(tokenizer_path),
                                               std::move(config_path));
    return true;
}

}  // namespace corvanta_core::api
