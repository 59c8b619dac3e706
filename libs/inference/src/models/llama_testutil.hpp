#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "tensor/tensor_type.hpp"

namespace corvanta_inference::testing {

struct TinyLlamaSpec {
    size_t n_vocab = 64;
    size_t n_embd = 64;
    size_t n_layer = 2;
    size_t n_ff = 128;
    size_t n_head = 4;
    size_t n_head_kv = 2;
    size_t n_ctx = 64;
    size_t n_rot = 0;  // 0: the head size
    float rope_base = 10000.0f;
    float rms_eps = 1e-5f;
    TensorType type = TensorType::F32;       // every matrix
    TensorType embd_type = TensorType::F32;  // token_embd.weight
    bool tied_output = false;
    uint32_t seed = 1;
};

// The weights as the file holds them, decoded back to floats (row-major [rows][cols]).
struct TinyLlamaWeights {
    TinyLlamaSpec spec;
    std::vector<float> token_embd, output, output_norm;
    struct Layer {
        std::vector<float> attn_norm, ffn_norm, wq, wk, wv, wo, gate, up, down;
    };
    std::vector<Layer> layers;
};

// Random weights, written as a GGUF file; returns the decoded weights.
TinyLlamaWeights write_tiny_llama(const TinyLlamaSpec& spec, const std::filesystem::path& path);

// A model whose greedy next token after t is (t + 1) mod n_vocab: one-hot embeddings, a shifted
// identity as output head, and blocks whose output projections are zero.
void write_counting_llama(const TinyLlamaSpec& spec, const std::filesystem::path& path);

// Straightforward double-precision forward pass; logits of every position of `ids`.
std::vector<std::vector<float>> reference_llama_logits(const TinyLlamaWeights& w,
                                                       std::span<const uint32_t> ids);

}  // namespace corvanta_inference::testing
