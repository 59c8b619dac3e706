/*
 * Declares a complete model on one GgufWriter and writes it in a single call at the end. Weight
 * matrices get their bytes from callbacks that repeat a seeded pattern, so no full matrix is built
 * here. The byte total grows alongside the declarations, which is why it is returned even when the
 * file is already there.
 */
#pragma once

// A generated LLaMA-family model for the benchmarks: the TinyLlama shape (~1.1B parameters: 22
// layers, 2048 wide, 32 heads, 4 KV heads, FFN 5632, vocabulary 32000) with random quantised
// weights (a Q4_K model takes a Q6_K output head), written as a GGUF file.

#include "gguf/gguf_writer.hpp"
#include "tensor/half.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanta_bench {

namespace ci = corvanta_inference;

// heads must be nonzero and divide embd evenly, since the head width is an integer quotient: 2048
// / 32 = 64.
struct LlamaShape {
    std::size_t vocab = 32000, embd = 2048, layers = 22, ff = 5632, heads = 32, kv_heads = 4;
};

// Random quantised blocks with small, sane scales.
inline std::vector<std::uint8_t> block_pattern(ci::TensorType type, std::size_t bytes) {
    std::vector<std::uint8_t> p(bytes);
    // The fixed seed gives tensors of one type the same bytes in every run.
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(p.data() + i, &v, 8);
    }
    // Random bits read as a half float could be huge, infinite or NaN, so the scale fields are
    // overwritten with 0.002 after the fill.
    const std::uint16_t d = ci::f32_to_f16(0.002f);
    const auto traits = *ci::tensor_type_traits(static_cast<std::uint32_t>(type));
    for (std::size_t off = 0; off + traits.type_size <= bytes; off += traits.type_size) {
        switch (type) {
            case ci::TensorType::Q4_0:
            case ci::TensorType::Q8_0:
                std::memcpy(p.data() + off, &d, 2);
                break;
            case ci::TensorType::Q4_K:
            case ci::TensorType::Q5_K:
                // These K blocks start with two half floats, the scale and the scale of the
                // minimums; both need a sane value.
                std::memcpy(p.data() + off, &d, 2);
                std::memcpy(p.data() + off + 2, &d, 2);
                break;
            case ci::TensorType::Q6_K:
                // A Q6_K block keeps its scale last, after 16 bytes of sub-block scales and 192
                // bytes of quants: 16 + 192 = 208.
                std::memcpy(p.data() + off + 208, &d, 2);
                break;
            default:
                break;
        }
    }
    return p;
}

inline void add_random(ci::GgufWriter& w, const std::string& name, ci::TensorType type,
                       std::size_t cols, std::size_t rows) {
    const auto traits = *ci::tensor_type_traits(static_cast<std::uint32_t>(type));
    auto pattern =
        std::make_shared<std::vector<std::uint8_t>>(block_pattern(type, traits.type_size * 4096));
    // The lambda shares ownership of the pattern, which therefore outlives this function. The row
    // length comes first in the dimensions.
    w.add_tensor(name, type, {cols, rows}, [pattern](std::uint8_t* dst, std::size_t n) {
        for (std::size_t off = 0; off < n; off += pattern->size()) {
            // The last copy is cut to the bytes left, so n need not be a multiple of the pattern
            // size.
            std::memcpy(dst + off, pattern->data(), std::min(pattern->size(), n - off));
        }
    });
}

// Writes the model to `path` unless it exists; returns the weight bytes one decode step reads.
inline double write_generated_llama(ci::TensorType type, const std::filesystem::path& path,
                                    const LlamaShape& s = {}) {
    const ci::TensorType out_type = type == ci::TensorType::Q4_K ? ci::TensorType::Q6_K : type;
    double bytes = 0;
    auto account = [&](ci::TensorType t, std::size_t cols, std::size_t rows) {
        // A row must fill whole blocks. K types pack 256 values per block, so 2048 columns make 8
        // blocks and 5632 make 22.
        bytes += static_cast<double>(*ci::row_size(t, cols) * rows);
    };
    ci::GgufWriter w;
    w.set_string("general.architecture", "llama");
    w.set_u32("llama.context_length", 2048);
    w.set_u32("llama.embedding_length", static_cast<std::uint32_t>(s.embd));
    w.set_u32("llama.block_count", static_cast<std::uint32_t>(s.layers));
    w.set_u32("llama.feed_forward_length", static_cast<std::uint32_t>(s.ff));
    w.set_u32("llama.attention.head_count", static_cast<std::uint32_t>(s.heads));
    w.set_u32("llama.attention.head_count_kv", static_cast<std::uint32_t>(s.kv_heads));
    w.set_u32("llama.rope.dimension_count", static_cast<std::uint32_t>(s.embd / s.heads));
    w.set_f32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
    w.set_f32("llama.rope.freq_base", 10000.0f);
    // Output width of the key and value projections: 4 * 64 = 256 by default, narrower than embd
    // because query heads share them.
    const std::size_t kv = s.kv_heads * (s.embd / s.heads);
    add_random(w, "token_embd.weight", type, s.embd, s.vocab);
    add_random(w, "output.weight", out_type, s.embd, s.vocab);
    // The embedding table is left out of the total because a decode step looks up one row of it,
    // while the output matrix is read in full.
    account(out_type, s.embd, s.vocab);
    std::vector<std::uint8_t> ones(s.embd * 4);
    const float one = 1.0f;
    for (std::size_t i = 0; i < s.embd; ++i) {
        std::memcpy(ones.data() + 4 * i, &one, 4);
    }
    w.add_tensor("output_norm.weight", ci::TensorType::F32, {s.embd}, ones);
    for (std::size_t l = 0; l < s.layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        w.add_tensor(p + "attn_norm.weight", ci::TensorType::F32, {s.embd}, ones);
        w.add_tensor(p + "ffn_norm.weight", ci::TensorType::F32, {s.embd}, ones);
        // cols is the input width and rows the output width, hence ffn_down reverses the other two
        // FFN shapes.
        const struct {
            const char* name;
            std::size_t cols, rows;
        } mats[] = {{"attn_q.weight", s.embd, s.embd}, {"attn_k.weight", s.embd, kv},
                    {"attn_v.weight", s.embd, kv},     {"attn_output.weight", s.embd, s.embd},
                    {"ffn_gate.weight", s.embd, s.ff}, {"ffn_up.weight", s.embd, s.ff},
                    {"ffn_down.weight", s.ff, s.embd}};
        for (const auto& m : mats) {
            add_random(w, p + m.name, type, m.cols, m.rows);
            account(type, m.cols, m.rows);
        }
    }
    // An existing file is kept without comparing its type or shape, so each combination needs its
    // own path.
    if (!std::filesystem::exists(path)) {
        if (auto r = w.write(path); !r) {
            throw std::runtime_error(r.error().message);
        }
    }
    return bytes;
}

}  // namespace corvanta_bench
