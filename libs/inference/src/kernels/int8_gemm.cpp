/*
 * Multiplies float activations by weights that were quantised to int8 beforehand.
 * quantize_int8_weights lays the weight rows out in interleaved panels; matmul_int8 then quantises
 * the activation rows into per-thread buffers and runs a kernel set's gemm over tiles of the
 * result. The scalar kernels here define the panel addressing and the order of float operations
 * that the wider sets must match.
 */
#include "kernels/int8_gemm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace corvanta_inference::kernels {

namespace {

// Rows of X in one work item, and the bytes of weight panels one item runs over (they stay in the
// core's L2 cache while the item's rows go past).
constexpr size_t kRowBlock = 48;
constexpr size_t kPanelGroupBytes = 192 * 1024;

void quantize_rows_scalar(const float* x, size_t ldx, size_t n, size_t cols, size_t padded_cols,
                          int limit, int16_t* q, float* scales) {
    for (size_t r = 0; r < n; ++r) {
        const float* row = x + r * ldx;
        int16_t* out = q + r * padded_cols;
        float m = 0;
        for (size_t c = 0; c < cols; ++c) {
            m = std::max(m, std::fabs(row[c]));
        }
        // A zero row has no usable scale, since limit / m would divide by zero.
        if (m == 0) {
            std::fill(out, out + padded_cols, int16_t{0});
            scales[r] = 0;
            continue;
        }
        // With limit 32767 and m = 2, inv is 16383.5, so -1 becomes -16383.5 and rounds to the
        // even -16384; the stored scale is 2 / 32767.
        const float inv = static_cast<float>(limit) / m;
        for (size_t c = 0; c < cols; ++c) {
            out[c] = static_cast<int16_t>(std::nearbyint(row[c] * inv));
        }
        std::fill(out + cols, out + padded_cols, int16_t{0});
        scales[r] = m / static_cast<float>(limit);
    }
}

void gemm_scalar(const int16_t* q, const float* xs, size_t n, size_t padded_cols,
                 const int8_t* panels, size_t panel_count, const float* ws, float* y, size_t ldy,
                 size_t cols) {
    const size_t pairs = padded_cols / 2;
    const size_t panel_bytes = kInt8PanelRows * padded_cols;
    for (size_t r = 0; r < n; ++r) {
        const int16_t* xr = q + r * padded_cols;
        for (size_t c = 0; c < cols; ++c) {
            // Column c of y is weight row c. For c = 18 this is panel 1, lane 2, so p starts 4
            // bytes into that panel, and each further column pair lies 32 bytes on.
            const int8_t* p =
                panels + (c / kInt8PanelRows) * panel_bytes + (c % kInt8PanelRows) * 2;
            int32_t acc = 0;
            for (size_t j = 0; j < pairs; ++j) {
                acc += int32_t{xr[2 * j]} * p[j * 2 * kInt8PanelRows] +
                       int32_t{xr[2 * j + 1]} * p[j * 2 * kInt8PanelRows + 1];
            }
            // Multiplying by xs first and ws second is part of the contract: another order could
            // round differently and break bit equality between kernel sets.
            y[r * ldy + c] = static_cast<float>(acc) * xs[r] * ws[c];
        }
    }
    (void)panel_count;
}

constexpr Int8GemmKernels kScalar{"scalar", quantize_rows_scalar, gemm_scalar};

}  // namespace

Int8Weights quantize_int8_weights(const float* w, size_t rows, size_t cols) {
    Int8Weights out;
    out.rows = rows;
    out.cols = cols;
    out.padded_cols = (cols + 1) / 2 * 2;
    const size_t panels = out.panel_count();
    // The zero fill supplies the padding column of an odd cols, the missing rows of the last panel
    // and the quants of all-zero rows, none of which are written below.
    out.panels.assign(panels * out.panel_bytes(), 0);
    out.scales.assign(panels * kInt8PanelRows, 0.0f);
    for (size_t r = 0; r < rows; ++r) {
        const float* row = w + r * cols;
        float m = 0;
        for (size_t c = 0; c < cols; ++c) {
            m = std::max(m, std::fabs(row[c]));
        }
        if (m == 0) {
            continue;
        }
        const float inv = 127.0f / m;
        out.scales[r] = m / 127.0f;
        int8_t* p =
            out.panels.data() + (r / kInt8PanelRows) * out.panel_bytes() + (r % kInt8PanelRows) * 2;
        for (size_t c = 0; c < cols; ++c) {
            // The clamp holds quants to ±127, the magnitude int8_activation_limit assumes; -128
            // would break its bound.
            const float v = std::clamp(std::nearbyint(row[c] * inv), -127.0f, 127.0f);
            // Column 5 lands at 2 * 32 + 1 = 65 from the row's first byte: pair 2, second quant.
            p[(c / 2) * 2 * kInt8PanelRows + c % 2] = static_cast<int8_t>(v);
        }
    }
    return out;
}

int int8_activation_limit(size_t padded_cols) {
    const auto most = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    // For 4096 columns this gives 2147483647 / 520192 = 4128; for 512 it gives 33026, which the
    // int16 cap lowers to 32767.
    const size_t bound = most / (127 * std::max<size_t>(padded_cols, 1));
    return static_cast<int>(std::min<size_t>(bound, 32767));
}

const Int8GemmKernels& scalar_int8_kernels() {
    return kScalar;
}

const Int8GemmKernels& active_int8_kernels() {
    static const Int8GemmKernels& k = [&]() -> const Int8GemmKernels& {
        if (const Int8GemmKernels* wide = avx512_int8_kernels()) {
            return *wide;
        }
        if (const Int8GemmKernels* avx2 = avx2_int8_kernels()) {
            return *avx2;
        }
        return kScalar;
    }();
    return k;
}

void matmul_int8(const Int8Weights& w, const float* x, size_t ldx, size_t n, float* y, size_t ldy,
                 ThreadPool& pool, const Int8GemmKernels& k) {
    if (n == 0 || w.empty()) {
        return;
    }
    const size_t kp = w.padded_cols;
    // The calling thread's buffers for the quantised rows, kept for its later calls.
    thread_local std::vector<int16_t> q;
    thread_local std::vector<float> xs;
    if (q.size() < n * kp) {
        q.resize(n * kp);
    }
    if (xs.size() < n) {
        xs.resize(n);
    }
    const int limit = int8_activation_limit(kp);
    // Lambdas do not capture thread_local variables: a worker naming q or xs would reach its own
    // copies. These pointers, taken after the resizing, lead all workers to the caller's buffers.
    int16_t* const qd = q.data();
    float* const xsd = xs.data();
    pool.parallel_for(n, 16, [&](size_t b, size_t e) {
        k.quantize_rows(x + b * ldx, ldx, e - b, w.cols, kp, limit, qd + b * kp, xsd + b);
    });
    const size_t panels = w.panel_count();
    // At 1024 padded columns a panel is 16384 bytes, so a group has 12 panels. The clamp needs
    // panels >= 1, which the early return for empty weights ensures.
    const size_t group = std::clamp<size_t>(kPanelGroupBytes / w.panel_bytes(), 1, panels);
    const size_t groups = (panels + group - 1) / group;
    const size_t row_blocks = (n + kRowBlock - 1) / kRowBlock;
    // Group-major: an item's weight panels are those of the item before it on the same thread.
    pool.parallel_for(groups * row_blocks, 1, [&](size_t b, size_t e) {
        for (size_t item = b; item < e; ++item) {
            // With n = 100 there are 3 row blocks, so item 4 is group 1, rows 48 to 95.
            const size_t g = item / row_blocks;
            const size_t r0 = (item % row_blocks) * kRowBlock;
            const size_t p0 = g * group;
            const size_t count = std::min(group, panels - p0);
            const size_t c0 = p0 * kInt8PanelRows;
            // The last panel may be partly filled: 20 weight rows take 2 panels, but only 20
            // columns of y may be written, not 32.
            const size_t cols = std::min(count * kInt8PanelRows, w.rows - c0);
            // Items cover disjoint tiles of y and only read the shared quants, so they need no
            // locking.
            k.gemm(qd + r0 * kp, xsd + r0, std::min(kRowBlock, n - r0), kp,
                   w.panels.data() + p0 * w.panel_bytes(), count, w.scales.data() + c0,
                   y + r0 * ldy + c0, ldy, cols);
        }
    });
}

}  // namespace corvanta_inference::kernels
