#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kernels/kernels.hpp"
#include "kernels/thread_pool.hpp"
#include "tensor/tensor_type.hpp"

namespace corvanta_inference::kernels {

// A row-major weight matrix in one of the runnable formats: `rows` rows of `cols` elements,
// each row `row_bytes` long. The data is borrowed (usually from a mapped model file).
struct WeightMatrix {
    TensorType type = TensorType::F32;
    const uint8_t* data = nullptr;
    size_t rows = 0;
    size_t cols = 0;
    size_t row_bytes = 0;

    [[nodiscard]] const uint8_t* row(size_t r) const { return data + r * row_bytes; }
};

// y = W·x for one input vector; rows are spread over the pool.
void matvec(const WeightMatrix& w, const float* x, float* y, ThreadPool& pool);

// y_i = W_i·x for several matrices sharing one input, in a single pool job.
void matvec_multi(std::span<const WeightMatrix* const> ws, const float* x,
                  std::span<float* const> ys, ThreadPool& pool);

// out = silu(G·x) ⊙ (U·x) for one input vector, in a single pool job: each chunk of rows computes
// both products and the gate. G and U have the same shape; `up_scratch` holds rows(G) floats.
void matvec_swiglu(const WeightMatrix& gate, const WeightMatrix& up, const float* x, float* out,
                   float* up_scratch, ThreadPool& pool);

// Y = X·Wᵀ: X is n×cols, Y is n×rows, both row-major. Quantised weights take batches up to a
// size that depends on the format on their activations quantised as for one matvec per row: a few
// rows through the multi-row dot products (bit-identical to one matvec per row), from four rows
// over weight panels where the CPU has panel kernels for the format (the same integer sums,
// rounded differently); larger batches dequantise tiles of rows and multiply them with sgemm.
// Float weights use sgemm from 4 rows on.
void matmul(const WeightMatrix& w, const float* x, size_t n, float* y, ThreadPool& pool);

// A thread's batched products keep their scratch for the thread's next one: the dequantised tile
// of weight rows, the quantised activation rows and the packed panel (a long prompt's tile is
// megabytes). release_thread_scratch gives the calling thread's back; release_pool_scratch that of
// the calling thread and of every worker of `pool` (it waits for a running job; never call it
// from inside one). The next product allocates them again. thread_scratch_bytes: what the calling
// thread holds.
void release_thread_scratch();
void release_pool_scratch(ThreadPool& pool);
[[nodiscard]] size_t thread_scratch_bytes();

// Y_i = X·W_iᵀ for several matrices sharing one input: one matvec_multi for a single row, and
// for quantised batches one activation quantisation and a single pool job; otherwise one matmul
// each.
void matmul_multi(std::span<const WeightMatrix* const> ws, const float* x, size_t n,
                  std::span<float* const> ys, ThreadPool& pool);

// Float weights [rows, cols] rearranged into panels for the wide float kernel, or empty when the
// active kernels have none.
[[nodiscard]] std::vector<float> pack_f32_panels(const float* w, size_t rows, size_t cols);

// Y = X·Wᵀ for float weights in panels from pack_f32_panels: X is n×cols, Y is n×rows, both
// row-major; tiles of weight rows times shares of X's rows spread over the pool.
void matmul_f32_panels(const float* panels, size_t rows, size_t cols, const float* x, size_t n,
                       float* y, ThreadPool& pool);

// C = A·Bᵀ for f32 row-major A (m×k, lda) and B (n×k, ldb), into C (m×n, ldc), parallel over
// tiles of B's rows.
void gemm_nt(const float* a, size_t lda, const float* b, size_t ldb, float* c, size_t ldc, size_t m,
             size_t n, size_t k, float alpha, float beta, ThreadPool& pool);

void rms_norm(const float* x, const float* weight, float* out, size_t n, float eps);
void layer_norm(float* x, const float* gamma, const float* beta, size_t n, float eps);

// Rotates adjacent pairs (x[2i], x[2i+1]) of the first `rot_dims` elements of each head by
// pos·base^(-2i/rot_dims).
void rope(float* x, size_t n_heads, size_t head_dim, size_t rot_dims, size_t pos, float base);

// The same in two steps, so one position's angles serve every layer: `cos_sin` receives rot_dims
// floats (cos, sin of each pair's angle), then rope_apply rotates with them.
void rope_angles(size_t rot_dims, size_t pos, float base, float* cos_sin);
void rope_apply(float* x, size_t n_heads, size_t head_dim, size_t rot_dims, const float* cos_sin);

// Keeps sgemm single-threaded: the pool spreads tiles over the cores instead.
void configure_blas_threads();

}  // namespace corvanta_inference::kernels
