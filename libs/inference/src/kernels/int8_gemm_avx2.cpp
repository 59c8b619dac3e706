// AVX2 kernels of the 8-bit weight products. The weight quants are widened to int16 as they are
// loaded (vpmovsxbw), and vpmaddwd multiplies a pair of activation quants, broadcast, by the same
// pair of columns of eight weight rows, adding the two products in int32 exactly (the quants are
// bounded so that nothing saturates or overflows). Every function here is compiled for AVX2
// through the pragma below and has internal linkage; the set is handed out only when the CPU
// reports AVX2.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernels/int8_gemm.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace corvanta_inference::kernels {
namespace {

float hmax(__m256 v) {
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_movehdup_ps(m));
    return _mm_cvtss_f32(m);
}

void quantize_rows(const float* x, size_t ldx, size_t n, size_t cols, size_t padded_cols, int limit,
                   int16_t* q, float* scales) {
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    for (size_t r = 0; r < n; ++r) {
        const float* row = x + r * ldx;
        int16_t* out = q + r * padded_cols;
        __m256 vm = _mm256_setzero_ps();
        size_t c = 0;
        for (; c + 8 <= cols; c += 8) {
            vm = _mm256_max_ps(vm, _mm256_and_ps(_mm256_loadu_ps(row + c), abs_mask));
        }
        float m = hmax(vm);
        for (; c < cols; ++c) {
            m = std::max(m, std::fabs(row[c]));
        }
        if (m == 0) {
            std::fill(out, out + padded_cols, int16_t{0});
            scales[r] = 0;
            continue;
        }
        const float inv = static_cast<float>(limit) / m;
        const __m256 vinv = _mm256_set1_ps(inv);
        c = 0;
        for (; c + 16 <= cols; c += 16) {
            const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(row + c), vinv));
            const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(row + c + 8), vinv));
            // packs works within 128-bit halves: a0..3 b0..3 a4..7 b4..7, put back in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), packed);
        }
        for (; c < cols; ++c) {
            out[c] = static_cast<int16_t>(std::nearbyint(row[c] * inv));
        }
        std::fill(out + cols, out + padded_cols, int16_t{0});
        scales[r] = m / static_cast<float>(limit);
    }
}

// The activation pairs of MR rows interleaved: pair j of row r at [j·MR + r], so that the
// broadcasts of one step read one run of memory.
template <size_t MR>
void interleave_rows(const int16_t* q, size_t kp, int32_t* out) {
    const size_t pairs = kp / 2;
    for (size_t r = 0; r < MR; ++r) {
        const int16_t* row = q + r * kp;
        for (size_t j = 0; j < pairs; ++j) {
            std::memcpy(out + j * MR + r, row + 2 * j, sizeof(int32_t));
        }
    }
}

// Stores row r's two vectors of sums, scaled, to y (the first `cols` of them).
void store_row(__m256i a0, __m256i a1, float xs, __m256 ws0, __m256 ws1, float* out, size_t cols) {
    const __m256 s = _mm256_set1_ps(xs);
    const __m256 f0 = _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(a0), s), ws0);
    const __m256 f1 = _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(a1), s), ws1);
    if (cols >= kInt8PanelRows) {
        _mm256_storeu_ps(out, f0);
        _mm256_storeu_ps(out + 8, f1);
    } else {
        alignas(32) float tmp[kInt8PanelRows];
        _mm256_store_ps(tmp, f0);
        _mm256_store_ps(tmp + 8, f1);
        std::memcpy(out, tmp, cols * sizeof(float));
    }
}

// Six interleaved activation rows times one panel (16 weight rows): two vectors of eight int32
// sums a row. The step is written out in assembly: with all twelve sums and the four vectors of
// a step the sixteen registers are full, and g++ would otherwise keep some sums on the stack.
void panel_tile6(const int32_t* pk, const float* xs, size_t kp, const int8_t* panel,
                 const float* ws, float* y, size_t ldy, size_t cols) {
    __m256i a00 = _mm256_setzero_si256(), a01 = a00, a10 = a00, a11 = a00, a20 = a00, a21 = a00,
            a30 = a00, a31 = a00, a40 = a00, a41 = a00, a50 = a00, a51 = a00;
    const size_t pairs = kp / 2;
    const int8_t* wp = panel;
    for (size_t j = 0; j < pairs; ++j, wp += 2 * kInt8PanelRows, pk += 6) {
        __m256i w0, w1, b, t;
        __asm__(
            "vpmovsxbw (%[wp]), %[w0]\n\t"
            "vpmovsxbw 16(%[wp]), %[w1]\n\t"
            "vpbroadcastd 0(%[pk]), %[b]\n\t"
            "vpmaddwd %[w0], %[b], %[t]\n\t"
            "vpaddd %[t], %[a00], %[a00]\n\t"
            "vpmaddwd %[w1], %[b], %[b]\n\t"
            "vpaddd %[b], %[a01], %[a01]\n\t"
            "vpbroadcastd 4(%[pk]), %[b]\n\t"
            "vpmaddwd %[w0], %[b], %[t]\n\t"
            "vpaddd %[t], %[a10], %[a10]\n\t"
            "vpmaddwd %[w1], %[b], %[b]\n\t"
            "vpaddd %[b], %[a11], %[a11]\n\t"
            "vpbroadcastd 8(%[pk]), %[b]\n\t"
            "vpmaddwd %[w0], %[b], %[t]\n\t"
            "vpaddd %[t], %[a20], %[a20]\n\t"
            "vpmaddwd %[w1], %[b], %[b]\n\t"
            "vpaddd %[b], %[a21], %[a21]\n\t"
            "vpbroadcastd 12(%[pk]), %[b]\n\t"
            "vpmaddwd %[w0], %[b], %[t]\n\t"
            "vpaddd %[t], %[a30], %[a30]\n\t"
            "vpmaddwd %[w1], %[b], %[b]\n\t"
            "vpaddd %[b], %[a31], %[a31]\n\t"
            "vpbroadcastd 16(%[pk]), %[b]\n\t"
            "vpmaddwd %[w0], %[b], %[t]\n\t"
            "vpaddd %[t], %[a40], %[a40]\n\t"
            "vpmaddwd %[w1], %[b], %[b]\n\t"
            "vpaddd %[b], %[a41], %[a41]\n\t"
            "vpbroadcastd 20(%[pk]), %[b]\n\t"
            "vpmaddwd %[w0], %[b], %[t]\n\t"
            "vpaddd %[t], %[a50], %[a50]\n\t"
            "vpmaddwd %[w1], %[b], %[b]\n\t"
            "vpaddd %[b], %[a51], %[a51]\n\t"
            : [a00] "+x"(a00), [a01] "+x"(a01), [a10] "+x"(a10), [a11] "+x"(a11), [a20] "+x"(a20),
              [a21] "+x"(a21), [a30] "+x"(a30), [a31] "+x"(a31), [a40] "+x"(a40), [a41] "+x"(a41),
              [a50] "+x"(a50), [a51] "+x"(a51), [w0] "=&x"(w0), [w1] "=&x"(w1), [b] "=&x"(b),
              [t] "=&x"(t)
            : [wp] "r"(wp), [pk] "r"(pk)
            : "memory");
    }
    const __m256 ws0 = _mm256_loadu_ps(ws);
    const __m256 ws1 = _mm256_loadu_ps(ws + 8);
    store_row(a00, a01, xs[0], ws0, ws1, y, cols);
    store_row(a10, a11, xs[1], ws0, ws1, y + ldy, cols);
    store_row(a20, a21, xs[2], ws0, ws1, y + 2 * ldy, cols);
    store_row(a30, a31, xs[3], ws0, ws1, y + 3 * ldy, cols);
    store_row(a40, a41, xs[4], ws0, ws1, y + 4 * ldy, cols);
    store_row(a50, a51, xs[5], ws0, ws1, y + 5 * ldy, cols);
}

// MR (1 to 5) interleaved activation rows times one panel, for the last rows of a block.
template <size_t MR>
void panel_tile(const int32_t* pk, const float* xs, size_t kp, const int8_t* panel, const float* ws,
                float* y, size_t ldy, size_t cols) {
    if constexpr (MR == 6) {
        panel_tile6(pk, xs, kp, panel, ws, y, ldy, cols);
    } else {
        __m256i acc[2 * MR];
        for (size_t i = 0; i < 2 * MR; ++i) {
            acc[i] = _mm256_setzero_si256();
        }
        const size_t pairs = kp / 2;
        const auto* wp = reinterpret_cast<const __m128i*>(panel);
        for (size_t j = 0; j < pairs; ++j) {
            const __m256i w0 = _mm256_cvtepi8_epi16(_mm_loadu_si128(wp + 2 * j));
            const __m256i w1 = _mm256_cvtepi8_epi16(_mm_loadu_si128(wp + 2 * j + 1));
            for (size_t r = 0; r < MR; ++r) {
                const __m256i b = _mm256_set1_epi32(pk[j * MR + r]);
                acc[2 * r] = _mm256_add_epi32(acc[2 * r], _mm256_madd_epi16(b, w0));
                acc[2 * r + 1] = _mm256_add_epi32(acc[2 * r + 1], _mm256_madd_epi16(b, w1));
            }
        }
        const __m256 ws0 = _mm256_loadu_ps(ws);
        const __m256 ws1 = _mm256_loadu_ps(ws + 8);
        for (size_t r = 0; r < MR; ++r) {
            store_row(acc[2 * r], acc[2 * r + 1], xs[r], ws0, ws1, y + r * ldy, cols);
        }
    }
}

template <size_t MR>
void rows_tile(const int16_t* q, const float* xs, size_t kp, const int8_t* panels,
               size_t panel_count, const float* ws, float* y, size_t ldy, size_t cols) {
    thread_local std::vector<int32_t> pk;
    if (pk.size() < kp / 2 * MR) {
        pk.resize(kp / 2 * MR);
    }
    interleave_rows<MR>(q, kp, pk.data());
    const size_t panel_bytes = kInt8PanelRows * kp;
    for (size_t p = 0; p < panel_count; ++p) {
        const size_t c0 = p * kInt8PanelRows;
        panel_tile<MR>(pk.data(), xs, kp, panels + p * panel_bytes, ws + c0, y + c0, ldy,
                       std::min(kInt8PanelRows, cols - c0));
    }
}

constexpr size_t kRows = 6;

void gemm(const int16_t* q, const float* xs, size_t n, size_t padded_cols, const int8_t* panels,
          size_t panel_count, const float* ws, float* y, size_t ldy, size_t cols) {
    size_t r = 0;
    for (; r + kRows <= n; r += kRows) {
        rows_tile<kRows>(q + r * padded_cols, xs + r, padded_cols, panels, panel_count, ws,
                         y + r * ldy, ldy, cols);
    }
    const auto* qr = q + r * padded_cols;
    float* yr = y + r * ldy;
    switch (n - r) {
        case 5:
            rows_tile<5>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        case 4:
            rows_tile<4>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        case 3:
            rows_tile<3>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        case 2:
            rows_tile<2>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        case 1:
            rows_tile<1>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        default:
            break;
    }
}

}  // namespace
}  // namespace corvanta_inference::kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace corvanta_inference::kernels {

const Int8GemmKernels* avx2_int8_kernels() {
    static const Int8GemmKernels table{"avx2", quantize_rows, gemm};
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported ? &table : nullptr;
}

}  // namespace corvanta_inference::kernels
