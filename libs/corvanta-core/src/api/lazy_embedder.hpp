#pragma once

// The handle's embedder slot: the sentence-embedder model files, loaded on the first embed.
//
// A `LazyEmbedder` loads its model at most once, under its load lock; embeds run outside it, on
// as many threads at once as call. A failed load sets a latch for good: every later embed fails at
// once with "embedder unavailable: a prior model load failed" and reads no file. Only a new
// attachment (a new `LazyEmbedder`) clears it.
//
// The slot holds an optional `LazyEmbedder` behind a writer-preferring reader-writer lock:
// embeds, counts and batches read it together (a batch holds it for its whole run); an
// attachment takes it exclusively and is not starved by a stream of readers. It replaces only
// an empty slot or a failed embedder: a working one (loaded or not) is kept with its model.

#include "api/sentence_embedder.hpp"
#include "db/database.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvanta_core::api {

class LazyEmbedder {
  public:
    LazyEmbedder(std::string weights_path, std::string tokenizer_path, std::string config_path);

    // Loads the model when it is not loaded yet, then embeds `text`. A failing load gives
    // "load embedder" (the failed step and its reason in `cause`) and sets the latch.
    [[nodiscard]] EmbedderResult<std::vector<float>> embed(std::string_view text);
    // The same for many texts at once (SentenceEmbedder::embed_all); a failing load gives every
    // text that error. The vectors of the last few thousand texts are kept: the scheduler asks
    // for the same titles pass after pass.
    [[nodiscard]] std::vector<EmbedderResult<std::vector<float>>> embed_all(
        std::span<const std::string_view> texts);

    // True once a load has failed.
    [[nodiscard]] bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }

  private:
    // The model, loaded on the first call.
    [[nodiscard]] EmbedderResult<const SentenceEmbedder*> loaded();

    std::string weights_path_;
    std::string tokenizer_path_;
    std::string config_path_;
    std::mutex load_mu_;
    std::optional<SentenceEmbedder> model_;
    std::atomic<bool> failed_{false};
    std::mutex kept_mu_;
    std::unordered_map<std::string, std::vector<float>> kept_;  // guarded by kept_mu_
};

class EmbedderSlot {
  public:
    // Read access for as long as it lives; `embedder()` is null when the slot is empty.
    class Reader {
      public:
        [[nodiscard]] LazyEmbedder* embedder() const noexcept { return embedder_; }
        // Filled and not failed.
        [[nodiscard]] bool usable() const noexcept {
            return embedder_ != nullptr && !embedder_->failed();
        }

      private:
        friend class EmbedderSlot;
        Reader(db::WriterPreferringMutex& mu, LazyEmbedder* embedder)
            : lock_(mu), embedder_(embedder) {}

        std::shared_lock<db::WriterPreferringMutex> lock_;
        LazyEmbedder* embedder_;
    };

    // Takes the read lock (not recursive: a thread holding a reader must not take another).
    [[nodiscard]] Reader read() const { return Reader(mu_, embedder_.get()); }

    // Puts in a new, unloaded embedder of these files unless a usable one is there; true.
    bool attach(std::string weights_path, std::string tokenizer_path, std::string config_path);

  private:
    mutable db::WriterPreferringMutex mu_;
    std::unique_ptr<LazyEmbedder> embedder_;
};

}  // namespace corvanta_core::api
