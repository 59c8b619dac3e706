#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/model_error.hpp"
#include "kernels/int8_gemm.hpp"
#include "kernels/thread_pool.hpp"
#include "safetensors/safetensors.hpp"

namespace corvanta_inference {

enum class BertActivation { Gelu, GeluTanh, Relu };

// How the encoder keeps the weights of its matrix products (the query, key and value projections,
// the attention output and the two feed-forward matrices). Embeddings, layer norms, biases and the
// attention itself are always in float.
enum class BertWeights {
    Float,
    // 8-bit quants with one scale per output row, the activations quantised per token to int16
    // and the products summed exactly in int32 (kernels/int8_gemm.hpp).
    Int8,
};

// The fields of a BERT config.json this encoder reads. Unknown members are ignored; integers must
// be JSON integers; anything but white space after the object is an error.
struct BertConfig {
    size_t vocab_size = 0;
    size_t hidden_size = 0;
    size_t num_hidden_layers = 0;
    size_t num_attention_heads = 0;
    size_t intermediate_size = 0;
    std::string hidden_act;
    BertActivation activation = BertActivation::Gelu;
    double hidden_dropout_prob = 0;
    size_t max_position_embeddings = 0;
    size_t type_vocab_size = 0;
    double initializer_range = 0;
    double layer_norm_eps = 1e-12;
    size_t pad_token_id = 0;
    std::string position_embedding_type = "absolute";
    bool use_cache = true;
    std::optional<double> classifier_dropout;
    std::optional<std::string> model_type;

    [[nodiscard]] static std::expected<BertConfig, ModelError> parse(std::string_view json);
};

// A batch of token sequences of equal length `seq` (padded), row-major [batch, seq].
struct BertInput {
    std::span<const uint32_t> ids;
    std::span<const uint32_t> type_ids;       // empty: all zeros
    std::span<const uint8_t> attention_mask;  // empty: all ones; 1 marks a real token
    size_t batch = 1;
    size_t seq = 0;
};

// A BERT encoder in 32-bit floats (the all-MiniLM-L6-v2 shape and any other absolute-position
// BERT). Several threads may run forward passes at once: each pass takes a set of working buffers
// from the model for its duration (a free set, or a new one when every set is in use), grown to
// the largest batch it has run and kept for later passes. Copies of a model share its sets.
class BertModel {
  public:
    [[nodiscard]] static std::expected<BertModel, ModelError> from_safetensors(
        const SafeTensors& weights, const BertConfig& config, kernels::ThreadPool* pool = nullptr,
        BertWeights form = BertWeights::Float);

    [[nodiscard]] const BertConfig& config() const { return config_; }

    // Hidden states of the last layer, [batch, seq, hidden].
    [[nodiscard]] std::expected<std::vector<float>, ModelError> forward(const BertInput& in) const;

    // The last layer's hidden state of each sequence's first token, [batch, hidden]: those of
    // `forward` (to the float rounding of the products), for a classifier that reads only that
    // token; the last layer works on the other tokens only for their keys and values.
    [[nodiscard]] std::expected<std::vector<float>, ModelError> forward_first(
        const BertInput& in) const;

    // Mean of the hidden states over the tokens the mask keeps, divided by its Euclidean length:
    // [batch, hidden].
    [[nodiscard]] std::expected<std::vector<float>, ModelError> embed(const BertInput& in) const;

  private:
    struct Scratch;
    class ScratchPool;
    class ScratchLease;

    struct Linear {
        std::vector<float> weight;  // [out, in]; moved into `panels` where the CPU has the kernel
        std::vector<float> panels;  // the weight rearranged for the wide float kernel, or empty
        kernels::Int8Weights int8;  // the weight in 8-bit quants, or empty (then `weight` is gone)
        std::vector<float> bias;    // [out]
        size_t out = 0, in = 0;
    };
    struct Norm {
        std::vector<float> gamma, beta;
    };
    struct Layer {
        Linear qkv;  // query, key and value stacked: [3·hidden, hidden]
        Linear attn_out, intermediate, output;
        Norm attn_norm, out_norm;
    };

    [[nodiscard]] std::expected<void, ModelError> check(const BertInput& in) const;
    // Runs the encoder into the lease's buffers; the hidden states end in its `x`.
    // With `first_only`, the last layer keeps each sequence's first token alone: rows 0..batch-1.
    void run(const BertInput& in, Scratch& s, bool first_only) const;
    // Checks the input, runs the encoder in a leased scratch and hands its hidden states to
    // `read` while the lease is held; running out of memory for the batch is an error.
    [[nodiscard]] std::expected<std::vector<float>, ModelError> run_leased(
        const BertInput& in, bool first_only,
        const std::function<std::expected<std::vector<float>, ModelError>(const float*)>& read)
        const;
    // y = x·Wᵀ without the bias, n rows.
    void matmul(const Linear& l, const float* x, size_t n, float* y) const;
    // Each row of x: x += y + bias, then layer normalisation.
    void add_norm_rows(const Linear& l, const Norm& nm, const float* y, float* x, size_t n) const;

    BertConfig config_;
    kernels::ThreadPool* pool_ = nullptr;
    std::vector<float> word_, position_, token_type_;
    Norm embed_norm_;
    std::vector<Layer> layers_;
    std::shared_ptr<ScratchPool> scratch_;
};

// Masked mean pooling and L2 normalisation of [batch, seq, hidden] states.
[[nodiscard]] std::expected<std::vector<float>, ModelError> mean_pool_normalize(
    std::span<const float> hidden, std::span<const uint8_t> attention_mask, size_t batch,
    size_t seq, size_t dim);

// The floats in order as 4-byte IEEE 754 little-endian values, nothing else.
[[nodiscard]] std::vector<uint8_t> vector_to_le_bytes(std::span<const float> v);

}  // namespace corvanta_inference
