#include "api/lazy_embedder.hpp"

#include <utility>

namespace corvanta_core::api {

LazyEmbedder::LazyEmbedder(std::string weights_path, std::string tokenizer_path,
                           std::string config_path)
    : weights_path_(std::move(weights_path)),
      tokenizer_path_(std::move(tokenizer_path)),
      config_path_(std::move(config_path)) {}

EmbedderResult<std::vector<float>> LazyEmbedder::embed(std::string_view text) {
    if (failed()) {
        return std::unexpected(EmbedderError{
            {EmbedderErrorKind::Unavailable, "embedder unavailable: a prior model load failed"}});
    }
    std::lock_guard lock(load_mu_);
    // A load that failed while this call waited for the lock is not tried again.
    if (failed()) {
        return std::unexpected(EmbedderError{
            {EmbedderErrorKind::Unavailable, "embedder unavailable: a prior model load failed"}});
    }
    if (!model_) {
        auto loaded = SentenceEmbedder::load(weights_path_, tokenizer_path_, config_path_);
        if (!loaded) {
            failed_.store(true, std::memory_order_seq_cst);
            return std::unexpected(std::move(loaded.error()));
        }
        model_.emplace(std::move(*loaded));
    }
    return model_->embed(text);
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
