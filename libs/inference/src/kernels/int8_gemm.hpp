#pragma once

// Matrix products with 8-bit weights: Y = X·Wᵀ where each weight row is stored as int8 quants
// times one float scale (its largest magnitude over 127), and each activation row is quantised on
// the fly to int16 quants times one float scale. The products of quants are summed exactly in
// int32: the activation quants are bounded so that no sum of a row can overflow (see
// int8_activation_limit), so the only errors are those of the two roundings to quants. Every
// kernel set gives the same integer sums and rounds them to float the same way, so all sets agree
// bit for bit with the portable one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/thread_pool.hpp"

namespace corvanta_inference::kernels {

// Weight rows are stored in panels of this many rows: for each pair of columns (2j, 2j + 1) the
// panel's rows one after another, two int8 quants each (32 bytes a column pair).
constexpr size_t kInt8PanelRows = 16;

struct Int8Weights {
    std::vector<int8_t> panels;  // panel_count() panels of kInt8PanelRows × padded_cols bytes
    std::vector<float> scales;   // one per row, zero for the rows past the last of the last panel
    size_t rows = 0;
    size_t cols = 0;
    size_t padded_cols = 0;  // cols rounded up to an even number; the extra quants are zero

    [[nodiscard]] bool empty() const { return rows == 0; }
    [[nodiscard]] size_t panel_count() const {
        return (rows + kInt8PanelRows - 1) / kInt8PanelRows;
    }
    [[nodiscard]] size_t panel_bytes() const { return kInt8PanelRows * padded_cols; }
};

// Quantises float weights [rows, cols] row by row: scale = max|w| / 127, quant = w / scale
// rounded to the nearest (ties to even). A row of zeros gets scale 0. Throws std::bad_alloc.
[[nodiscard]] Int8Weights quantize_int8_weights(const float* w, size_t rows, size_t cols);

// The largest activation quant for rows of `padded_cols` columns: the sum of padded_cols
// products of quants up to 127 and up to this stays within int32. At most 32767.
[[nodiscard]] int int8_activation_limit(size_t padded_cols);

// One set of kernels.
struct Int8GemmKernels {
    const char* name;
    // Each of the n rows of x (`ldx` floats apart, `cols` used): scale = max|x| / limit and quant
    // = x · (limit / max|x|) rounded to the nearest (ties to even), into q (padded_cols int16 a
    // row, the columns past `cols` zero) and scales; a row of zeros gets scale 0 and zero quants.
    void (*quantize_rows)(const float* x, size_t ldx, size_t n, size_t cols, size_t padded_cols,
                          int limit, int16_t* q, float* scales);
    // y[r·ldy + c] = (float)(Σ_k q[r][k] · w[c][k]) · xs[r] · ws[c] for the n quantised rows and
    // the columns c < cols of `panel_count` consecutive panels (cols ≤ 16 · panel_count); `ws`
    // holds the scales of the panels' rows.
    void (*gemm)(const int16_t* q, const float* xs, size_t n, size_t padded_cols,
                 const int8_t* panels, size_t panel_count, const float* ws, float* y, size_t ldy,
                 size_t cols);
};

[[nodiscard]] const Int8GemmKernels& scalar_int8_kernels();
// nullptr when the CPU lacks AVX2.
[[nodiscard]] const Int8GemmKernels* avx2_int8_kernels();
// nullptr when the CPU or the OS lacks AVX-512 F, BW and VNNI.
[[nodiscard]] const Int8GemmKernels* avx512_int8_kernels();
// The widest set the CPU runs, chosen once.
[[nodiscard]] const Int8GemmKernels& active_int8_kernels();

// Y = X·Wᵀ: X is n × w.cols (row stride ldx), Y is n × w.rows (row stride ldy); the rows of X are
// quantised once, then tiles of rows times groups of panels are spread over the pool. Throws
// std::bad_alloc.
void matmul_int8(const Int8Weights& w, const float* x, size_t ldx, size_t n, float* y, size_t ldy,
                 ThreadPool& pool, const Int8GemmKernels& k = active_int8_kernels());

}  // namespace corvanta_inference::kernels
