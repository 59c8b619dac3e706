// AVX-512 VNNI dot products of the quantised formats. vpdpbusd multiplies unsigned weight quants by
// signed activation quants four at a time; the offset of the unsigned form is taken back through
// the activations' quant sums (Q4_0, Q8_0: precomputed in the Q8_0 side table; Q4_K, Q6_K: the
// Q8_K block sums). Every function here is compiled for that target through the pragma below and
// has internal linkage; the table is handed out only when the CPU and the OS support it. The other
// entries of the table come from the AVX2 set.

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "kernels/blocks.hpp"
#include "kernels/kernels.hpp"
#include "tensor/half.hpp"

#if defined(__clang__)
#pragma clang attribute push(                                                          \
        __attribute__((target("avx2,fma,f16c,avx512f,avx512bw,avx512vl,avx512vnni"))), \
            apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c,avx512f,avx512bw,avx512vl,avx512vnni")
// g++ 12's AVX-512 headers build "undefined" vectors from self-initialised locals, which its own
// uninitialised-use warnings then report at every inlined intrinsic.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvanta_inference::kernels {
namespace {

inline float f16s(uint16_t h) {
    return _cvtsh_ss(h);
}

// One call of the single dot product per activation row, so the results stay those of decoding.
template <QuantDotFn Dot>
void dot_each(const void* w, const void* a, size_t stride, size_t count, size_t n, float* out) {
    for (size_t t = 0; t < count; ++t) {
        out[t] = Dot(w, static_cast<const uint8_t*>(a) + t * stride, n);
    }
}

inline float hsum256(__m256 v) {
    __m128 lo = _mm256_castps256_ps128(v);
    lo = _mm_add_ps(lo, _mm256_extractf128_ps(v, 1));
    __m128 sh = _mm_movehdup_ps(lo);
    __m128 s = _mm_add_ps(lo, sh);
    sh = _mm_movehl_ps(sh, s);
    s = _mm_add_ss(s, sh);
    return _mm_cvtss_f32(s);
}

inline float hsum512(__m512 v) {
    const __m256 hi = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
    return hsum256(_mm256_add_ps(_mm512_castps512_ps256(v), hi));
}

// Lanes 0-7 take element 2k of a vector, lanes 8-15 element 2k+1.
inline __m512i pair_index(int k) {
    return _mm512_add_epi32(_mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1),
                            _mm512_set1_epi32(2 * k));
}

// Lanes 4g..4g+3 take element 4m+g of a vector.
inline __m512i quad_index(int m) {
    return _mm512_add_epi32(_mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3),
                            _mm512_set1_epi32(4 * m));
}

// Scales of eight consecutive blocks that start with their binary16 scale.
template <typename Block>
inline __m256 block_scales8(const Block* b) {
    return _mm256_cvtph_ps(_mm_setr_epi16(static_cast<short>(b[0].d), static_cast<short>(b[1].d),
                                          static_cast<short>(b[2].d), static_cast<short>(b[3].d),
                                          static_cast<short>(b[4].d), static_cast<short>(b[5].d),
                                          static_cast<short>(b[6].d), static_cast<short>(b[7].d)));
}

struct Q8_0Side {
    const int8_t* qs;
    const float* d;
    const int32_t* neg_sums;
};

inline Q8_0Side q8_0_side(const void* activations, size_t nb) {
    const auto* base = static_cast<const uint8_t*>(activations);
    return {reinterpret_cast<const int8_t*>(base + q8_0_side_qs(nb)),
            reinterpret_cast<const float*>(base + q8_0_side_d(nb)),
            reinterpret_cast<const int32_t*>(base + q8_0_side_sums(nb))};
}

inline float load_f32(const float* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Σ (q-8)·y over Q4_0 blocks: Σ q·y by vpdpbusd started from -Σy in each of a block's 8 lanes.
float dot_q4_0_q8_0(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ4_0*>(wv);
    const size_t nb = n / kQK;
    const Q8_0Side a = q8_0_side(av, nb);
    const __m512i m4 = _mm512_set1_epi8(0x0F);
    const __mmask32 odd_lanes = 0xFF00FF00u;  // 16-bit words of 128-bit lanes 1 and 3
    __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= nb; i += 8) {
        const __m256 s8 = _mm256_mul_ps(block_scales8(&w[i]), _mm256_loadu_ps(a.d + i));
        const __m512 s16 = _mm512_castps256_ps512(s8);
        for (int k = 0; k < 4; ++k) {
            const size_t b = i + 2 * static_cast<size_t>(k);
            __m256i t =
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w[b].qs)));
            t = _mm256_inserti128_si256(
                t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[b + 1].qs)), 1);
            // [qs_b, qs_b, qs_b+1, qs_b+1], the copies in lanes 1 and 3 shifted to the high
            // nibbles.
            __m512i q = _mm512_castsi256_si512(t);
            q = _mm512_shuffle_i64x2(q, q, _MM_SHUFFLE(1, 1, 0, 0));
            q = _mm512_and_si512(_mm512_mask_srli_epi16(q, odd_lanes, q, 4), m4);
            __m512i p = _mm512_loadu_si512(a.neg_sums + 8 * b);
            p = _mm512_dpbusd_epi32(p, q, _mm512_loadu_si512(a.qs + kQK * b));
            const __m512 sc = _mm512_permutexvar_ps(pair_index(k), s16);
            if (k % 2 == 0) {
                acc0 = _mm512_fmadd_ps(sc, _mm512_cvtepi32_ps(p), acc0);
            } else {
                acc1 = _mm512_fmadd_ps(sc, _mm512_cvtepi32_ps(p), acc1);
            }
        }
    }
    __m256 tail = _mm256_setzero_ps();
    for (; i < nb; ++i) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[i].qs));
        const __m256i q =
            _mm256_and_si256(_mm256_set_m128i(_mm_srli_epi16(t, 4), t), _mm256_set1_epi8(0x0F));
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.neg_sums + 8 * i));
        p = _mm256_dpbusd_epi32(
            p, q, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.qs + kQK * i)));
        tail = _mm256_fmadd_ps(_mm256_set1_ps(f16s(w[i].d) * load_f32(a.d + i)),
                               _mm256_cvtepi32_ps(p), tail);
    }
    return hsum512(_mm512_add_ps(acc0, acc1)) + hsum256(tail);
}

// How far ahead of its loads the Q8_0 dot product prefetches its weights. A decode step's
// matrix-vector products stream rows that lie one after another, so the lines past this row's end
// are the next rows'; a memory read takes long enough that the hardware prefetchers alone leave the
// core waiting on each row's first lines. One core streaming a matrix from huge pages keeps enough
// reads in flight only from about 16 KiB ahead (4 KiB: 0.8 of a plain read's bandwidth, 16 KiB:
// 0.95; 32 KiB gains nothing more).
constexpr size_t kQ8_0PrefetchBytes = 16384;

// Σ w·y over Q8_0 blocks as Σ (w+128)·y - 128·Σy.
float dot_q8_0_q8_0(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ8_0*>(wv);
    const size_t nb = n / kQK;
    const Q8_0Side a = q8_0_side(av, nb);
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
    __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= nb; i += 8) {
        // The 8 blocks' 272 bytes, which span at most 5 lines.
        const char* ahead = reinterpret_cast<const char*>(&w[i]) + kQ8_0PrefetchBytes;
        for (int l = 0; l < 5; ++l) {
            _mm_prefetch(ahead + 64 * l, _MM_HINT_T0);
        }
        const __m256 s8 = _mm256_mul_ps(block_scales8(&w[i]), _mm256_loadu_ps(a.d + i));
        const __m512 s16 = _mm512_castps256_ps512(s8);
        for (int k = 0; k < 4; ++k) {
            const size_t b = i + 2 * static_cast<size_t>(k);
            __m512i q = _mm512_castsi256_si512(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[b].qs)));
            q = _mm512_inserti64x4(
                q, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[b + 1].qs)), 1);
            q = _mm512_xor_si512(q, bias);
            __m512i p = _mm512_slli_epi32(_mm512_loadu_si512(a.neg_sums + 8 * b), 4);
            p = _mm512_dpbusd_epi32(p, q, _mm512_loadu_si512(a.qs + kQK * b));
            const __m512 sc = _mm512_permutexvar_ps(pair_index(k), s16);
            if (k % 2 == 0) {
                acc0 = _mm512_fmadd_ps(sc, _mm512_cvtepi32_ps(p), acc0);
            } else {
                acc1 = _mm512_fmadd_ps(sc, _mm512_cvtepi32_ps(p), acc1);
            }
        }
    }
    __m256 tail = _mm256_setzero_ps();
    for (; i < nb; ++i) {
        const __m256i q =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qs)),
                             _mm256_set1_epi8(static_cast<char>(0x80)));
        __m256i p = _mm256_slli_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.neg_sums + 8 * i)), 4);
        p = _mm256_dpbusd_epi32(
            p, q, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.qs + kQK * i)));
        tail = _mm256_fmadd_ps(_mm256_set1_ps(f16s(w[i].d) * load_f32(a.d + i)),
                               _mm256_cvtepi32_ps(p), tail);
    }
    return hsum512(_mm512_add_ps(acc0, acc1)) + hsum256(tail);
}

// Consecutive weight rows against one activation, in one call.
void dot_q8_0_q8_0_weight_rows(const uint8_t* w, size_t row_bytes, size_t rows, const void* av,
                               size_t n, float* out) {
    for (size_t r = 0; r < rows; ++r) {
        out[r] = dot_q8_0_q8_0(w + r * row_bytes, av, n);
    }
}

// The eight 6-bit scales (bytes 0-7) and mins (bytes 8-15) of a Q4_K/Q5_K super-block.
inline __m128i k_scales_mins(const uint8_t* packed) {
    uint32_t u[3];
    std::memcpy(u, packed, 12);
    constexpr uint32_t low6 = 0x3F3F3F3F, low4 = 0x0F0F0F0F, low2 = 0x03030303;
    const uint32_t sc_lo = u[0] & low6;
    const uint32_t sc_hi = (u[2] & low4) | (((u[0] >> 6) & low2) << 4);
    const uint32_t mn_lo = u[1] & low6;
    const uint32_t mn_hi = ((u[2] >> 4) & low4) | (((u[1] >> 6) & low2) << 4);
    return _mm_setr_epi32(static_cast<int>(sc_lo), static_cast<int>(sc_hi), static_cast<int>(mn_lo),
                          static_cast<int>(mn_hi));
}

float dot_q4_k_q8_k(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ4_K*>(wv);
    const auto* a = static_cast<const BlockQ8_K*>(av);
    const __m512i m4 = _mm512_set1_epi8(0x0F);
    __m512 acc = _mm512_setzero_ps();
    __m256 acc_m = _mm256_setzero_ps();
    for (size_t i = 0; i < n / kQKK; ++i) {
        const __m128i sm = k_scales_mins(w[i].scales);
        const __m512i sc = _mm512_cvtepu8_epi32(sm);  // lanes 0-7: sub-block scales
        // Σ_j min_j·(bsum_2j + bsum_2j+1), one j per lane.
        const __m256i mins = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(sm, sm));
        const __m256i mp = _mm256_madd_epi16(
            mins, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].bsums)));
        acc_m = _mm256_fmadd_ps(_mm256_set1_ps(a[i].d * f16s(w[i].dmin)), _mm256_cvtepi32_ps(mp),
                                acc_m);
        __m512i sumi = _mm512_setzero_si512();
        for (int h = 0; h < 2; ++h) {
            const __m512i bits = _mm512_loadu_si512(w[i].qs + 64 * h);
            const __m512i lo = _mm512_and_si512(bits, m4);
            const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(bits, 4), m4);
            // Sub-blocks 4h, 4h+1 then 4h+2, 4h+3: each 32-byte chunk's low nibbles, then its high.
            const __m512i q0 = _mm512_shuffle_i64x2(lo, hi, _MM_SHUFFLE(1, 0, 1, 0));
            const __m512i q1 = _mm512_shuffle_i64x2(lo, hi, _MM_SHUFFLE(3, 2, 3, 2));
            const __m512i p0 = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q0,
                                                   _mm512_loadu_si512(a[i].qs + 128 * h));
            const __m512i p1 = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q1,
                                                   _mm512_loadu_si512(a[i].qs + 128 * h + 64));
            // Each lane of p fits in 16 bits and each scale has a zero high half.
            sumi = _mm512_dpwssd_epi32(sumi, p0, _mm512_permutexvar_epi32(pair_index(2 * h), sc));
            sumi =
                _mm512_dpwssd_epi32(sumi, p1, _mm512_permutexvar_epi32(pair_index(2 * h + 1), sc));
        }
        acc = _mm512_fmadd_ps(_mm512_set1_ps(a[i].d * f16s(w[i].d)), _mm512_cvtepi32_ps(sumi), acc);
    }
    return hsum512(acc) - hsum256(acc_m);
}

float dot_q6_k_q8_k(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ6_K*>(wv);
    const auto* a = static_cast<const BlockQ8_K*>(av);
    const __m512i m4 = _mm512_set1_epi8(0x0F);
    const __m512i m30 = _mm512_set1_epi8(0x30);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    // Shift counts of the two high bits: quarters 0/1 of a half in the first vector, 2/3 in the
    // second (per 16-bit word: the first 256 bits, then the second).
    const __m512i shift01 = _mm512_inserti64x4(_mm512_setzero_si512(), _mm256_set1_epi16(2), 1);
    const __m512i shift23 = _mm512_inserti64x4(_mm512_set1_epi16(4), _mm256_set1_epi16(6), 1);
    __m512 acc = _mm512_setzero_ps();
    for (size_t i = 0; i < n / kQKK; ++i) {
        const __m128i sc8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[i].scales));
        // Scales as int32 with a zero high half (vpdpwssd multiplies both 16-bit halves).
        const __m512i sc = _mm512_and_si512(_mm512_cvtepi8_epi32(sc8), low16);
        // 32·Σ_g scale_g·bsum_g, taken off up front: the quants are stored with a +32 offset.
        const __m256i corr =
            _mm256_madd_epi16(_mm256_cvtepi8_epi16(sc8),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].bsums)));
        __m512i sumi = _mm512_zextsi256_si512(
            _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_slli_epi32(corr, 5)));
        for (int h = 0; h < 2; ++h) {
            const __m512i ql = _mm512_loadu_si512(w[i].ql + 64 * h);
            const __m512i qh = _mm512_broadcast_i64x4(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qh + 32 * h)));
            const __m512i h01 =
                _mm512_and_si512(_mm512_slli_epi16(_mm512_srlv_epi16(qh, shift01), 4), m30);
            const __m512i h23 =
                _mm512_and_si512(_mm512_slli_epi16(_mm512_srlv_epi16(qh, shift23), 4), m30);
            // (a & m4) | b
            const __m512i q0 = _mm512_ternarylogic_epi32(ql, h01, m4, 0xEC);
            const __m512i q1 = _mm512_ternarylogic_epi32(_mm512_srli_epi16(ql, 4), h23, m4, 0xEC);
            const __m512i p0 = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q0,
                                                   _mm512_loadu_si512(a[i].qs + 128 * h));
            const __m512i p1 = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q1,
                                                   _mm512_loadu_si512(a[i].qs + 128 * h + 64));
            sumi = _mm512_dpwssd_epi32(sumi, p0, _mm512_permutexvar_epi32(quad_index(2 * h), sc));
            sumi =
                _mm512_dpwssd_epi32(sumi, p1, _mm512_permutexvar_epi32(quad_index(2 * h + 1), sc));
        }
        acc = _mm512_fmadd_ps(_mm512_set1_ps(a[i].d * f16s(w[i].d)), _mm512_cvtepi32_ps(sumi), acc);
    }
    return hsum512(acc);
}

// The multi-row forms: the weight blocks are decoded once per step for kRows activation rows, and
// each row then runs exactly the operations of its single dot product above, so the results are
// those of the single dot products bit for bit.

template <int kRows>
void dot_q4_0_q8_0_rows(const void* wv, const uint8_t* av, size_t stride, size_t n, float* out) {
    const auto* w = static_cast<const BlockQ4_0*>(wv);
    const size_t nb = n / kQK;
    Q8_0Side a[kRows];
    for (int r = 0; r < kRows; ++r) {
        a[r] = q8_0_side(av + static_cast<size_t>(r) * stride, nb);
    }
    const __m512i m4 = _mm512_set1_epi8(0x0F);
    const __mmask32 odd_lanes = 0xFF00FF00u;
    __m512 acc0[kRows], acc1[kRows];
    for (int r = 0; r < kRows; ++r) {
        acc0[r] = _mm512_setzero_ps();
        acc1[r] = _mm512_setzero_ps();
    }
    size_t i = 0;
    for (; i + 8 <= nb; i += 8) {
        const __m256 dw = block_scales8(&w[i]);
        __m512 s16[kRows];
        for (int r = 0; r < kRows; ++r) {
            s16[r] = _mm512_castps256_ps512(_mm256_mul_ps(dw, _mm256_loadu_ps(a[r].d + i)));
        }
        for (int k = 0; k < 4; ++k) {
            const size_t b = i + 2 * static_cast<size_t>(k);
            __m256i t =
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w[b].qs)));
            t = _mm256_inserti128_si256(
                t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[b + 1].qs)), 1);
            __m512i q = _mm512_castsi256_si512(t);
            q = _mm512_shuffle_i64x2(q, q, _MM_SHUFFLE(1, 1, 0, 0));
            q = _mm512_and_si512(_mm512_mask_srli_epi16(q, odd_lanes, q, 4), m4);
            const __m512i pick = pair_index(k);
            for (int r = 0; r < kRows; ++r) {
                __m512i p = _mm512_loadu_si512(a[r].neg_sums + 8 * b);
                p = _mm512_dpbusd_epi32(p, q, _mm512_loadu_si512(a[r].qs + kQK * b));
                const __m512 sc = _mm512_permutexvar_ps(pick, s16[r]);
                if (k % 2 == 0) {
                    acc0[r] = _mm512_fmadd_ps(sc, _mm512_cvtepi32_ps(p), acc0[r]);
                } else {
                    acc1[r] = _mm512_fmadd_ps(sc, _mm512_cvtepi32_ps(p), acc1[r]);
                }
            }
        }
    }
    __m256 tail[kRows];
    for (int r = 0; r < kRows; ++r) {
        tail[r] = _mm256_setzero_ps();
    }
    for (; i < nb; ++i) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[i].qs));
        const __m256i q =
            _mm256_and_si256(_mm256_set_m128i(_mm_srli_epi16(t, 4), t), _mm256_set1_epi8(0x0F));
        const float dw = f16s(w[i].d);
        for (int r = 0; r < kRows; ++r) {
            __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[r].neg_sums + 8 * i));
            p = _mm256_dpbusd_epi32(
                p, q, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[r].qs + kQK * i)));
            tail[r] = _mm256_fmadd_ps(_mm256_set1_ps(dw * load_f32(a[r].d + i)),
                                      _mm256_cvtepi32_ps(p), tail[r]);
        }
    }
    for (int r = 0; r < kRows; ++r) {
        out[r] = hsum512(_mm512_add_ps(acc0[r], acc1[r])) + hsum256(tail[r]);
    }
}

template <int kRows>
void dot_q8_0_q8_0_rows(const void* wv, const uint8_t* av, size_t stride, size_t n, float* out) {
    const auto* w = static_cast<const BlockQ8_0*>(wv);
    const size_t nb = n / kQK;
    Q8_0Side a[kRows];
    for (int r = 0; r < kRows; ++r) {
        a[r] = q8_0_side(av + static_cast<size_t>(r) * stride, nb);
    }
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
    __m512 acc0[kRows], acc1[kRows];
    for (int r = 0; r < kRows; ++r) {
        acc0[r] = _mm512_setzero_ps();
        acc1[r] = _mm512_setzero_ps();
    }
    size_t i = 0;
    for (; i + 8 <= nb; i += 8) {
        const __m256 dw = block_scales8(&w[i]);
        __m512 s16[kRows];
        for (int r = 0; r < kRows; ++r) {
            s16[r] = _mm512_castps256_ps512(_mm256_mul_ps(dw, _mm256_loadu_ps(a[r].d + i)));
        }
        for (int k = 0; k < 4; ++k) {
            const size_t b = i + 2 * static_cast<size_t>(k);
            __m512i q = _mm512_castsi256_si512(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[b].qs)));
            q = _mm512_inserti64x4(
                q, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[b + 1].qs)), 1);
            q = _mm512_xor_si512(q, bias);
            const __m512i pick = pair_index(k);
            for (int r = 0; r < kRows; ++r) {
                __m512i p = _mm512_slli_epi32(_mm512_loadu_si512(a[r].neg_sums + 8 * b), 4);
                p = _mm512_dpbusd_epi32(p, q, _mm512_loadu_si512(a[r].qs + kQK * b));
                const __m512 sc = _mm512_permutexvar_ps(pick, s16[r]);
                if (k % 2 == 0) {
                    acc0[r] = _mm512_fmadd_ps(sc, _mm512_cvtepi32_ps(p), acc0[r]);
                } else {
                    acc1[r] = _mm512_fmadd_ps(sc, _mm512_cvtepi32_ps(p), acc1[r]);
                }
            }
        }
    }
    __m256 tail[kRows];
    for (int r = 0; r < kRows; ++r) {
        tail[r] = _mm256_setzero_ps();
    }
    for (; i < nb; ++i) {
        const __m256i q =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qs)),
                             _mm256_set1_epi8(static_cast<char>(0x80)));
        const float dw = f16s(w[i].d);
        for (int r = 0; r < kRows; ++r) {
            __m256i p = _mm256_slli_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[r].neg_sums + 8 * i)), 4);
            p = _mm256_dpbusd_epi32(
                p, q, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[r].qs + kQK * i)));
            tail[r] = _mm256_fmadd_ps(_mm256_set1_ps(dw * load_f32(a[r].d + i)),
                                      _mm256_cvtepi32_ps(p), tail[r]);
        }
    }
    for (int r = 0; r < kRows; ++r) {
        out[r] = hsum512(_mm512_add_ps(acc0[r], acc1[r])) + hsum256(tail[r]);
    }
}

template <int kRows>
void dot_q4_k_q8_k_rows(const void* wv, const uint8_t* av, size_t stride, size_t n, float* out) {
    const auto* w = static_cast<const BlockQ4_K*>(wv);
    const BlockQ8_K* a[kRows];
    for (int r = 0; r < kRows; ++r) {
        a[r] = reinterpret_cast<const BlockQ8_K*>(av + static_cast<size_t>(r) * stride);
    }
    const __m512i m4 = _mm512_set1_epi8(0x0F);
    __m512 acc[kRows];
    __m256 acc_m[kRows];
    for (int r = 0; r < kRows; ++r) {
        acc[r] = _mm512_setzero_ps();
        acc_m[r] = _mm256_setzero_ps();
    }
    for (size_t i = 0; i < n / kQKK; ++i) {
        const __m128i sm = k_scales_mins(w[i].scales);
        const __m512i sc = _mm512_cvtepu8_epi32(sm);
        const __m256i mins = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(sm, sm));
        const float dmin = f16s(w[i].dmin);
        const float dw = f16s(w[i].d);
        for (int r = 0; r < kRows; ++r) {
            const __m256i mp = _mm256_madd_epi16(
                mins, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[r][i].bsums)));
            acc_m[r] =
                _mm256_fmadd_ps(_mm256_set1_ps(a[r][i].d * dmin), _mm256_cvtepi32_ps(mp), acc_m[r]);
        }
        __m512i sumi[kRows];
        for (int r = 0; r < kRows; ++r) {
            sumi[r] = _mm512_setzero_si512();
        }
        for (int h = 0; h < 2; ++h) {
            const __m512i bits = _mm512_loadu_si512(w[i].qs + 64 * h);
            const __m512i lo = _mm512_and_si512(bits, m4);
            const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(bits, 4), m4);
            const __m512i q0 = _mm512_shuffle_i64x2(lo, hi, _MM_SHUFFLE(1, 0, 1, 0));
            const __m512i q1 = _mm512_shuffle_i64x2(lo, hi, _MM_SHUFFLE(3, 2, 3, 2));
            const __m512i s0 = _mm512_permutexvar_epi32(pair_index(2 * h), sc);
            const __m512i s1 = _mm512_permutexvar_epi32(pair_index(2 * h + 1), sc);
            for (int r = 0; r < kRows; ++r) {
                const __m512i p0 = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q0,
                                                       _mm512_loadu_si512(a[r][i].qs + 128 * h));
                const __m512i p1 = _mm512_dpbusd_epi32(
                    _mm512_setzero_si512(), q1, _mm512_loadu_si512(a[r][i].qs + 128 * h + 64));
                sumi[r] = _mm512_dpwssd_epi32(sumi[r], p0, s0);
                sumi[r] = _mm512_dpwssd_epi32(sumi[r], p1, s1);
            }
        }
        for (int r = 0; r < kRows; ++r) {
            acc[r] = _mm512_fmadd_ps(_mm512_set1_ps(a[r][i].d * dw), _mm512_cvtepi32_ps(sumi[r]),
                                     acc[r]);
        }
    }
    for (int r = 0; r < kRows; ++r) {
        out[r] = hsum512(acc[r]) - hsum256(acc_m[r]);
    }
}

// `count` rows: four at a time, then the rest together.
template <template <int> class Kernel>
void dot_multi(const void* w, const void* av, size_t stride, size_t count, size_t n, float* out) {
    const auto* a = static_cast<const uint8_t*>(av);
    size_t t = 0;
    for (; t + 4 <= count; t += 4) {
        Kernel<4>::run(w, a + t * stride, stride, n, out + t);
    }
    switch (count - t) {
        case 3:
            Kernel<3>::run(w, a + t * stride, stride, n, out + t);
            break;
        case 2:
            Kernel<2>::run(w, a + t * stride, stride, n, out + t);
            break;
        case 1:
            Kernel<1>::run(w, a + t * stride, stride, n, out + t);
            break;
        default:
            break;
    }
}

template <int kRows>
struct Q4_0Rows {
    static void run(const void* w, const uint8_t* a, size_t stride, size_t n, float* out) {
        dot_q4_0_q8_0_rows<kRows>(w, a, stride, n, out);
    }
};
template <int kRows>
struct Q8_0Rows {
    static void run(const void* w, const uint8_t* a, size_t stride, size_t n, float* out) {
        dot_q8_0_q8_0_rows<kRows>(w, a, stride, n, out);
    }
};
template <int kRows>
struct Q4_KRows {
    static void run(const void* w, const uint8_t* a, size_t stride, size_t n, float* out) {
        dot_q4_k_q8_k_rows<kRows>(w, a, stride, n, out);
    }
};

// Rounds like std::nearbyint: the conversion uses the current rounding mode.
inline __m512i round_to_i32(__m512 v) {
    return _mm512_cvtps_epi32(v);
}

inline float max_abs(const float* x, size_t n) {
    __m512 m = _mm512_setzero_ps();
    for (size_t j = 0; j < n; j += 16) {
        // A NaN lane keeps the running maximum, as the portable loop does.
        m = _mm512_max_ps(_mm512_abs_ps(_mm512_loadu_ps(x + j)), m);
    }
    return _mm512_reduce_max_ps(m);
}

void quantize_row_q8_0(const float* x, void* dst, size_t n) {
    auto* b = static_cast<BlockQ8_0*>(dst);
    const size_t nb = n / kQK;
    auto* base = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < nb; ++i) {
        const float* xb = x + i * kQK;
        const float d = max_abs(xb, kQK) / 127.0f;
        const float id = d != 0 ? 1.0f / d : 0.0f;
        b[i].d = f32_to_f16(d);
        const __m512 idv = _mm512_set1_ps(id);
        const __m512i q0 = round_to_i32(_mm512_mul_ps(_mm512_loadu_ps(xb), idv));
        const __m512i q1 = round_to_i32(_mm512_mul_ps(_mm512_loadu_ps(xb + 16), idv));
        const __m256i qs = _mm256_set_m128i(_mm512_cvtepi32_epi8(q1), _mm512_cvtepi32_epi8(q0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b[i].qs), qs);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(base + q8_0_side_qs(nb) + i * kQK), qs);
        const float dd = f16s(b[i].d);
        std::memcpy(base + q8_0_side_d(nb) + i * sizeof(float), &dd, sizeof(float));
        const int32_t sum = _mm512_reduce_add_epi32(_mm512_add_epi32(q0, q1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(base + q8_0_side_sums(nb) + i * 32),
                            _mm256_set1_epi32(-sum));
    }
}

void quantize_row_q8_k(const float* x, void* dst, size_t n) {
    auto* b = static_cast<BlockQ8_K*>(dst);
    for (size_t i = 0; i < n / kQKK; ++i) {
        const float* xb = x + i * kQKK;
        const float d = max_abs(xb, kQKK) / 127.0f;
        const float id = d != 0 ? 1.0f / d : 0.0f;
        b[i].d = d;
        const __m512 idv = _mm512_set1_ps(id);
        for (size_t g = 0; g < kQKK / 16; ++g) {
            const __m512i q = round_to_i32(_mm512_mul_ps(_mm512_loadu_ps(xb + 16 * g), idv));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b[i].qs + 16 * g), _mm512_cvtepi32_epi8(q));
            b[i].bsums[g] = static_cast<int16_t>(_mm512_reduce_add_epi32(q));
        }
    }
}

// Up to 12 rows of X against one panel: 2 × 16 columns per row held in registers over all of k.
template <int kRows>
void panel_rows(const float* x, size_t ldx, const float* panel, size_t k, float* y, size_t ldy,
                __mmask16 m0, __mmask16 m1) {
    __m512 acc[kRows][2];
    for (int r = 0; r < kRows; ++r) {
        acc[r][0] = _mm512_setzero_ps();
        acc[r][1] = _mm512_setzero_ps();
    }
    for (size_t p = 0; p < k; ++p) {
        const __m512 b0 = _mm512_loadu_ps(panel + kPanelRows * p);
        const __m512 b1 = _mm512_loadu_ps(panel + kPanelRows * p + 16);
        for (int r = 0; r < kRows; ++r) {
            const __m512 a = _mm512_set1_ps(x[static_cast<size_t>(r) * ldx + p]);
            acc[r][0] = _mm512_fmadd_ps(a, b0, acc[r][0]);
            acc[r][1] = _mm512_fmadd_ps(a, b1, acc[r][1]);
        }
    }
    for (int r = 0; r < kRows; ++r) {
        float* out = y + static_cast<size_t>(r) * ldy;
        _mm512_mask_storeu_ps(out, m0, acc[r][0]);
        _mm512_mask_storeu_ps(out + 16, m1, acc[r][1]);
    }
}

constexpr size_t kPanelBlockRows = 12;

void gemm_f32_panels(const float* x, size_t ldx, size_t r0, size_t r1, const float* panels,
                     size_t k, size_t c0, size_t c_count, float* y, size_t ldy) {
    using RowsFn =
        void (*)(const float*, size_t, const float*, size_t, float*, size_t, __mmask16, __mmask16);
    static constexpr RowsFn kByRows[kPanelBlockRows + 1] = {
        nullptr,        panel_rows<1>,  panel_rows<2>, panel_rows<3>, panel_rows<4>,
        panel_rows<5>,  panel_rows<6>,  panel_rows<7>, panel_rows<8>, panel_rows<9>,
        panel_rows<10>, panel_rows<11>, panel_rows<12>};
    for (size_t c = 0; c < c_count; c += kPanelRows) {
        const size_t cols = std::min(kPanelRows, c_count - c);
        const auto m0 = static_cast<__mmask16>(cols >= 16 ? 0xFFFF : (1U << cols) - 1);
        const auto m1 = static_cast<__mmask16>(cols <= 16   ? 0
                                               : cols >= 32 ? 0xFFFF
                                                            : (1U << (cols - 16)) - 1);
        const float* panel = panels + (c0 + c) * k;
        for (size_t r = r0; r < r1; r += kPanelBlockRows) {
            const size_t rows = std::min(kPanelBlockRows, r1 - r);
            kByRows[rows](x + r * ldx, ldx, panel, k, y + r * ldy + c0 + c, ldy, m0, m1);
        }
    }
}

// Batched products over weight panels (kernels.hpp): each step takes four columns of all the
// panel's rows in one vector and multiplies them, by vpdpbusd with the activation row's four quants
// broadcast, for up to kPanelActRows activation rows at once. A block's integer sums become floats
// once per block and row pair.

// A panel: every block's quants (kPanelBlockBytes each), every block's row scales as floats, and
// for Q4_K per super-block the rows' mins and dmin (kQ4KMinBytes each).
constexpr size_t kPanelBlockBytes = kQuantPanelRows * kQK;
constexpr size_t kQ4KMinBytes = 9 * kQuantPanelRows * sizeof(int32_t);
static_assert(kQ4KMinBytes <= kQuantPanelRows * (4 * (kQKK / kQK) + 4));
constexpr size_t kPanelActRows = 8;

// The 4×4 transposition of 32-bit elements within each 128-bit lane of a, b, c, d: lane i of out[s]
// holds element s of lane i of a, b, c and d in that order.
inline void transpose_lanes(__m512i a, __m512i b, __m512i c, __m512i d, __m512i out[4]) {
    const __m512i t0 = _mm512_unpacklo_epi32(a, b);
    const __m512i t1 = _mm512_unpackhi_epi32(a, b);
    const __m512i t2 = _mm512_unpacklo_epi32(c, d);
    const __m512i t3 = _mm512_unpackhi_epi32(c, d);
    out[0] = _mm512_unpacklo_epi64(t0, t2);
    out[1] = _mm512_unpackhi_epi64(t0, t2);
    out[2] = _mm512_unpacklo_epi64(t1, t3);
    out[3] = _mm512_unpackhi_epi64(t1, t3);
}

// Sixteen bytes at `offset` of the panel's sixteen rows as four vectors in which 32-bit lane r is
// bytes 4s..4s+3 of row r (s = 0..3).
inline void gather_rows16(const uint8_t* const src[kQuantPanelRows], size_t offset,
                          __m512i out[4]) {
    __m512i v[4];
    for (int g = 0; g < 4; ++g) {
        // 128-bit lane i: row 4i + g.
        __m512i x = _mm512_castsi128_si512(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[g] + offset)));
        x = _mm512_inserti32x4(
            x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[4 + g] + offset)), 1);
        x = _mm512_inserti32x4(
            x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[8 + g] + offset)), 2);
        x = _mm512_inserti32x4(
            x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[12 + g] + offset)), 3);
        v[g] = x;
    }
    transpose_lanes(v[0], v[1], v[2], v[3], out);
}

// The block at `offset` in each of the panel's rows; rows past `count` read `zeros`.
inline void panel_sources(const uint8_t* rows, size_t row_bytes, size_t count, size_t offset,
                          const uint8_t* zeros, const uint8_t* src[kQuantPanelRows]) {
    for (size_t r = 0; r < kQuantPanelRows; ++r) {
        src[r] = r < count ? rows + r * row_bytes + offset : zeros;
    }
}

// Binary16 scales at `offset` of the sixteen rows.
inline __m512 row_scales16(const uint8_t* const src[kQuantPanelRows], size_t offset) {
    alignas(32) uint16_t h[kQuantPanelRows];
    for (size_t r = 0; r < kQuantPanelRows; ++r) {
        std::memcpy(&h[r], src[r] + offset, sizeof(uint16_t));
    }
    return _mm512_cvtph_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(h)));
}

void pack_q4_0_panel(const uint8_t* rows, size_t row_bytes, size_t count, size_t cols,
                     uint8_t* panel) {
    alignas(64) static constexpr uint8_t kZeros[sizeof(BlockQ4_0)] = {};
    const size_t nb = cols / kQK;
    const __m512i m4 = _mm512_set1_epi8(0x0F);
    auto* scales = reinterpret_cast<float*>(panel + nb * kPanelBlockBytes);
    for (size_t b = 0; b < nb; ++b) {
        const uint8_t* src[kQuantPanelRows];
        panel_sources(rows, row_bytes, count, b * sizeof(BlockQ4_0), kZeros, src);
        __m512i q[4];
        gather_rows16(src, offsetof(BlockQ4_0, qs), q);
        uint8_t* out = panel + b * kPanelBlockBytes;
        for (int s = 0; s < 4; ++s) {
            // Columns 4s.. are the low nibbles, columns 16 + 4s.. the high ones.
            _mm512_storeu_si512(out + 64 * s, _mm512_and_si512(q[s], m4));
            _mm512_storeu_si512(out + 64 * (s + 4),
                                _mm512_and_si512(_mm512_srli_epi16(q[s], 4), m4));
        }
        _mm512_storeu_ps(scales + b * kQuantPanelRows, row_scales16(src, offsetof(BlockQ4_0, d)));
    }
}

void pack_q8_0_panel(const uint8_t* rows, size_t row_bytes, size_t count, size_t cols,
                     uint8_t* panel) {
    alignas(64) static constexpr uint8_t kZeros[sizeof(BlockQ8_0)] = {};
    const size_t nb = cols / kQK;
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
    auto* scales = reinterpret_cast<float*>(panel + nb * kPanelBlockBytes);
    for (size_t b = 0; b < nb; ++b) {
        const uint8_t* src[kQuantPanelRows];
        panel_sources(rows, row_bytes, count, b * sizeof(BlockQ8_0), kZeros, src);
        uint8_t* out = panel + b * kPanelBlockBytes;
        for (int h = 0; h < 2; ++h) {
            __m512i q[4];
            gather_rows16(src, offsetof(BlockQ8_0, qs) + 16 * static_cast<size_t>(h), q);
            for (int s = 0; s < 4; ++s) {
                // Unsigned: w + 128, taken back through the activations' sums.
                _mm512_storeu_si512(out + 64 * (4 * h + s), _mm512_xor_si512(q[s], bias));
            }
        }
        _mm512_storeu_ps(scales + b * kQuantPanelRows, row_scales16(src, offsetof(BlockQ8_0, d)));
    }
}

void pack_q4_k_panel(const uint8_t* rows, size_t row_bytes, size_t count, size_t cols,
                     uint8_t* panel) {
    alignas(64) static constexpr uint8_t kZeros[sizeof(BlockQ4_K)] = {};
    const size_t nsb = cols / kQKK;
    const size_t nb = cols / kQK;
    const __m512i m4 = _mm512_set1_epi8(0x0F);
    auto* scales = reinterpret_cast<float*>(panel + nb * kPanelBlockBytes);
    uint8_t* mins_base = panel + nb * kPanelBlockBytes + nb * kQuantPanelRows * sizeof(float);
    for (size_t i = 0; i < nsb; ++i) {
        const uint8_t* src[kQuantPanelRows];
        panel_sources(rows, row_bytes, count, i * sizeof(BlockQ4_K), kZeros, src);
        // Each 32 bytes of quants hold sub-block 2c in the low nibbles, 2c + 1 in the high ones.
        for (size_t c = 0; c < 4; ++c) {
            uint8_t* lo = panel + (8 * i + 2 * c) * kPanelBlockBytes;
            uint8_t* hi = lo + kPanelBlockBytes;
            for (int h = 0; h < 2; ++h) {
                __m512i q[4];
                gather_rows16(src, offsetof(BlockQ4_K, qs) + 32 * c + 16 * static_cast<size_t>(h),
                              q);
                for (int s = 0; s < 4; ++s) {
                    _mm512_storeu_si512(lo + 64 * (4 * h + s), _mm512_and_si512(q[s], m4));
                    _mm512_storeu_si512(hi + 64 * (4 * h + s),
                                        _mm512_and_si512(_mm512_srli_epi16(q[s], 4), m4));
                }
            }
        }
        // The first 16 bytes of the sixteen rows' super-blocks: d and dmin, then the 12 bytes of
        // packed scales and mins as three 32-bit words (unpacked as k_scales_mins does, each row in
        // its own lane), so byte j of lane r of sm[k] is scale (k = 0, 1) or min (k = 2, 3)
        // 4k + j of row r.
        static_assert(offsetof(BlockQ4_K, dmin) == 2 && offsetof(BlockQ4_K, scales) == 4);
        __m512i head[4];
        gather_rows16(src, 0, head);
        const __m512 d = _mm512_cvtph_ps(_mm512_cvtepi32_epi16(head[0]));
        const __m512 dmin = _mm512_cvtph_ps(_mm512_cvtepi32_epi16(_mm512_srli_epi32(head[0], 16)));
        const __m512i low6 = _mm512_set1_epi32(0x3F3F3F3F);
        const __m512i low4 = _mm512_set1_epi32(0x0F0F0F0F);
        const __m512i low2 = _mm512_set1_epi32(0x03030303);
        const __m512i u0 = head[1], u1 = head[2], u2 = head[3];
        const __m512i sm[4] = {
            _mm512_and_si512(u0, low6),
            _mm512_or_si512(_mm512_and_si512(u2, low4),
                            _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(u0, 6), low2), 4)),
            _mm512_and_si512(u1, low6),
            _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u2, 4), low4),
                            _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(u1, 6), low2), 4)),
        };
        const __m512i low8 = _mm512_set1_epi32(0xFF);
        // Per super-block after the scales: each min twice in a lane's two 16-bit halves (for
        // vpdpwssd against a pair of the activations' sums of 16), then the rows' dmin.
        auto* pairs = reinterpret_cast<__m512i*>(mins_base + i * kQ4KMinBytes);
        for (size_t j = 0; j < 8; ++j) {
            const size_t b = 8 * i + j;
            const auto shift = static_cast<unsigned>(8 * (j % 4));
            const __m512i sc = _mm512_and_si512(_mm512_srli_epi32(sm[j / 4], shift), low8);
            const __m512i mn = _mm512_and_si512(_mm512_srli_epi32(sm[2 + j / 4], shift), low8);
            _mm512_storeu_ps(scales + b * kQuantPanelRows,
                             _mm512_mul_ps(d, _mm512_cvtepi32_ps(sc)));
            _mm512_storeu_si512(pairs + j, _mm512_or_si512(mn, _mm512_slli_epi32(mn, 16)));
        }
        _mm512_storeu_ps(reinterpret_cast<float*>(pairs + 8), dmin);
    }
}

inline int32_t load_i32(const void* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The next panel's lines asked for during block `b` of `nb`.
inline void prefetch_share(const uint8_t* ahead, size_t ahead_lines, size_t b, size_t nb) {
    const size_t per_block = (ahead_lines + nb - 1) / nb;
    for (size_t l = b * per_block; l < std::min(ahead_lines, (b + 1) * per_block); ++l) {
        _mm_prefetch(reinterpret_cast<const char*>(ahead + 64 * l), _MM_HINT_T1);
    }
}

// kRows Q8_0 activation rows against a Q4_0 or Q8_0 panel. kShift: the quants' offset as a power
// of two, taken off through the activations' sums (Q4_0: 8, Q8_0: 128). While it runs, it asks
// the cache for `ahead_lines` lines from `ahead`, spread over the blocks.
template <int kShift, int kRows>
void quant_panel_rows(const uint8_t* panel, size_t nb, const uint8_t* acts, size_t stride, float* y,
                      size_t ldy, __mmask16 mask, const uint8_t* ahead, size_t ahead_lines) {
    const auto* scales = reinterpret_cast<const float*>(panel + nb * kPanelBlockBytes);
    Q8_0Side a[kRows];
    for (int t = 0; t < kRows; ++t) {
        a[t] = q8_0_side(acts + static_cast<size_t>(t) * stride, nb);
    }
    __m512 acc[kRows];
    for (int t = 0; t < kRows; ++t) {
        acc[t] = _mm512_setzero_ps();
    }
    for (size_t b = 0; b < nb; ++b) {
        prefetch_share(ahead, ahead_lines, b, nb);
        __m512i sum[kRows];
        for (int t = 0; t < kRows; ++t) {
            sum[t] = _mm512_slli_epi32(_mm512_set1_epi32(a[t].neg_sums[8 * b]), kShift);
        }
        const uint8_t* q = panel + b * kPanelBlockBytes;
        for (size_t s = 0; s < kQK / 4; ++s) {
            const __m512i w = _mm512_loadu_si512(q + 64 * s);
            for (int t = 0; t < kRows; ++t) {
                sum[t] = _mm512_dpbusd_epi32(
                    sum[t], w, _mm512_set1_epi32(load_i32(a[t].qs + kQK * b + 4 * s)));
            }
        }
        const __m512 ws = _mm512_loadu_ps(scales + b * kQuantPanelRows);
        for (int t = 0; t < kRows; ++t) {
            const __m512 da = _mm512_set1_ps(load_f32(a[t].d + b));
            acc[t] = _mm512_fmadd_ps(_mm512_mul_ps(ws, da), _mm512_cvtepi32_ps(sum[t]), acc[t]);
        }
    }
    for (int t = 0; t < kRows; ++t) {
        _mm512_mask_storeu_ps(y + static_cast<size_t>(t) * ldy, mask, acc[t]);
    }
}

// kRows Q8_K activation rows against a Q4_K panel: per super-block the sub-blocks' sums scaled
// by the rows' d·scale, the mins' part by vpdpwssd of each min with the pair of sums of 16 it
// covers, both times the activation row's d.
template <int kRows>
void q4_k_panel_rows(const uint8_t* panel, size_t nb, const uint8_t* acts, size_t stride, float* y,
                     size_t ldy, __mmask16 mask, const uint8_t* ahead, size_t ahead_lines) {
    const auto* scales = reinterpret_cast<const float*>(panel + nb * kPanelBlockBytes);
    const uint8_t* mins = panel + nb * kPanelBlockBytes + nb * kQuantPanelRows * sizeof(float);
    const BlockQ8_K* a[kRows];
    for (int t = 0; t < kRows; ++t) {
        a[t] = reinterpret_cast<const BlockQ8_K*>(acts + static_cast<size_t>(t) * stride);
    }
    __m512 acc[kRows];
    for (int t = 0; t < kRows; ++t) {
        acc[t] = _mm512_setzero_ps();
    }
    for (size_t i = 0; i < nb / 8; ++i) {
        __m512 inner[kRows];
        for (int t = 0; t < kRows; ++t) {
            inner[t] = _mm512_setzero_ps();
        }
        for (size_t j = 0; j < 8; ++j) {
            const size_t b = 8 * i + j;
            prefetch_share(ahead, ahead_lines, b, nb);
            __m512i sum[kRows];
            for (int t = 0; t < kRows; ++t) {
                sum[t] = _mm512_setzero_si512();
            }
            const uint8_t* q = panel + b * kPanelBlockBytes;
            for (size_t s = 0; s < kQK / 4; ++s) {
                const __m512i w = _mm512_loadu_si512(q + 64 * s);
                for (int t = 0; t < kRows; ++t) {
                    sum[t] = _mm512_dpbusd_epi32(
                        sum[t], w, _mm512_set1_epi32(load_i32(a[t][i].qs + kQK * j + 4 * s)));
                }
            }
            const __m512 ws = _mm512_loadu_ps(scales + b * kQuantPanelRows);
            for (int t = 0; t < kRows; ++t) {
                inner[t] = _mm512_fmadd_ps(ws, _mm512_cvtepi32_ps(sum[t]), inner[t]);
            }
        }
        const auto* pairs = reinterpret_cast<const __m512i*>(mins + i * kQ4KMinBytes);
        __m512i msum[kRows];
        for (int t = 0; t < kRows; ++t) {
            msum[t] = _mm512_setzero_si512();
        }
        for (size_t j = 0; j < 8; ++j) {
            const __m512i m = _mm512_loadu_si512(pairs + j);
            for (int t = 0; t < kRows; ++t) {
                msum[t] = _mm512_dpwssd_epi32(msum[t], m,
                                              _mm512_set1_epi32(load_i32(a[t][i].bsums + 2 * j)));
            }
        }
        const __m512 dmin = _mm512_loadu_ps(reinterpret_cast<const float*>(pairs + 8));
        for (int t = 0; t < kRows; ++t) {
            const __m512 da = _mm512_set1_ps(a[t][i].d);
            acc[t] = _mm512_fmadd_ps(inner[t], da, acc[t]);
            acc[t] = _mm512_fnmadd_ps(_mm512_mul_ps(dmin, da), _mm512_cvtepi32_ps(msum[t]), acc[t]);
        }
    }
    for (int t = 0; t < kRows; ++t) {
        _mm512_mask_storeu_ps(y + static_cast<size_t>(t) * ldy, mask, acc[t]);
    }
}

template <int kShift>
struct Q8_0PanelRows {
    template <int kRows>
    static void run(const uint8_t* panel, size_t nb, const uint8_t* acts, size_t stride, float* y,
                    size_t ldy, __mmask16 mask, const uint8_t* ahead, size_t ahead_lines) {
        quant_panel_rows<kShift, kRows>(panel, nb, acts, stride, y, ldy, mask, ahead, ahead_lines);
    }
};
struct Q4_KPanelRows {
    template <int kRows>
    static void run(const uint8_t* panel, size_t nb, const uint8_t* acts, size_t stride, float* y,
                    size_t ldy, __mmask16 mask, const uint8_t* ahead, size_t ahead_lines) {
        q4_k_panel_rows<kRows>(panel, nb, acts, stride, y, ldy, mask, ahead, ahead_lines);
    }
};

template <typename Rows>
void quant_panel_gemm(const uint8_t* panel, size_t cols, const uint8_t* acts, size_t stride,
                      size_t n, float* y, size_t ldy, size_t count, const uint8_t* ahead,
                      size_t ahead_bytes) {
    using RowsFn = void (*)(const uint8_t*, size_t, const uint8_t*, size_t, float*, size_t,
                            __mmask16, const uint8_t*, size_t);
    static constexpr RowsFn kByRows[kPanelActRows + 1] = {nullptr,
                                                          Rows::template run<1>,
                                                          Rows::template run<2>,
                                                          Rows::template run<3>,
                                                          Rows::template run<4>,
                                                          Rows::template run<5>,
                                                          Rows::template run<6>,
                                                          Rows::template run<7>,
                                                          Rows::template run<8>};
    const size_t nb = cols / kQK;
    const auto mask =
        static_cast<__mmask16>(count >= kQuantPanelRows ? 0xFFFFu : (1u << count) - 1);
    // The next bytes are asked for a share per pass over the panel, so that the requests stay
    // few at a time.
    const size_t passes = (n + kPanelActRows - 1) / kPanelActRows;
    const size_t lines = ahead != nullptr ? (ahead_bytes + 63) / 64 : 0;
    const size_t lines_per_pass = (lines + passes - 1) / passes;
    for (size_t t = 0, line = 0; t < n; t += kPanelActRows) {
        const size_t rows = std::min(kPanelActRows, n - t);
        const size_t share = std::min(lines_per_pass, lines - line);
        kByRows[rows](panel, nb, acts + t * stride, stride, y + t * ldy, ldy, mask,
                      share > 0 ? ahead + 64 * line : nullptr, share);
        line += share;
    }
}

inline __m512 load_f16x16(const uint16_t* p) {
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// e^x for each lane (the AVX2 set's range reduction and polynomial; 2^n by scalef).
inline __m512 exp512(__m512 x) {
    x = _mm512_max_ps(x, _mm512_set1_ps(-87.3365447504f));
    const __m512 fx = _mm512_roundscale_ps(
        _mm512_fmadd_ps(x, _mm512_set1_ps(1.44269504088896341f), _mm512_set1_ps(0.5f)),
        _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    x = _mm512_fnmadd_ps(fx, _mm512_set1_ps(0.693359375f), x);
    x = _mm512_fnmadd_ps(fx, _mm512_set1_ps(-2.12194440e-4f), x);
    const __m512 z = _mm512_mul_ps(x, x);
    __m512 y = _mm512_set1_ps(1.9875691500E-4f);
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(1.3981999507E-3f));
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(8.3334519073E-3f));
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(4.1665795894E-2f));
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(1.6666665459E-1f));
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(5.0000001201E-1f));
    y = _mm512_fmadd_ps(y, z, x);
    y = _mm512_add_ps(y, _mm512_set1_ps(1.0f));
    return _mm512_scalef_ps(y, fx);
}

// Lane p of the result is the sum of the lanes of v[p]: a tree of 128-bit and in-lane shuffles
// leaves the sums 4 × 4 transposed, and one permutation puts them in order.
inline __m512 sum_lanes16(const __m512 v[16]) {
    __m512 a[8], b[4], c[2];
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm512_add_ps(_mm512_shuffle_f32x4(v[2 * i], v[2 * i + 1], _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm512_shuffle_f32x4(v[2 * i], v[2 * i + 1], _MM_SHUFFLE(3, 2, 3, 2)));
    }
    for (int i = 0; i < 4; ++i) {
        b[i] = _mm512_add_ps(_mm512_shuffle_f32x4(a[2 * i], a[2 * i + 1], _MM_SHUFFLE(2, 0, 2, 0)),
                             _mm512_shuffle_f32x4(a[2 * i], a[2 * i + 1], _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (int i = 0; i < 2; ++i) {
        c[i] = _mm512_add_ps(_mm512_shuffle_ps(b[2 * i], b[2 * i + 1], _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm512_shuffle_ps(b[2 * i], b[2 * i + 1], _MM_SHUFFLE(3, 2, 3, 2)));
    }
    const __m512 r = _mm512_add_ps(_mm512_shuffle_ps(c[0], c[1], _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm512_shuffle_ps(c[0], c[1], _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm512_permutexvar_ps(
        _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), r);
}

// attend_f16 for 64-element heads, G query heads to a key-value head: each vector of a block of 16
// key rows is widened to f32 once and multiplied by every head's query, 16 scores to a vector;
// then every value row is read once for all G heads, their outputs held in registers.
template <size_t G>
void attend_f16_hd64(const float* q, const uint16_t* k, const uint16_t* v, size_t stride,
                     size_t len, float scale, float* scores, float* out, float* mx, float* sum,
                     const uint16_t* next_k, size_t next_len) {
    constexpr size_t kHd = 64;
    const __m512 sv = _mm512_set1_ps(scale);
    __m512 qs[G][kHd / 16];
    __m512 vmax[G];
    for (size_t g = 0; g < G; ++g) {
        for (size_t j = 0; j < kHd / 16; ++j) {
            qs[g][j] = _mm512_mul_ps(_mm512_loadu_ps(q + g * kHd + 16 * j), sv);
        }
        vmax[g] = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    }
    for (size_t t0 = 0; t0 < len; t0 += 16) {
        const size_t count = std::min<size_t>(16, len - t0);
        // The rows past the last repeat it; their scores are not stored. The next block's keys
        // and this block's values are asked for meanwhile (the cache comes from memory).
        const uint16_t* rows[16];
        for (size_t r = 0; r < 16; ++r) {
            rows[r] = k + std::min(t0 + r, len - 1) * stride;
        }
        const uint16_t* ahead = k + std::min(t0 + 16, len - 1) * stride;
        const uint16_t* value = v + t0 * stride;
        for (size_t r = 0; r < 16; ++r) {
            _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ahead + 32), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(value), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(value + 32), _MM_HINT_T0);
            value += r + 1 < count ? stride : 0;
            ahead += t0 + 17 + r < len ? stride : 0;
        }
        // Each key vector is widened once into a register and multiplied by the same vector of
        // every head's query, all of them held in registers (kRows rows' sums for G heads, the G
        // queries and the key fit the 32 registers). Every lane still sums its products in the
        // order of the elements.
        constexpr size_t kRows = G == 1 ? 16 : G == 2 ? 8 : G == 3 ? 4 : 2;
        __m512 sums[G][16];
        for (size_t r0 = 0; r0 < 16; r0 += kRows) {
            __m512 acc[kRows][G];
            for (size_t j = 0; j < kHd / 16; ++j) {
                for (size_t r = 0; r < kRows; ++r) {
                    const __m512 key = load_f16x16(rows[r0 + r] + 16 * j);
                    for (size_t g = 0; g < G; ++g) {
                        acc[r][g] = j == 0 ? _mm512_mul_ps(key, qs[g][j])
                                           : _mm512_fmadd_ps(key, qs[g][j], acc[r][g]);
                    }
                }
            }
            for (size_t r = 0; r < kRows; ++r) {
                for (size_t g = 0; g < G; ++g) {
                    sums[g][r0 + r] = acc[r][g];
                }
            }
        }
        const auto mask = static_cast<__mmask16>((1u << count) - 1);
        for (size_t g = 0; g < G; ++g) {
            const __m512 sc = sum_lanes16(sums[g]);
            _mm512_mask_storeu_ps(scores + g * len + t0, mask, sc);
            vmax[g] = _mm512_mask_max_ps(vmax[g], mask, vmax[g], sc);
        }
    }
    for (size_t g = 0; g < G; ++g) {
        float* s = scores + g * len;
        const float m = _mm512_reduce_max_ps(vmax[g]);
        const __m512 mv = _mm512_set1_ps(m);
        __m512 total = _mm512_setzero_ps();
        for (size_t t0 = 0; t0 < len; t0 += 16) {
            const size_t count = std::min<size_t>(16, len - t0);
            const auto mask = static_cast<__mmask16>((1u << count) - 1);
            const __m512 e = exp512(_mm512_sub_ps(_mm512_maskz_loadu_ps(mask, s + t0), mv));
            _mm512_mask_storeu_ps(s + t0, mask, e);
            total = _mm512_mask_add_ps(total, mask, total, e);
        }
        mx[g] = m;
        sum[g] = _mm512_reduce_add_ps(total);
    }
    __m512 o[G][4];
    for (size_t g = 0; g < G; ++g) {
        for (size_t j = 0; j < 4; ++j) {
            o[g][j] = _mm512_setzero_ps();
        }
    }
    // While the values are summed (from the cache: they were asked for with the keys), the keys
    // of the caller's next part are asked for: memory would otherwise stay idle through this loop.
    const size_t ask = next_k != nullptr ? std::min(next_len, len) : 0;
    for (size_t t = 0; t < len; ++t) {
        if (t < ask) {
            _mm_prefetch(reinterpret_cast<const char*>(next_k + t * stride), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(next_k + t * stride + 32), _MM_HINT_T0);
        }
        const uint16_t* row = v + t * stride;
        const __m512 v0 = load_f16x16(row), v1 = load_f16x16(row + 16);
        const __m512 v2 = load_f16x16(row + 32), v3 = load_f16x16(row + 48);
        for (size_t g = 0; g < G; ++g) {
            const __m512 p = _mm512_set1_ps(scores[g * len + t]);
            o[g][0] = _mm512_fmadd_ps(p, v0, o[g][0]);
            o[g][1] = _mm512_fmadd_ps(p, v1, o[g][1]);
            o[g][2] = _mm512_fmadd_ps(p, v2, o[g][2]);
            o[g][3] = _mm512_fmadd_ps(p, v3, o[g][3]);
        }
    }
    for (size_t g = 0; g < G; ++g) {
        for (size_t j = 0; j < 4; ++j) {
            _mm512_storeu_ps(out + g * kHd + 16 * j, o[g][j]);
        }
    }
}

void attend_f16(const float* q, size_t heads, size_t hd, const uint16_t* k, const uint16_t* v,
                size_t stride, size_t len, float scale, float* scores, float* out, float* mx,
                float* sum, const uint16_t* next_k, size_t next_len) {
    using Fn = void (*)(const float*, const uint16_t*, const uint16_t*, size_t, size_t, float,
                        float*, float*, float*, float*, const uint16_t*, size_t);
    static constexpr Fn kByHeads[] = {nullptr, attend_f16_hd64<1>, attend_f16_hd64<2>,
                                      attend_f16_hd64<3>, attend_f16_hd64<4>};
    if (hd == 64 && heads < std::size(kByHeads)) {
        kByHeads[heads](q, k, v, stride, len, scale, scores, out, mx, sum, next_k, next_len);
    } else {
        avx2_kernels()->attend_f16(q, heads, hd, k, v, stride, len, scale, scores, out, mx, sum,
                                   next_k, next_len);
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

// AVX-512 F/BW/VL/VNNI from CPUID, and the OS saving the opmask and all ZMM state (XCR0 bits
// 1, 2, 5, 6, 7).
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
    const bool vl = (ebx & (1U << 31)) != 0;
    const bool vnni = (ecx & (1U << 11)) != 0;
    return f && bw && vl && vnni;
}

}  // namespace

const KernelTable* avx512_kernels() {
    static const KernelTable* table = []() -> const KernelTable* {
        const KernelTable* avx2 = avx2_kernels();
        if (avx2 == nullptr || !cpu_has_avx512_vnni()) {
            return nullptr;
        }
        static KernelTable t = *avx2;
        t.name = "avx512vnni";
        t.dot_q4_0_q8_0 = dot_q4_0_q8_0;
        t.dot_q8_0_q8_0 = dot_q8_0_q8_0;
        t.dot_q8_0_q8_0_weight_rows = dot_q8_0_q8_0_weight_rows;
        t.dot_q4_k_q8_k = dot_q4_k_q8_k;
        t.dot_q6_k_q8_k = dot_q6_k_q8_k;
        t.dot_q4_0_q8_0_multi = dot_multi<Q4_0Rows>;
        t.dot_q8_0_q8_0_multi = dot_multi<Q8_0Rows>;
        t.dot_q4_k_q8_k_multi = dot_multi<Q4_KRows>;
        t.dot_q6_k_q8_k_multi = dot_each<dot_q6_k_q8_k>;
        t.quantize_row_q8_0 = quantize_row_q8_0;
        t.quantize_row_q8_k = quantize_row_q8_k;
        t.gemm_f32_panels = gemm_f32_panels;
        t.attend_f16 = attend_f16;
        t.panel_q4_0 = {pack_q4_0_panel, quant_panel_gemm<Q8_0PanelRows<3>>};
        t.panel_q8_0 = {pack_q8_0_panel, quant_panel_gemm<Q8_0PanelRows<7>>};
        t.panel_q4_k = {pack_q4_k_panel, quant_panel_gemm<Q4_KPanelRows>};
        return &t;
    }();
    return table;
}

}  // namespace corvanta_inference::kernels
