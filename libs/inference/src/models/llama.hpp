#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "common/huge_page_allocator.hpp"
#include "common/model_error.hpp"
#include "gguf/gguf.hpp"
#include "kernels/ops.hpp"
#include "kernels/thread_pool.hpp"

namespace corvanta_inference {

// Returns true when the running forward pass should stop; checked between layers.
using CancelCheck = std::function<bool()>;

struct LlamaHyperParams {
    size_t n_vocab = 0;
    size_t n_ctx_train = 0;  // llama.context_length
    size_t n_embd = 0;
    size_t n_layer = 0;
    size_t n_ff = 0;
    size_t n_head = 0;
    size_t n_head_kv = 0;
    size_t head_dim = 0;
    size_t n_rot = 0;  // llama.rope.dimension_count
    float rms_eps = 1e-5f;
    float rope_base = 10000.0f;
};

enum class KvCacheType { F32, F16 };

struct LlamaOptions {
    // Positions the key-value cache holds; the cache gets min(this, context length).
    size_t max_cache_tokens = 4096;
    KvCacheType kv_type = KvCacheType::F16;
    kernels::ThreadPool* pool = nullptr;  // nullptr: the shared pool
};

// A LLaMA-architecture decoder over the tensors of a GGUF file (weights stay in the mapping),
// with its key-value cache. Not thread-safe: one caller at a time.
class LlamaModel {
  public:
    [[nodiscard]] static std::expected<std::unique_ptr<LlamaModel>, ModelError> load(
        const std::filesystem::path& path, const LlamaOptions& options = {});
    [[nodiscard]] static std::expected<std::unique_ptr<LlamaModel>, ModelError> from_gguf(
        std::shared_ptr<const GgufFile> file, const LlamaOptions& options = {});

    [[nodiscard]] const LlamaHyperParams& params() const { return hp_; }
    [[nodiscard]] const GgufFile& gguf() const { return *file_; }
    [[nodiscard]] size_t cache_capacity() const { return capacity_; }
    [[nodiscard]] size_t cached_tokens() const { return cached_; }
    // Positions the key-value cache has memory for now: it grows towards its capacity as the
    // positions are run, so a short conversation does not hold a long context's memory.
    [[nodiscard]] size_t cache_allocated() const { return allocated_; }

    // Drops every cached position.
    void reset() { cached_ = 0; }
    // Keeps the first `n` cached positions.
    [[nodiscard]] std::expected<void, ModelError> truncate(size_t n);

    // Runs `ids` from position 0 on a fresh cache; the logits of the last position.
    [[nodiscard]] std::expected<std::span<const float>, ModelError> prefill(
        std::span<const uint32_t> ids, const CancelCheck& cancel = {});
    // Runs one token at `pos` (at most the number of cached positions; later ones are dropped).
    [[nodiscard]] std::expected<std::span<const float>, ModelError> step(
        uint32_t token, size_t pos, const CancelCheck& cancel = {});
    // Runs `ids` at positions pos.. against the cache; the logits of the last one. The returned
    // span stays valid until the next call.
    [[nodiscard]] std::expected<std::span<const float>, ModelError> forward(
        std::span<const uint32_t> ids, size_t pos, const CancelCheck& cancel = {});

  private:
    struct Layer {
        std::vector<float> attn_norm;
        std::vector<float> ffn_norm;
        kernels::WeightMatrix wq, wk, wv, wo, gate, up, down;
    };

    LlamaModel() = default;
    void attention(size_t layer, size_t n, size_t pos);
    void block_attention(size_t layer, size_t n, size_t pos);
    void chunked_attention(size_t layer, size_t n, size_t pos);
    void store_kv(size_t layer, size_t n, size_t pos);
    // Makes room for `positions` cached positions, keeping the first `keep`; on failure the cache
    // is as it was.
    [[nodiscard]] std::expected<void, ModelError> grow_cache(size_t positions, size_t keep);
    // Where position `pos` of key-value head `kvh` starts in a layer-major cache: each head's
    // rows lie one after another, so a head's keys (and values) are read as one run.
    [[nodiscard]] size_t kv_offset(size_t layer, size_t kvh, size_t pos) const {
        return ((layer * hp_.n_head_kv + kvh) * allocated_ + pos) * hp_.head_dim;
    }

    std::shared_ptr<const GgufFile> file_;
    LlamaHyperParams hp_;
    kernels::ThreadPool* pool_ = nullptr;
    kernels::WeightMatrix token_embd_, output_;
    std::vector<float> output_norm_;
    std::vector<Layer> layers_;

    KvCacheType kv_type_ = KvCacheType::F16;
    size_t capacity_ = 0;
    size_t allocated_ = 0;  // positions each head's rows have room for (see cache_allocated)
    size_t cached_ = 0;
    size_t kv_dim_ = 0;
    // Streamed whole by every decode step: in huge pages where the system gives them.
    std::vector<float, HugePageAllocator<float>> k_f32_, v_f32_;
    std::vector<uint16_t, HugePageAllocator<uint16_t>> k_f16_, v_f16_;

    // Sized for the current batch. A long prompt's buffers are mappings of their own, so that
    // once they are let go (see forward) their pages go back to the system rather than staying
    // in the heap.
    using Buffer = std::vector<float, HugePageAllocator<float>>;
    Buffer x_, xn_, q_, k_, v_, att_, o_, g_, u_, d_;
    std::vector<float> logits_;
    Buffer rope_cs_;   // rotary cos/sin of each position of the current batch
    Buffer kv_block_;  // one layer's cached keys, then values, as f32 (long batches)
    // Per query row, chunk of cached positions and head: the unnormalised attention output, and
    // the softmax maximum and sum over the chunk (shorter batches over an f16 cache).
    Buffer part_out_;
    std::vector<float> part_max_, part_sum_;
};

}  // namespace corvanta_inference
