// AVX-512 kernels of the 8-bit weight products. A panel's column pair (16 rows, two int8 quants
// each) is widened to one vector of 32 int16 as it is loaded, and vpdpwssd multiplies a pair of
// activation quants, broadcast, by it and adds both products to the rows' int32 sums in one
// instruction, exactly (the quants are bounded so that nothing overflows). Every function here is
// compiled for that target through the pragma below and has internal linkage; the set is handed
// out only when the CPU and the OS support AVX-512 F, BW and VNNI.

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/int8_gemm.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,avx512f,avx512bw,avx512vnni"))), \
                                 apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512bw,avx512vnni")
// g++ 12's AVX-512 headers build "undefined" vectors from self-initialised locals, which its own
// uninitialised-use warnings then report at every inlined intrinsic.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvanta_inference::kernels {
namespace {

void quantize_rows(const float* x, size_t ldx, size_t n, size_t cols, size_t padded_cols, int limit,
                   int16_t* q, float* scales) {
    for (size_t r = 0; r < n; ++r) {
        const float* row = x + r * ldx;
        int16_t* out = q + r * padded_cols;
        __m512 vm = _mm512_setzero_ps();
        size_t c = 0;
        for (; c + 16 <= cols; c += 16) {
            vm = _mm512_max_ps(vm, _mm512_abs_ps(_mm512_loadu_ps(row + c)));
        }
        float m = _mm512_reduce_max_ps(vm);
        for (; c < cols; ++c) {
            m = std::max(m, std::fabs(row[c]));
        }
        if (m == 0) {
            std::fill(out, out + padded_cols, int16_t{0});
            scales[r] = 0;
            continue;
        }
        const float inv = static_cast<float>(limit) / m;
        const __m512 vinv = _mm512_set1_ps(inv);
        c = 0;
        for (; c + 16 <= cols; c += 16) {
            // The quants are within int16, so the narrowing never saturates.
            const __m512i a = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_loadu_ps(row + c), vinv));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), _mm512_cvtsepi32_epi16(a));
        }
        for (; c < cols; ++c) {
            out[c] = static_cast<int16_t>(std::nearbyint(row[c] * inv));
        }
        std::fill(out + cols, out + padded_cols, int16_t{0});
        scales[r] = m / static_cast<float>(limit);
    }
}

// MR quantised rows times one panel (16 weight rows): one vector of sixteen int32 sums a row.
template <size_t MR>
void panel_tile(const int16_t* q, const float* xs, size_t kp, const int8_t* panel, const float* ws,
                float* y, size_t ldy, size_t cols) {
    __m512i acc[MR];
    for (size_t r = 0; r < MR; ++r) {
        acc[r] = _mm512_setzero_si512();
    }
    const size_t pairs = kp / 2;
    for (size_t j = 0; j < pairs; ++j) {
        const __m512i w = _mm512_cvtepi8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(panel + j * 2 * kInt8PanelRows)));
        for (size_t r = 0; r < MR; ++r) {
            int32_t pair;
            std::memcpy(&pair, q + r * kp + 2 * j, sizeof pair);
            acc[r] = _mm512_dpwssd_epi32(acc[r], _mm512_set1_epi32(pair), w);
        }
    }
    const __m512 wsv = _mm512_loadu_ps(ws);
    const auto mask = static_cast<__mmask16>((1U << std::min(cols, kInt8PanelRows)) - 1);
    for (size_t r = 0; r < MR; ++r) {
        const __m512 f =
            _mm512_mul_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(acc[r]), _mm512_set1_ps(xs[r])), wsv);
        _mm512_mask_storeu_ps(y + r * ldy, mask, f);
    }
}

template <size_t MR>
void rows_tile(const int16_t* q, const float* xs, size_t kp, const int8_t* panels,
               size_t panel_count, const float* ws, float* y, size_t ldy, size_t cols) {
    const size_t panel_bytes = kInt8PanelRows * kp;
    for (size_t p = 0; p < panel_count; ++p) {
        const size_t c0 = p * kInt8PanelRows;
        panel_tile<MR>(q, xs, kp, panels + p * panel_bytes, ws + c0, y + c0, ldy,
                       std::min(kInt8PanelRows, cols - c0));
    }
}

constexpr size_t kRows = 12;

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
        case 11:
            rows_tile<11>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        case 10:
            rows_tile<10>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        case 9:
            rows_tile<9>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        case 8:
            rows_tile<8>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        case 7:
            rows_tile<7>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
        case 6:
            rows_tile<6>(qr, xs + r, padded_cols, panels, panel_count, ws, yr, ldy, cols);
            break;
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
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace corvanta_inference::kernels {

namespace {

// AVX-512 F/BW/VNNI from CPUID, and the OS saving the opmask and all ZMM state (XCR0 bits 1, 2,
// 5, 6, 7).
bool cpu_has_avx512_vnni() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) {
        return false;
    }
    unsigned int xcr0_lo = 0, xcr0_hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 0xE6) != 0xE6) {
        return false;
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool f = (ebx & (1U << 16)) != 0;
    const bool bw = (ebx & (1U << 30)) != 0;
    const bool vnni = (ecx & (1U << 11)) != 0;
    return f && bw && vnni;
}

}  // namespace

const Int8GemmKernels* avx512_int8_kernels() {
    static const Int8GemmKernels table{"avx512vnni", quantize_rows, gemm};
    static const bool supported = cpu_has_avx512_vnni();
    return supported ? &table : nullptr;
}

}  // namespace corvanta_inference::kernels
