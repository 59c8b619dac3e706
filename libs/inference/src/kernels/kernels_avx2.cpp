// AVX2/FMA/F16C kernels. Every function here is compiled for that target through the pragma below
// and has internal linkage, so no shared inline function is ever emitted with AVX2 code; the
// table is handed out only when the CPU reports the three features.

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include "kernels/blocks.hpp"
#include "kernels/kernels.hpp"
#include "tensor/half.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,f16c"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")
#endif

namespace corvanta_inference::kernels {
namespace {

#include "kernels/kernel_impl.inl"

inline float hsum(__m256 v) {
    __m128 lo = _mm256_castps256_ps128(v);
    const __m128 hi = _mm256_extractf128_ps(v, 1);
    lo = _mm_add_ps(lo, hi);
    __m128 sh = _mm_movehdup_ps(lo);
    __m128 s = _mm_add_ps(lo, sh);
    sh = _mm_movehl_ps(sh, s);
    s = _mm_add_ss(s, sh);
    return _mm_cvtss_f32(s);
}

inline float hmax(__m256 v) {
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_movehdup_ps(m));
    return _mm_cvtss_f32(m);
}

// e^x for each lane (Cephes-style range reduction, relative error about 2e-7).
inline __m256 exp256(__m256 x) {
    x = _mm256_min_ps(x, _mm256_set1_ps(88.3762626647949f));
    x = _mm256_max_ps(x, _mm256_set1_ps(-87.3365447504f));
    __m256 fx = _mm256_fmadd_ps(x, _mm256_set1_ps(1.44269504088896341f), _mm256_set1_ps(0.5f));
    fx = _mm256_floor_ps(fx);
    x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(0.693359375f), x);
    x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(-2.12194440e-4f), x);
    const __m256 z = _mm256_mul_ps(x, x);
    __m256 y = _mm256_set1_ps(1.9875691500E-4f);
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.3981999507E-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(8.3334519073E-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(4.1665795894E-2f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.6666665459E-1f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(5.0000001201E-1f));
    y = _mm256_fmadd_ps(y, z, x);
    y = _mm256_add_ps(y, _mm256_set1_ps(1.0f));
    __m256i e = _mm256_cvttps_epi32(fx);
    e = _mm256_add_epi32(e, _mm256_set1_epi32(127));
    e = _mm256_slli_epi32(e, 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(e));
}

float dot_f32(const float* a, const float* b, size_t n) {
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    }
    float s = hsum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < n; ++i) {
        s += a[i] * b[i];
    }
    return s;
}

inline __m256 load_f16x8(const uint16_t* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline __m256 load_bf16x8(const uint16_t* p) {
    const __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_castsi256_ps(_mm256_slli_epi32(w, 16));
}

float dot_f16_f32(const uint16_t* a, const float* b, size_t n) {
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_fmadd_ps(load_f16x8(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(load_f16x8(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    }
    for (; i + 8 <= n; i += 8) {
        s0 = _mm256_fmadd_ps(load_f16x8(a + i), _mm256_loadu_ps(b + i), s0);
    }
    float s = hsum(_mm256_add_ps(s0, s1));
    for (; i < n; ++i) {
        s += f16_to_f32(a[i]) * b[i];
    }
    return s;
}

float dot_bf16_f32(const uint16_t* a, const float* b, size_t n) {
    __m256 s0 = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        s0 = _mm256_fmadd_ps(load_bf16x8(a + i), _mm256_loadu_ps(b + i), s0);
    }
    float s = hsum(s0);
    for (; i < n; ++i) {
        s += bf16_to_f32(a[i]) * b[i];
    }
    return s;
}

inline __m256i nibbles32(const uint8_t* p) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m256i b = _mm256_set_m128i(_mm_srli_epi16(t, 4), t);
    return _mm256_and_si256(b, _mm256_set1_epi8(0x0F));
}

// Sum of products of signed bytes, as 8 float lanes.
inline __m256 mul_sum_i8(__m256i x, __m256i y) {
    const __m256i ax = _mm256_sign_epi8(x, x);
    const __m256i sy = _mm256_sign_epi8(y, x);
    const __m256i dot = _mm256_maddubs_epi16(ax, sy);
    return _mm256_cvtepi32_ps(_mm256_madd_epi16(dot, _mm256_set1_epi16(1)));
}

inline float f16s(uint16_t h) {
    return _cvtsh_ss(h);
}

float dot_q4_0_q8_0(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ4_0*>(wv);
    const auto* a = static_cast<const BlockQ8_0*>(av);
    const size_t nb = n / kQK;
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    const __m256i eight = _mm256_set1_epi8(8);
    size_t i = 0;
    for (; i + 2 <= nb; i += 2) {
        const __m256i q0 = _mm256_sub_epi8(nibbles32(w[i].qs), eight);
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].qs));
        const __m256i q1 = _mm256_sub_epi8(nibbles32(w[i + 1].qs), eight);
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i + 1].qs));
        acc0 =
            _mm256_fmadd_ps(_mm256_set1_ps(f16s(w[i].d) * f16s(a[i].d)), mul_sum_i8(q0, y0), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_set1_ps(f16s(w[i + 1].d) * f16s(a[i + 1].d)),
                               mul_sum_i8(q1, y1), acc1);
    }
    for (; i < nb; ++i) {
        const __m256i q0 = _mm256_sub_epi8(nibbles32(w[i].qs), eight);
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].qs));
        acc0 =
            _mm256_fmadd_ps(_mm256_set1_ps(f16s(w[i].d) * f16s(a[i].d)), mul_sum_i8(q0, y0), acc0);
    }
    return hsum(_mm256_add_ps(acc0, acc1));
}

// How far ahead of its loads the Q8_0 dot product asks for its weights. A decode step's
// matrix-vector products stream rows that lie one after another, so the lines past this row's end
// are the next rows'; without the requests the hardware prefetchers alone leave the core waiting
// on each row's first lines (and they stop at every 4 KiB page's end).
constexpr size_t kQ8_0PrefetchBytes = 16384;

float dot_q8_0_q8_0(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ8_0*>(wv);
    const auto* a = static_cast<const BlockQ8_0*>(av);
    const size_t nb = n / kQK;
    // Even blocks go to the first accumulator and odd ones to the second: with one, each block
    // would wait on the previous block's multiply-add, which caps a core below its share of the
    // memory's bandwidth.
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    const auto step = [&](size_t i, __m256 acc) {
        // One request per 34-byte block touches every 64-byte line ahead at least once.
        _mm_prefetch(reinterpret_cast<const char*>(&w[i]) + kQ8_0PrefetchBytes, _MM_HINT_T0);
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qs));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].qs));
        return _mm256_fmadd_ps(_mm256_set1_ps(f16s(w[i].d) * f16s(a[i].d)), mul_sum_i8(q, y), acc);
    };
    size_t i = 0;
    for (; i + 2 <= nb; i += 2) {
        acc0 = step(i, acc0);
        acc1 = step(i + 1, acc1);
    }
    if (i < nb) {
        acc0 = step(i, acc0);
    }
    return hsum(_mm256_add_ps(acc0, acc1));
}

// The portable quantisation's bytes, side table included (the tables hand each other
// activations), eight lanes at a time: a decode step quantises every matrix-vector product's
// input on the calling thread while the others wait.
void quantize_row_q8_0_avx2(const float* x, void* dst, size_t n) {
    auto* b = static_cast<BlockQ8_0*>(dst);
    const size_t nb = n / kQK;
    auto* base = static_cast<uint8_t*>(dst);
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    // The low byte of each 32-bit lane (a truncation, as the portable cast of an in-range value),
    // gathered into the low 8 bytes of each 128-bit half.
    const __m256i low_bytes =
        _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    for (size_t i = 0; i < nb; ++i) {
        const float* xb = x + i * kQK;
        __m256 v[4];
        __m256 m = _mm256_setzero_ps();
        for (size_t j = 0; j < 4; ++j) {
            v[j] = _mm256_loadu_ps(xb + 8 * j);
            // A NaN lane keeps the running maximum, as the portable loop does.
            m = _mm256_max_ps(_mm256_and_ps(v[j], abs_mask), m);
        }
        const float d = hmax(m) / 127.0f;
        const float id = d != 0 ? 1.0f / d : 0.0f;
        b[i].d = f32_to_f16(d);
        const __m256 idv = _mm256_set1_ps(id);
        // Rounded in the current mode, as std::nearbyint rounds.
        __m256i q[4];
        for (size_t j = 0; j < 4; ++j) {
            q[j] = _mm256_cvtps_epi32(_mm256_mul_ps(v[j], idv));
        }
        // Bytes 0-3 of each half hold lanes 0-3 and 4-7 of q[j]; one 32-bit word per half.
        alignas(32) uint8_t qs[kQK];
        for (size_t j = 0; j < 4; ++j) {
            const __m256i packed = _mm256_shuffle_epi8(q[j], low_bytes);
            const uint32_t lo = static_cast<uint32_t>(_mm256_extract_epi32(packed, 0));
            const uint32_t hi = static_cast<uint32_t>(_mm256_extract_epi32(packed, 4));
            std::memcpy(qs + 8 * j, &lo, 4);
            std::memcpy(qs + 8 * j + 4, &hi, 4);
        }
        std::memcpy(b[i].qs, qs, kQK);
        std::memcpy(base + q8_0_side_qs(nb) + i * kQK, qs, kQK);
        const float dd = f16s(b[i].d);
        std::memcpy(base + q8_0_side_d(nb) + i * sizeof(float), &dd, sizeof(float));
        // The sum of the stored bytes (so a NaN's byte counts as the portable loop counts it):
        // each byte biased by 128 and summed without sign, eight to a 64-bit lane.
        const __m256i sad = _mm256_sad_epu8(
            _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(qs)),
                             _mm256_set1_epi8(static_cast<char>(0x80))),
            _mm256_setzero_si256());
        const __m128i s2 =
            _mm_add_epi64(_mm256_castsi256_si128(sad), _mm256_extracti128_si256(sad, 1));
        const auto sum =
            static_cast<int32_t>(_mm_cvtsi128_si64(_mm_add_epi64(s2, _mm_unpackhi_epi64(s2, s2)))) -
            128 * static_cast<int32_t>(kQK);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(base + q8_0_side_sums(nb) + i * 32),
                            _mm256_set1_epi32(-sum));
    }
}

// Consecutive weight rows against one activation, in one call.
void dot_q8_0_q8_0_weight_rows(const uint8_t* w, size_t row_bytes, size_t rows, const void* av,
                               size_t n, float* out) {
    for (size_t r = 0; r < rows; ++r) {
        out[r] = dot_q8_0_q8_0(w + r * row_bytes, av, n);
    }
}

inline int k_min_sum(const uint8_t* scales, const int16_t* bsums, uint8_t* sc) {
    int summ = 0;
    for (int j = 0; j < 8; ++j) {
        uint8_t m = 0;
        k_scale_min(j, scales, sc[j], m);
        summ += m * (bsums[2 * j] + bsums[2 * j + 1]);
    }
    return summ;
}

float dot_q4_k_q8_k(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ4_K*>(wv);
    const auto* a = static_cast<const BlockQ8_K*>(av);
    const __m256i m4 = _mm256_set1_epi8(0xF);
    __m256 acc = _mm256_setzero_ps();
    float acc_m = 0;
    for (size_t i = 0; i < n / kQKK; ++i) {
        uint8_t sc[8];
        const int summ = k_min_sum(w[i].scales, a[i].bsums, sc);
        acc_m += a[i].d * f16s(w[i].dmin) * static_cast<float>(summ);
        __m256i sumi = _mm256_setzero_si256();
        for (int j = 0; j < 4; ++j) {
            const __m256i bits =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qs + 32 * j));
            const __m256i ql = _mm256_and_si256(bits, m4);
            const __m256i qh = _mm256_and_si256(_mm256_srli_epi16(bits, 4), m4);
            const __m256i yl =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].qs + 64 * j));
            const __m256i yh =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].qs + 64 * j + 32));
            const __m256i pl =
                _mm256_madd_epi16(_mm256_maddubs_epi16(ql, yl), _mm256_set1_epi16(sc[2 * j]));
            const __m256i ph =
                _mm256_madd_epi16(_mm256_maddubs_epi16(qh, yh), _mm256_set1_epi16(sc[2 * j + 1]));
            sumi = _mm256_add_epi32(sumi, _mm256_add_epi32(pl, ph));
        }
        acc = _mm256_fmadd_ps(_mm256_set1_ps(a[i].d * f16s(w[i].d)), _mm256_cvtepi32_ps(sumi), acc);
    }
    return hsum(acc) - acc_m;
}

float dot_q5_k_q8_k(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ5_K*>(wv);
    const auto* a = static_cast<const BlockQ8_K*>(av);
    const __m256i m4 = _mm256_set1_epi8(0xF);
    const __m256i one = _mm256_set1_epi8(1);
    __m256 acc = _mm256_setzero_ps();
    float acc_m = 0;
    for (size_t i = 0; i < n / kQKK; ++i) {
        uint8_t sc[8];
        const int summ = k_min_sum(w[i].scales, a[i].bsums, sc);
        acc_m += a[i].d * f16s(w[i].dmin) * static_cast<float>(summ);
        const __m256i hb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qh));
        __m256i sumi = _mm256_setzero_si256();
        for (int j = 0; j < 4; ++j) {
            const __m256i bits =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qs + 32 * j));
            const __m256i hl = _mm256_slli_epi16(
                _mm256_and_si256(_mm256_srl_epi16(hb, _mm_cvtsi32_si128(2 * j)), one), 4);
            const __m256i hh = _mm256_slli_epi16(
                _mm256_and_si256(_mm256_srl_epi16(hb, _mm_cvtsi32_si128(2 * j + 1)), one), 4);
            const __m256i ql = _mm256_or_si256(_mm256_and_si256(bits, m4), hl);
            const __m256i qh =
                _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(bits, 4), m4), hh);
            const __m256i yl =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].qs + 64 * j));
            const __m256i yh =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].qs + 64 * j + 32));
            const __m256i pl =
                _mm256_madd_epi16(_mm256_maddubs_epi16(ql, yl), _mm256_set1_epi16(sc[2 * j]));
            const __m256i ph =
                _mm256_madd_epi16(_mm256_maddubs_epi16(qh, yh), _mm256_set1_epi16(sc[2 * j + 1]));
            sumi = _mm256_add_epi32(sumi, _mm256_add_epi32(pl, ph));
        }
        acc = _mm256_fmadd_ps(_mm256_set1_ps(a[i].d * f16s(w[i].d)), _mm256_cvtepi32_ps(sumi), acc);
    }
    return hsum(acc) - acc_m;
}

float dot_q6_k_q8_k(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ6_K*>(wv);
    const auto* a = static_cast<const BlockQ8_K*>(av);
    const __m256i m4 = _mm256_set1_epi8(0xF);
    const __m256i m2 = _mm256_set1_epi8(3);
    __m256 acc = _mm256_setzero_ps();
    for (size_t i = 0; i < n / kQKK; ++i) {
        const int8_t* sc = w[i].scales;
        int corr = 0;
        for (int g = 0; g < 16; ++g) {
            corr += sc[g] * a[i].bsums[g];
        }
        __m256i sumi = _mm256_setzero_si256();
        for (int half = 0; half < 2; ++half) {
            const uint8_t* ql = w[i].ql + 64 * half;
            const uint8_t* qhp = w[i].qh + 32 * half;
            const int8_t* y = a[i].qs + 128 * half;
            const int8_t* s = sc + 8 * half;
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ql));
            const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ql + 32));
            const __m256i bh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qhp));
            const __m256i h0 = _mm256_slli_epi16(_mm256_and_si256(bh, m2), 4);
            const __m256i h1 = _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(bh, 2), m2), 4);
            const __m256i h2 = _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(bh, 4), m2), 4);
            const __m256i h3 = _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(bh, 6), m2), 4);
            const __m256i q[4] = {
                _mm256_or_si256(_mm256_and_si256(b1, m4), h0),
                _mm256_or_si256(_mm256_and_si256(b2, m4), h1),
                _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(b1, 4), m4), h2),
                _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(b2, 4), m4), h3),
            };
            for (int k = 0; k < 4; ++k) {
                const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 32 * k));
                const __m256i scales =
                    _mm256_set_m128i(_mm_set1_epi16(s[2 * k + 1]), _mm_set1_epi16(s[2 * k]));
                sumi = _mm256_add_epi32(sumi,
                                        _mm256_madd_epi16(_mm256_maddubs_epi16(q[k], yv), scales));
            }
        }
        const __m256i total =
            _mm256_sub_epi32(sumi, _mm256_setr_epi32(32 * corr, 0, 0, 0, 0, 0, 0, 0));
        acc =
            _mm256_fmadd_ps(_mm256_set1_ps(a[i].d * f16s(w[i].d)), _mm256_cvtepi32_ps(total), acc);
    }
    return hsum(acc);
}

// The multi-row forms below take four activation rows at a time: each weight block is decoded once,
// then every row runs the instructions of the single dot products above in the same order, so each
// result is bit-identical to theirs. Fewer than four rows go through the single dot products.

// A Q8_0 activation row: its blocks and, from the side table, their scales as floats.
struct Q8_0Row {
    const BlockQ8_0* b;
    const float* d;
};

inline Q8_0Row q8_0_row(const uint8_t* av, size_t nb) {
    return {reinterpret_cast<const BlockQ8_0*>(av),
            reinterpret_cast<const float*>(av + q8_0_side_d(nb))};
}

// acc + (dw·dy)·Σ q·y over one block of 32 signed quants q (|q| in aq).
inline __m256 q8_step(__m256 acc, __m256i q, __m256i aq, __m256 dw, const Q8_0Row& a, size_t i) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.b[i].qs));
    const __m256i dot = _mm256_maddubs_epi16(aq, _mm256_sign_epi8(y, q));
    const __m256 p = _mm256_cvtepi32_ps(_mm256_madd_epi16(dot, _mm256_set1_epi16(1)));
    return _mm256_fmadd_ps(_mm256_mul_ps(dw, _mm256_broadcast_ss(a.d + i)), p, acc);
}

// Four activation rows of a Q8_0-activation dot product; Decode(i) gives block i's signed quants
// and scale. Even blocks go to the first accumulators and odd ones to the second.
template <typename Decode>
void q8_0_rows4(const uint8_t* av, size_t stride, size_t nb, float* out, Decode decode) {
    const Q8_0Row a0 = q8_0_row(av, nb), a1 = q8_0_row(av + stride, nb);
    const Q8_0Row a2 = q8_0_row(av + 2 * stride, nb), a3 = q8_0_row(av + 3 * stride, nb);
    __m256 c0 = _mm256_setzero_ps(), c1 = c0, c2 = c0, c3 = c0;
    __m256 e0 = c0, e1 = c0, e2 = c0, e3 = c0;
    size_t i = 0;
    for (; i + 2 <= nb; i += 2) {
        __m256 dw;
        __m256i q = decode(i, dw);
        __m256i aq = _mm256_sign_epi8(q, q);
        c0 = q8_step(c0, q, aq, dw, a0, i);
        c1 = q8_step(c1, q, aq, dw, a1, i);
        c2 = q8_step(c2, q, aq, dw, a2, i);
        c3 = q8_step(c3, q, aq, dw, a3, i);
        q = decode(i + 1, dw);
        aq = _mm256_sign_epi8(q, q);
        e0 = q8_step(e0, q, aq, dw, a0, i + 1);
        e1 = q8_step(e1, q, aq, dw, a1, i + 1);
        e2 = q8_step(e2, q, aq, dw, a2, i + 1);
        e3 = q8_step(e3, q, aq, dw, a3, i + 1);
    }
    if (i < nb) {
        __m256 dw;
        const __m256i q = decode(i, dw);
        const __m256i aq = _mm256_sign_epi8(q, q);
        c0 = q8_step(c0, q, aq, dw, a0, i);
        c1 = q8_step(c1, q, aq, dw, a1, i);
        c2 = q8_step(c2, q, aq, dw, a2, i);
        c3 = q8_step(c3, q, aq, dw, a3, i);
    }
    out[0] = hsum(_mm256_add_ps(c0, e0));
    out[1] = hsum(_mm256_add_ps(c1, e1));
    out[2] = hsum(_mm256_add_ps(c2, e2));
    out[3] = hsum(_mm256_add_ps(c3, e3));
}

void dot_q4_0_q8_0_rows4(const void* wv, const uint8_t* av, size_t stride, size_t n, float* out) {
    const auto* w = static_cast<const BlockQ4_0*>(wv);
    const __m256i eight = _mm256_set1_epi8(8);
    q8_0_rows4(av, stride, n / kQK, out, [&](size_t i, __m256& dw) {
        dw = _mm256_set1_ps(f16s(w[i].d));
        return _mm256_sub_epi8(nibbles32(w[i].qs), eight);
    });
}

void dot_q8_0_q8_0_rows4(const void* wv, const uint8_t* av, size_t stride, size_t n, float* out) {
    const auto* w = static_cast<const BlockQ8_0*>(wv);
    q8_0_rows4(av, stride, n / kQK, out, [&](size_t i, __m256& dw) {
        dw = _mm256_set1_ps(f16s(w[i].d));
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qs));
    });
}

// The eight 6-bit scales and the eight 6-bit mins of a Q4_K/Q5_K super-block, byte j holding
// sub-block j's, as k_scale_min decodes them.
inline void k_scales_mins(const uint8_t* packed, uint64_t& scales, uint64_t& mins) {
    uint32_t u[3];
    std::memcpy(u, packed, 12);
    constexpr uint32_t low6 = 0x3F3F3F3F, low4 = 0x0F0F0F0F, low2 = 0x03030303;
    const uint32_t sc_lo = u[0] & low6;
    const uint32_t sc_hi = (u[2] & low4) | (((u[0] >> 6) & low2) << 4);
    const uint32_t mn_lo = u[1] & low6;
    const uint32_t mn_hi = ((u[2] >> 4) & low4) | (((u[1] >> 6) & low2) << 4);
    scales = sc_lo | (static_cast<uint64_t>(sc_hi) << 32);
    mins = mn_lo | (static_cast<uint64_t>(mn_hi) << 32);
}

// The four int32 lane sums of v0..v3.
inline __m128i hsum4_epi32(__m256i v0, __m256i v1, __m256i v2, __m256i v3) {
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(v0, v1), _mm256_hadd_epi32(v2, v3));
    return _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

// The sixteen block sums of a Q8_K row.
inline __m256i bsums16(const BlockQ8_K& a) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.bsums));
}

// sumi + Σ over 64 quants of (low nibbles·yl)·sl + (high nibbles·yh)·sh.
inline __m256i k_step(__m256i sumi, __m256i ql, __m256i qh, __m256i sl, __m256i sh,
                      const int8_t* y) {
    const __m256i yl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i yh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 32));
    const __m256i pl = _mm256_madd_epi16(_mm256_maddubs_epi16(ql, yl), sl);
    const __m256i ph = _mm256_madd_epi16(_mm256_maddubs_epi16(qh, yh), sh);
    return _mm256_add_epi32(sumi, _mm256_add_epi32(pl, ph));
}

// Q4_K (kHigh false) and Q5_K (kHigh true) weights against four Q8_K rows.
template <bool kHigh>
void dot_k45_q8_k_rows4(const void* wv, const uint8_t* av, size_t stride, size_t n, float* out) {
    using Block = std::conditional_t<kHigh, BlockQ5_K, BlockQ4_K>;
    const auto* w = static_cast<const Block*>(wv);
    const auto* a0 = reinterpret_cast<const BlockQ8_K*>(av);
    const auto* a1 = reinterpret_cast<const BlockQ8_K*>(av + stride);
    const auto* a2 = reinterpret_cast<const BlockQ8_K*>(av + 2 * stride);
    const auto* a3 = reinterpret_cast<const BlockQ8_K*>(av + 3 * stride);
    const __m256i m4 = _mm256_set1_epi8(0xF);
    const __m256i one = _mm256_set1_epi8(1);
    __m256 c0 = _mm256_setzero_ps(), c1 = c0, c2 = c0, c3 = c0;
    float m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    for (size_t i = 0; i < n / kQKK; ++i) {
        uint64_t sc = 0, mins = 0;
        k_scales_mins(w[i].scales, sc, mins);
        // Σ_j min_j·(bsum_2j + bsum_2j+1) of each row: the integers k_min_sum adds up.
        const __m128i m8 = _mm_cvtsi64_si128(static_cast<long long>(mins));
        const __m256i mm = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(m8, m8));
        const __m128i summ = hsum4_epi32(
            _mm256_madd_epi16(mm, bsums16(a0[i])), _mm256_madd_epi16(mm, bsums16(a1[i])),
            _mm256_madd_epi16(mm, bsums16(a2[i])), _mm256_madd_epi16(mm, bsums16(a3[i])));
        const float dmin = f16s(w[i].dmin);
        m0 += a0[i].d * dmin * static_cast<float>(_mm_cvtsi128_si32(summ));
        m1 += a1[i].d * dmin * static_cast<float>(_mm_extract_epi32(summ, 1));
        m2 += a2[i].d * dmin * static_cast<float>(_mm_extract_epi32(summ, 2));
        m3 += a3[i].d * dmin * static_cast<float>(_mm_extract_epi32(summ, 3));
        [[maybe_unused]] __m256i hb;
        if constexpr (kHigh) {
            hb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qh));
        }
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
        for (int j = 0; j < 4; ++j) {
            const __m256i bits =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qs + 32 * j));
            __m256i ql = _mm256_and_si256(bits, m4);
            __m256i qh = _mm256_and_si256(_mm256_srli_epi16(bits, 4), m4);
            if constexpr (kHigh) {
                const __m256i hl = _mm256_slli_epi16(
                    _mm256_and_si256(_mm256_srl_epi16(hb, _mm_cvtsi32_si128(2 * j)), one), 4);
                const __m256i hh = _mm256_slli_epi16(
                    _mm256_and_si256(_mm256_srl_epi16(hb, _mm_cvtsi32_si128(2 * j + 1)), one), 4);
                ql = _mm256_or_si256(ql, hl);
                qh = _mm256_or_si256(qh, hh);
            }
            const __m256i sl = _mm256_set1_epi16(static_cast<short>((sc >> (16 * j)) & 0xFF));
            const __m256i sh = _mm256_set1_epi16(static_cast<short>((sc >> (16 * j + 8)) & 0xFF));
            s0 = k_step(s0, ql, qh, sl, sh, a0[i].qs + 64 * j);
            s1 = k_step(s1, ql, qh, sl, sh, a1[i].qs + 64 * j);
            s2 = k_step(s2, ql, qh, sl, sh, a2[i].qs + 64 * j);
            s3 = k_step(s3, ql, qh, sl, sh, a3[i].qs + 64 * j);
        }
        const float d = f16s(w[i].d);
        c0 = _mm256_fmadd_ps(_mm256_set1_ps(a0[i].d * d), _mm256_cvtepi32_ps(s0), c0);
        c1 = _mm256_fmadd_ps(_mm256_set1_ps(a1[i].d * d), _mm256_cvtepi32_ps(s1), c1);
        c2 = _mm256_fmadd_ps(_mm256_set1_ps(a2[i].d * d), _mm256_cvtepi32_ps(s2), c2);
        c3 = _mm256_fmadd_ps(_mm256_set1_ps(a3[i].d * d), _mm256_cvtepi32_ps(s3), c3);
    }
    out[0] = hsum(c0) - m0;
    out[1] = hsum(c1) - m1;
    out[2] = hsum(c2) - m2;
    out[3] = hsum(c3) - m3;
}

// sumi + Σ over 32 quants of (q·y)·scales.
inline __m256i q6_step(__m256i sumi, __m256i q, __m256i scales, const int8_t* y) {
    const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    return _mm256_add_epi32(sumi, _mm256_madd_epi16(_mm256_maddubs_epi16(q, yv), scales));
}

// The total of dot_q6_k_q8_k for one super-block: the lanes less 32·Σ scale·bsum in lane 0.
inline __m256 q6_finish(__m256 acc, __m256i sumi, int corr, float scale) {
    const __m256i total = _mm256_sub_epi32(sumi, _mm256_setr_epi32(32 * corr, 0, 0, 0, 0, 0, 0, 0));
    return _mm256_fmadd_ps(_mm256_set1_ps(scale), _mm256_cvtepi32_ps(total), acc);
}

void dot_q6_k_q8_k_rows4(const void* wv, const uint8_t* av, size_t stride, size_t n, float* out) {
    const auto* w = static_cast<const BlockQ6_K*>(wv);
    const auto* a0 = reinterpret_cast<const BlockQ8_K*>(av);
    const auto* a1 = reinterpret_cast<const BlockQ8_K*>(av + stride);
    const auto* a2 = reinterpret_cast<const BlockQ8_K*>(av + 2 * stride);
    const auto* a3 = reinterpret_cast<const BlockQ8_K*>(av + 3 * stride);
    const __m256i m4 = _mm256_set1_epi8(0xF);
    const __m256i m2 = _mm256_set1_epi8(3);
    __m256 c0 = _mm256_setzero_ps(), c1 = c0, c2 = c0, c3 = c0;
    for (size_t i = 0; i < n / kQKK; ++i) {
        const int8_t* sc = w[i].scales;
        // Σ_g scale_g·bsum_g of each row.
        const __m256i sc16 =
            _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sc)));
        const __m128i corr = hsum4_epi32(
            _mm256_madd_epi16(sc16, bsums16(a0[i])), _mm256_madd_epi16(sc16, bsums16(a1[i])),
            _mm256_madd_epi16(sc16, bsums16(a2[i])), _mm256_madd_epi16(sc16, bsums16(a3[i])));
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
        for (int half = 0; half < 2; ++half) {
            const uint8_t* ql = w[i].ql + 64 * half;
            const uint8_t* qhp = w[i].qh + 32 * half;
            const int8_t* s = sc + 8 * half;
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ql));
            const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ql + 32));
            const __m256i bh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qhp));
            const __m256i h0 = _mm256_slli_epi16(_mm256_and_si256(bh, m2), 4);
            const __m256i h1 = _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(bh, 2), m2), 4);
            const __m256i h2 = _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(bh, 4), m2), 4);
            const __m256i h3 = _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(bh, 6), m2), 4);
            const __m256i q[4] = {
                _mm256_or_si256(_mm256_and_si256(b1, m4), h0),
                _mm256_or_si256(_mm256_and_si256(b2, m4), h1),
                _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(b1, 4), m4), h2),
                _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(b2, 4), m4), h3),
            };
            for (int k = 0; k < 4; ++k) {
                const __m256i scales =
                    _mm256_set_m128i(_mm_set1_epi16(s[2 * k + 1]), _mm_set1_epi16(s[2 * k]));
                const size_t off = 128 * static_cast<size_t>(half) + 32 * static_cast<size_t>(k);
                s0 = q6_step(s0, q[k], scales, a0[i].qs + off);
                s1 = q6_step(s1, q[k], scales, a1[i].qs + off);
                s2 = q6_step(s2, q[k], scales, a2[i].qs + off);
                s3 = q6_step(s3, q[k], scales, a3[i].qs + off);
            }
        }
        const float d = f16s(w[i].d);
        c0 = q6_finish(c0, s0, _mm_cvtsi128_si32(corr), a0[i].d * d);
        c1 = q6_finish(c1, s1, _mm_extract_epi32(corr, 1), a1[i].d * d);
        c2 = q6_finish(c2, s2, _mm_extract_epi32(corr, 2), a2[i].d * d);
        c3 = q6_finish(c3, s3, _mm_extract_epi32(corr, 3), a3[i].d * d);
    }
    out[0] = hsum(c0);
    out[1] = hsum(c1);
    out[2] = hsum(c2);
    out[3] = hsum(c3);
}

using Rows4Fn = void (*)(const void*, const uint8_t*, size_t, size_t, float*);

// `count` rows: four at a time through Rows4, the rest through the single dot product.
template <Rows4Fn Rows4, QuantDotFn Dot>
void dot_rows(const void* w, const void* av, size_t stride, size_t count, size_t n, float* out) {
    const auto* a = static_cast<const uint8_t*>(av);
    size_t t = 0;
    for (; t + 4 <= count; t += 4) {
        Rows4(w, a + t * stride, stride, n, out + t);
    }
    for (; t < count; ++t) {
        out[t] = Dot(w, a + t * stride, n);
    }
}

void dequantize_f16_avx2(const uint8_t* src, float* dst, size_t n) {
    const auto* h = reinterpret_cast<const uint16_t*>(src);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(dst + i, load_f16x8(h + i));
    }
    for (; i < n; ++i) {
        uint16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        dst[i] = f16_to_f32(v);
    }
}

void dequantize_q4_0_avx2(const uint8_t* src, float* dst, size_t n) {
    const auto* b = reinterpret_cast<const BlockQ4_0*>(src);
    const __m256i eight = _mm256_set1_epi8(8);
    for (size_t i = 0; i < n / kQK; ++i) {
        const __m256 d = _mm256_set1_ps(f16s(b[i].d));
        const __m256i q = _mm256_sub_epi8(nibbles32(b[i].qs), eight);
        const __m128i lo = _mm256_castsi256_si128(q);
        const __m128i hi = _mm256_extracti128_si256(q, 1);
        float* y = dst + i * kQK;
        _mm256_storeu_ps(y, _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo))));
        _mm256_storeu_ps(
            y + 8,
            _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8)))));
        _mm256_storeu_ps(y + 16, _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi))));
        _mm256_storeu_ps(
            y + 24,
            _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8)))));
    }
}

void axpy_f16(float a, const uint16_t* x, float* y, size_t n) {
    const __m256 av = _mm256_set1_ps(a);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(av, load_f16x8(x + i), _mm256_loadu_ps(y + i)));
    }
    for (; i < n; ++i) {
        y[i] += a * f16_to_f32(x[i]);
    }
}

void f32_to_f16_avx2(const float* x, uint16_t* y, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT));
    }
    for (; i < n; ++i) {
        y[i] = f32_to_f16(x[i]);
    }
}

void softmax(float* x, size_t n) {
    if (n == 0) {
        return;
    }
    size_t i = 0;
    __m256 mv = _mm256_set1_ps(-INFINITY);
    for (; i + 8 <= n; i += 8) {
        mv = _mm256_max_ps(mv, _mm256_loadu_ps(x + i));
    }
    float mx = hmax(mv);
    for (; i < n; ++i) {
        mx = x[i] > mx ? x[i] : mx;
    }
    const __m256 mb = _mm256_set1_ps(mx);
    __m256 sv = _mm256_setzero_ps();
    for (i = 0; i + 8 <= n; i += 8) {
        const __m256 e = exp256(_mm256_sub_ps(_mm256_loadu_ps(x + i), mb));
        _mm256_storeu_ps(x + i, e);
        sv = _mm256_add_ps(sv, e);
    }
    float sum = hsum(sv);
    for (; i < n; ++i) {
        x[i] = std::exp(x[i] - mx);
        sum += x[i];
    }
    const float inv = 1.0f / sum;
    const __m256 iv = _mm256_set1_ps(inv);
    for (i = 0; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), iv));
    }
    for (; i < n; ++i) {
        x[i] *= inv;
    }
}

// x·Φ(x) with erf from Abramowitz-Stegun 7.1.26 (absolute error below 1.5e-7).
void gelu(float* x, size_t n) {
    const __m256 sign_mask = _mm256_set1_ps(-0.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        const __m256 sign = _mm256_and_ps(z, sign_mask);
        const __m256 az = _mm256_andnot_ps(sign_mask, z);
        // 1 / den by the reciprocal estimate and one Newton step (relative error near 1e-7),
        // a fraction of a division's time; den is at least 1.
        const __m256 den = _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), az, one);
        const __m256 r0 = _mm256_rcp_ps(den);
        const __m256 t = _mm256_mul_ps(r0, _mm256_fnmadd_ps(den, r0, _mm256_set1_ps(2.0f)));
        __m256 p = _mm256_set1_ps(1.061405429f);
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-1.453152027f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.421413741f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.284496736f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.254829592f));
        p = _mm256_mul_ps(p, t);
        const __m256 e = exp256(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(az, az)));
        const __m256 erf_abs = _mm256_fnmadd_ps(p, e, one);
        const __m256 erf = _mm256_or_ps(erf_abs, sign);
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(half, v), _mm256_add_ps(one, erf)));
    }
    for (; i < n; ++i) {
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
    }
}

// The last few elements go through the vector code too, so an element's result does not depend on
// where a caller splits the row.
void silu_mul_avx2(float* gate, const float* up, size_t n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    auto silu8 = [&](float* g8, const float* u8) {
        const __m256 g = _mm256_loadu_ps(g8);
        const __m256 e = exp256(_mm256_sub_ps(_mm256_setzero_ps(), g));
        const __m256 s = _mm256_div_ps(g, _mm256_add_ps(one, e));
        _mm256_storeu_ps(g8, _mm256_mul_ps(s, _mm256_loadu_ps(u8)));
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        silu8(gate + i, up + i);
    }
    if (i < n) {
        float g[8] = {}, u[8] = {};
        std::memcpy(g, gate + i, (n - i) * sizeof(float));
        std::memcpy(u, up + i, (n - i) * sizeof(float));
        silu8(g, u);
        std::memcpy(gate + i, g, (n - i) * sizeof(float));
    }
}

// exp_weights four at a time: the same reduction and polynomial; the last few through the portable
// loop.
double exp_weights_avx2(const float* logits, float max_logit, double temperature, double* w,
                        size_t n) {
    const __m256d maxv = _mm256_set1_pd(max_logit);
    const __m256d tv = _mm256_set1_pd(temperature);
    const __m256d floor = _mm256_set1_pd(-720.0);
    const __m256d cut = _mm256_set1_pd(-708.0);
    const __m256d log2e = _mm256_set1_pd(1.4426950408889634);
    const __m256d ln2_hi = _mm256_set1_pd(0x1.62e42fefa3800p-1);
    const __m256d ln2_lo = _mm256_set1_pd(0x1.ef35793c7673p-45);
    const __m256d shifter = _mm256_set1_pd(0x1.8p52);
    const __m256i bias = _mm256_set1_epi64x(1023 - 0x4338000000000000LL);
    static constexpr double kCoef[] = {1.0 / 6227020800.0,
                                       1.0 / 479001600.0,
                                       1.0 / 39916800.0,
                                       1.0 / 3628800.0,
                                       1.0 / 362880.0,
                                       1.0 / 40320.0,
                                       1.0 / 5040.0,
                                       1.0 / 720.0,
                                       1.0 / 120.0,
                                       1.0 / 24.0,
                                       1.0 / 6.0,
                                       0.5,
                                       1.0,
                                       1.0};
    __m256d sum = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d l = _mm256_cvtps_pd(_mm_loadu_ps(logits + i));
        const __m256d x = _mm256_max_pd(_mm256_div_pd(_mm256_sub_pd(l, maxv), tv), floor);
        const __m256d kd_shifted = _mm256_fmadd_pd(x, log2e, shifter);
        const __m256d kd = _mm256_sub_pd(kd_shifted, shifter);
        const __m256d r = _mm256_fnmadd_pd(kd, ln2_lo, _mm256_fnmadd_pd(kd, ln2_hi, x));
        __m256d p = _mm256_set1_pd(kCoef[0]);
        for (size_t c = 1; c < std::size(kCoef); ++c) {
            p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(kCoef[c]));
        }
        const __m256i scale =
            _mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(kd_shifted), bias), 52);
        const __m256d v = _mm256_and_pd(_mm256_mul_pd(p, _mm256_castsi256_pd(scale)),
                                        _mm256_cmp_pd(x, cut, _CMP_GE_OQ));
        _mm256_storeu_pd(w + i, v);
        sum = _mm256_add_pd(sum, v);
    }
    const __m128d s2 = _mm_add_pd(_mm256_castpd256_pd128(sum), _mm256_extractf128_pd(sum, 1));
    const double head = _mm_cvtsd_f64(_mm_add_sd(s2, _mm_unpackhi_pd(s2, s2)));
    return head + exp_weights(logits + i, max_logit, temperature, w + i, n - i);
}

// Lane p of the result is the sum of the lanes of v[p].
inline __m256 sum_lanes8(const __m256 v[8]) {
    const __m256 a0 = _mm256_hadd_ps(v[0], v[1]), a1 = _mm256_hadd_ps(v[2], v[3]);
    const __m256 a2 = _mm256_hadd_ps(v[4], v[5]), a3 = _mm256_hadd_ps(v[6], v[7]);
    // Low half: rows 0-3 (b0) or 4-7 (b1) over elements 0-3, high half over elements 4-7.
    const __m256 b0 = _mm256_hadd_ps(a0, a1), b1 = _mm256_hadd_ps(a2, a3);
    return _mm256_add_ps(_mm256_permute2f128_ps(b0, b1, 0x20),
                         _mm256_permute2f128_ps(b0, b1, 0x31));
}

// attend_f16 for 64-element heads, G query heads to a key-value head: each vector of a block of 8
// key rows is widened to f32 once and multiplied by every head's query, 8 scores to a vector; then
// every value row is read once for all G heads, a part of the row at a time so that the outputs
// stay in registers.
template <size_t G>
void attend_f16_hd64(const float* q, const uint16_t* k, const uint16_t* v, size_t stride,
                     size_t len, float scale, float* scores, float* out, float* mx, float* sum,
                     const uint16_t* next_k, size_t next_len) {
    constexpr size_t kHd = 64;
    alignas(32) float qs[G][kHd];
    alignas(32) float block[8];
    const __m256 sv = _mm256_set1_ps(scale);
    const __m256 lowest = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256 vmax[G];
    for (size_t g = 0; g < G; ++g) {
        for (size_t j = 0; j < kHd; j += 8) {
            _mm256_store_ps(&qs[g][j], _mm256_mul_ps(_mm256_loadu_ps(q + g * kHd + j), sv));
        }
        vmax[g] = lowest;
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (size_t t0 = 0; t0 < len; t0 += 8) {
        const size_t count = std::min<size_t>(8, len - t0);
        // The rows past the last repeat it; their scores are not kept. The next block's keys and
        // this block's values are asked for meanwhile (the cache comes from memory).
        const uint16_t* rows[8];
        for (size_t r = 0; r < 8; ++r) {
            rows[r] = k + std::min(t0 + r, len - 1) * stride;
        }
        const uint16_t* ahead = k + std::min(t0 + 8, len - 1) * stride;
        const uint16_t* value = v + t0 * stride;
        for (size_t r = 0; r < 8; ++r) {
            _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ahead + 32), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(value), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(value + 32), _MM_HINT_T0);
            value += r + 1 < count ? stride : 0;
            ahead += t0 + 9 + r < len ? stride : 0;
        }
        // Each key vector is widened once into a register and multiplied by the same vector of
        // every head's query: kRows rows' sums for G heads, those G query vectors and the key fit
        // the 16 registers. Every lane still sums its products in the order of the elements.
        constexpr size_t kRows = G == 1 ? 8 : G <= 3 ? 4 : 2;
        __m256 sums[G][8];
        for (size_t r0 = 0; r0 < 8; r0 += kRows) {
            __m256 acc[kRows][G];
            for (size_t j = 0; j < kHd; j += 8) {
                __m256 qv[G];
                for (size_t g = 0; g < G; ++g) {
                    qv[g] = _mm256_load_ps(&qs[g][j]);
                }
                for (size_t r = 0; r < kRows; ++r) {
                    const __m256 key = load_f16x8(rows[r0 + r] + j);
                    for (size_t g = 0; g < G; ++g) {
                        acc[r][g] = j == 0 ? _mm256_mul_ps(key, qv[g])
                                           : _mm256_fmadd_ps(key, qv[g], acc[r][g]);
                    }
                }
            }
            for (size_t r = 0; r < kRows; ++r) {
                for (size_t g = 0; g < G; ++g) {
                    sums[g][r0 + r] = acc[r][g];
                }
            }
        }
        const __m256 keep = _mm256_castsi256_ps(
            _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)), lane));
        for (size_t g = 0; g < G; ++g) {
            const __m256 sc = _mm256_blendv_ps(lowest, sum_lanes8(sums[g]), keep);
            if (count == 8) {
                _mm256_storeu_ps(scores + g * len + t0, sc);
            } else {
                _mm256_store_ps(block, sc);
                std::copy_n(block, count, scores + g * len + t0);
            }
            vmax[g] = _mm256_max_ps(vmax[g], sc);
        }
    }
    for (size_t g = 0; g < G; ++g) {
        float* s = scores + g * len;
        const float m = hmax(vmax[g]);
        const __m256 mv = _mm256_set1_ps(m);
        __m256 total = _mm256_setzero_ps();
        size_t t = 0;
        for (; t + 8 <= len; t += 8) {
            const __m256 e = exp256(_mm256_sub_ps(_mm256_loadu_ps(s + t), mv));
            _mm256_storeu_ps(s + t, e);
            total = _mm256_add_ps(total, e);
        }
        if (t < len) {
            // The lanes past the end are -inf: exp256 clamps them to a tiny value, kept out of
            // the sum.
            _mm256_store_ps(block, lowest);
            std::copy_n(s + t, len - t, block);
            const __m256 keep = _mm256_castsi256_ps(
                _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(len - t)), lane));
            const __m256 e = _mm256_and_ps(exp256(_mm256_sub_ps(_mm256_load_ps(block), mv)), keep);
            _mm256_store_ps(block, e);
            std::copy_n(block, len - t, s + t);
            total = _mm256_add_ps(total, e);
        }
        mx[g] = m;
        sum[g] = hsum(total);
    }
    // While the values are summed (from the cache: they were asked for with the keys), the keys
    // of the caller's next part are asked for: memory would otherwise stay idle through this loop.
    // A pass covers kCols vectors of each value row, so that its G × kCols outputs, the row's
    // vectors and a score fit the 16 registers: three or four heads over half a row would spill
    // an output to the stack, and each position's multiply-add would wait on its reload.
    constexpr size_t kCols = G <= 2 ? 4 : 2;
    // A multiply-add waits on the one before it into the same output (4 cycles), and two issue a
    // cycle: fewer than 8 outputs in a pass would leave the multiply-add units idle. Such passes
    // (one or three heads) sum the even and the odd positions apart and add the two at the end.
    constexpr size_t kSets = G * kCols < 8 ? 2 : 1;
    const size_t ask = next_k != nullptr ? std::min(next_len, len) : 0;
    for (size_t c0 = 0; c0 < kHd; c0 += 8 * kCols) {
        __m256 o[kSets][G][kCols];
        for (size_t s = 0; s < kSets; ++s) {
            for (size_t g = 0; g < G; ++g) {
                for (size_t j = 0; j < kCols; ++j) {
                    o[s][g][j] = _mm256_setzero_ps();
                }
            }
        }
        // One request per cache line of the next part's key rows, from the pass that starts it.
        const bool asks = c0 % 32 == 0;
        auto add_row = [&](size_t t, __m256(&acc)[G][kCols]) {
            if (asks && t < ask) {
                _mm_prefetch(reinterpret_cast<const char*>(next_k + t * stride + c0), _MM_HINT_T0);
            }
            const uint16_t* row = v + t * stride + c0;
            __m256 vr[kCols];
            for (size_t j = 0; j < kCols; ++j) {
                vr[j] = load_f16x8(row + 8 * j);
            }
            for (size_t g = 0; g < G; ++g) {
                const __m256 p = _mm256_broadcast_ss(scores + g * len + t);
                for (size_t j = 0; j < kCols; ++j) {
                    acc[g][j] = _mm256_fmadd_ps(p, vr[j], acc[g][j]);
                }
            }
        };
        size_t t = 0;
        if constexpr (kSets == 2) {
            for (; t + 2 <= len; t += 2) {
                add_row(t, o[0]);
                add_row(t + 1, o[kSets - 1]);
            }
        }
        for (; t < len; ++t) {
            add_row(t, o[0]);
        }
        for (size_t g = 0; g < G; ++g) {
            for (size_t j = 0; j < kCols; ++j) {
                __m256 total = o[0][g][j];
                if constexpr (kSets == 2) {
                    total = _mm256_add_ps(total, o[kSets - 1][g][j]);
                }
                _mm256_storeu_ps(out + g * kHd + c0 + 8 * j, total);
            }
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
        attend_f16_rows<dot_f16_f32, axpy_f16>(q, heads, hd, k, v, stride, len, scale, scores, out,
                                               mx, sum, next_k, next_len);
    }
}

const KernelTable kAvx2Table{
    "avx2",
    dot_f32,
    dot_f16_f32,
    dot_bf16_f32,
    dot_q4_0_q8_0,
    dot_q8_0_q8_0,
    dot_q4_k_q8_k,
    dot_q5_k_q8_k,
    dot_q6_k_q8_k,
    dequantize_f32,
    dequantize_f16_avx2,
    dequantize_bf16,
    dequantize_q4_0_avx2,
    dequantize_q8_0,
    dequantize_q4_k,
    dequantize_q5_k,
    dequantize_q6_k,
    quantize_row_q8_0_avx2,
    quantize_row_q8_k,
    axpy_f32,
    axpy_f16,
    scale_f32,
    f32_to_f16_avx2,
    softmax,
    gelu,
    silu_mul_avx2,
    attend_f16,
    dot_rows<dot_q4_0_q8_0_rows4, dot_q4_0_q8_0>,
    dot_rows<dot_q8_0_q8_0_rows4, dot_q8_0_q8_0>,
    dot_rows<dot_k45_q8_k_rows4<false>, dot_q4_k_q8_k>,
    dot_rows<dot_k45_q8_k_rows4<true>, dot_q5_k_q8_k>,
    dot_rows<dot_q6_k_q8_k_rows4, dot_q6_k_q8_k>,
    exp_weights_avx2,
    nullptr,
    {},
    {},
    {},
    dot_q8_0_q8_0_weight_rows,
};

}  // namespace
}  // namespace corvanta_inference::kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace corvanta_inference::kernels {

const KernelTable* avx2_kernels() {
    static const bool supported = [] {
        __builtin_cpu_init();
        // F16C is read from CPUID directly: not every compiler knows it as a feature name.
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c;
    }();
    return supported ? &kAvx2Table : nullptr;
}

}  // namespace corvanta_inference::kernels
