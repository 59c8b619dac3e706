// AVX2/FMA/F16C kernels. Every function here is compiled for that target through the pragma below
// and has internal linkage, so no shared inline function is ever emitted with AVX2 code; the
// table is handed out only when the CPU reports the three features.

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

float dot_q8_0_q8_0(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ8_0*>(wv);
    const auto* a = static_cast<const BlockQ8_0*>(av);
    __m256 acc = _mm256_setzero_ps();
    for (size_t i = 0; i < n / kQK; ++i) {
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i].qs));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].qs));
        acc = _mm256_fmadd_ps(_mm256_set1_ps(f16s(w[i].d) * f16s(a[i].d)), mul_sum_i8(q, y), acc);
    }
    return hsum(acc);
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
        const __m256 t = _mm256_div_ps(one, _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), az, one));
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

void silu_mul_avx2(float* gate, const float* up, size_t n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 g = _mm256_loadu_ps(gate + i);
        const __m256 e = exp256(_mm256_sub_ps(_mm256_setzero_ps(), g));
        const __m256 s = _mm256_div_ps(g, _mm256_add_ps(one, e));
        _mm256_storeu_ps(gate + i, _mm256_mul_ps(s, _mm256_loadu_ps(up + i)));
    }
    for (; i < n; ++i) {
        const float g = gate[i];
        gate[i] = g / (1.0f + std::exp(-g)) * up[i];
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
    quantize_row_q8_0,
    quantize_row_q8_k,
    axpy_f32,
    axpy_f16,
    scale_f32,
    f32_to_f16_avx2,
    softmax,
    gelu,
    silu_mul_avx2,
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
