#pragma once

#include <cstddef>
#include <cstdint>

#include "tensor/tensor_type.hpp"

namespace corvanta_inference::kernels {

using DequantizeFn = void (*)(const uint8_t* src, float* dst, size_t n);
// Dot product of one weight row (n elements, in its block format) with quantised activations.
using QuantDotFn = float (*)(const void* weights, const void* activations, size_t n);
// Dot products of one weight row with `count` (1 to kMultiDotRows) activation rows lying `stride`
// bytes apart: out[t] = the QuantDotFn of the same table on row t, bit for bit. The weight blocks
// are decoded once for all the rows.
using QuantDotMultiFn = void (*)(const void* weights, const void* activations, size_t stride,
                                 size_t count, size_t n, float* out);
constexpr size_t kMultiDotRows = 4;

// Weight rows repacked for batched products, kQuantPanelRows rows to a panel: for each block of 32
// columns the rows' quants as unsigned bytes, four columns of one row per 32-bit lane, then the
// rows' scales (and for K-quants their mins) in the form the kernels take. Rows past the last are
// zero.
constexpr size_t kQuantPanelRows = 16;
constexpr size_t quant_panel_bytes(size_t cols) {
    return cols / 32 * kQuantPanelRows * (32 + 2 * sizeof(float)) +
           cols / 256 * kQuantPanelRows * sizeof(float);
}
// Copies `count` (1 to kQuantPanelRows) weight rows of `cols` columns, `row_bytes` apart, into a
// panel.
using PackQuantPanelFn = void (*)(const uint8_t* rows, size_t row_bytes, size_t count, size_t cols,
                                  uint8_t* panel);
// y[t·ldy + c] = the product of panel row c (c < count) with activation row t (t < n), the
// activations in the weight type's activation format, `stride` bytes apart. Meanwhile the
// `ahead_bytes` at `ahead` (the rows of the next panel to pack, or nullptr) are brought into the
// cache.
using QuantPanelGemmFn = void (*)(const uint8_t* panel, size_t cols, const uint8_t* activations,
                                  size_t stride, size_t n, float* y, size_t ldy, size_t count,
                                  const uint8_t* ahead, size_t ahead_bytes);
struct QuantPanelKernels {
    PackQuantPanelFn pack = nullptr;
    QuantPanelGemmFn gemm = nullptr;
};

// One part of the attention of `heads` query rows (q: heads × hd floats, one after another) that
// share one key-value head, over `len` (at least 1) cached positions whose binary16 key and value
// rows (hd elements each) lie `stride` elements apart. With s_gt = scale · q_g·k_t: mx[g] = max_t
// s_gt, sum[g] = Σ_t e^(s_gt − mx[g]) and out[g·hd + d] = Σ_t e^(s_gt − mx[g]) · v_t[d], so parts
// over neighbouring ranges of positions combine into the softmax-weighted sum. `scores` is
// scratch of heads × len floats. Meanwhile the `next_len` key rows at `next_k` (the part the caller
// runs next, or nullptr) may be brought into the cache.
using AttendF16Fn = void (*)(const float* q, size_t heads, size_t hd, const uint16_t* k,
                             const uint16_t* v, size_t stride, size_t len, float scale,
                             float* scores, float* out, float* mx, float* sum,
                             const uint16_t* next_k, size_t next_len);

// One set of compute kernels. The AVX-512 VNNI set is used when the CPU has it, else the AVX2 set
// when the CPU has AVX2, FMA and F16C, else the portable set. All give the same results up to float
// rounding.
struct KernelTable {
    const char* name;

    float (*dot_f32)(const float* a, const float* b, size_t n);
    float (*dot_f16_f32)(const uint16_t* a, const float* b, size_t n);
    float (*dot_bf16_f32)(const uint16_t* a, const float* b, size_t n);
    QuantDotFn dot_q4_0_q8_0;
    QuantDotFn dot_q8_0_q8_0;
    QuantDotFn dot_q4_k_q8_k;
    QuantDotFn dot_q5_k_q8_k;
    QuantDotFn dot_q6_k_q8_k;

    DequantizeFn dequantize_f32;
    DequantizeFn dequantize_f16;
    DequantizeFn dequantize_bf16;
    DequantizeFn dequantize_q4_0;
    DequantizeFn dequantize_q8_0;
    DequantizeFn dequantize_q4_k;
    DequantizeFn dequantize_q5_k;
    DequantizeFn dequantize_q6_k;

    void (*quantize_row_q8_0)(const float* x, void* dst, size_t n);
    void (*quantize_row_q8_k)(const float* x, void* dst, size_t n);

    void (*axpy_f32)(float a, const float* x, float* y, size_t n);     // y += a·x
    void (*axpy_f16)(float a, const uint16_t* x, float* y, size_t n);  // y += a·x
    void (*scale_f32)(float* x, float s, size_t n);
    void (*f32_to_f16_row)(const float* x, uint16_t* y, size_t n);
    void (*softmax)(float* x, size_t n);                       // in place, max-subtracted
    void (*gelu)(float* x, size_t n);                          // x·Φ(x), the erf form
    void (*silu_mul)(float* gate, const float* up, size_t n);  // gate = silu(gate)·up
    AttendF16Fn attend_f16;

    QuantDotMultiFn dot_q4_0_q8_0_multi;
    QuantDotMultiFn dot_q8_0_q8_0_multi;
    QuantDotMultiFn dot_q4_k_q8_k_multi;
    QuantDotMultiFn dot_q5_k_q8_k_multi;
    QuantDotMultiFn dot_q6_k_q8_k_multi;

    // w[i] = exp((logits[i] − max_logit) / temperature) in double for logits at most max_logit;
    // returns Σ w. Weights below 2^-1021 come out as 0.
    double (*exp_weights)(const float* logits, float max_logit, double temperature, double* w,
                          size_t n);

    // Rows [r0, r1) of Y = X·Wᵀ for float weights in panels (see kPanelRows): columns
    // [c0, c0 + c_count) of Y, c0 a multiple of kPanelRows, from the panels that hold those weight
    // rows. X is rows × k (row stride ldx), Y row stride ldy. Only in the AVX-512 set; nullptr
    // elsewhere.
    void (*gemm_f32_panels)(const float* x, size_t ldx, size_t r0, size_t r1, const float* panels,
                            size_t k, size_t c0, size_t c_count, float* y, size_t ldy);

    // Batched quantised products over panels, for Q4_0, Q8_0 and Q4_K weights, on the activations
    // of the single dot product: the same integer sums, rounded differently. Only in the AVX-512
    // set; empty elsewhere.
    QuantPanelKernels panel_q4_0;
    QuantPanelKernels panel_q8_0;
    QuantPanelKernels panel_q4_k;

    // out[r] = dot_q8_0_q8_0 of weight row r (of `rows`, `row_bytes` apart) with one activation,
    // in one call (the dot product inlined into the loop over the rows). In the AVX2 and AVX-512
    // sets; nullptr in the scalar one (one call per row).
    void (*dot_q8_0_q8_0_weight_rows)(const uint8_t* w, size_t row_bytes, size_t rows,
                                      const void* activations, size_t n, float* out);
};

// Float weight panels: the weight rows in groups of kPanelRows, each group stored column by column
// (kPanelRows consecutive floats per column, rows past the last weight row zero).
constexpr size_t kPanelRows = 32;

[[nodiscard]] const KernelTable& scalar_kernels();
// The AVX2 set, or nullptr when the CPU lacks AVX2, FMA or F16C.
[[nodiscard]] const KernelTable* avx2_kernels();
// The AVX2 set with AVX-512 VNNI quantised dot products, or nullptr when the CPU or the OS lacks
// AVX-512 F, BW, VL and VNNI (or the AVX2 set).
[[nodiscard]] const KernelTable* avx512_kernels();
// The best set for this CPU, chosen once.
[[nodiscard]] const KernelTable& active_kernels();

[[nodiscard]] DequantizeFn dequantizer(const KernelTable& k, TensorType type);

// The activation format a weight type's dot product takes, and its dot kernel.
enum class ActivationFormat { F32, Q8_0, Q8_K };
[[nodiscard]] ActivationFormat activation_format(TensorType weight_type);
[[nodiscard]] size_t activation_bytes(ActivationFormat format, size_t n);

}  // namespace corvanta_inference::kernels
