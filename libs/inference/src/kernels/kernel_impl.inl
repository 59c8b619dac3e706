// Portable kernel bodies. Included inside a namespace by kernels_scalar.cpp (baseline flags) and
// kernels_avx2.cpp (AVX2/FMA flags, so the compiler vectorises the loops); includes nothing.

[[maybe_unused]] inline float h2f(uint16_t h) { return f16_to_f32(h); }

[[maybe_unused]] void dequantize_f32(const uint8_t* src, float* dst, size_t n) { std::memcpy(dst, src, n * 4); }

[[maybe_unused]] void dequantize_f16(const uint8_t* src, float* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t h;
        std::memcpy(&h, src + 2 * i, 2);
        dst[i] = f16_to_f32(h);
    }
}

[[maybe_unused]] void dequantize_bf16(const uint8_t* src, float* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t h;
        std::memcpy(&h, src + 2 * i, 2);
        uint32_t bits = static_cast<uint32_t>(h) << 16;
        std::memcpy(dst + i, &bits, 4);
    }
}

[[maybe_unused]] void dequantize_q4_0(const uint8_t* src, float* dst, size_t n) {
    const auto* b = reinterpret_cast<const BlockQ4_0*>(src);
    for (size_t i = 0; i < n / kQK; ++i) {
        const float d = h2f(b[i].d);
        float* y = dst + i * kQK;
        for (size_t j = 0; j < kQK / 2; ++j) {
            y[j] = static_cast<float>((b[i].qs[j] & 0xF) - 8) * d;
            y[j + kQK / 2] = static_cast<float>((b[i].qs[j] >> 4) - 8) * d;
        }
    }
}

[[maybe_unused]] void dequantize_q8_0(const uint8_t* src, float* dst, size_t n) {
    const auto* b = reinterpret_cast<const BlockQ8_0*>(src);
    for (size_t i = 0; i < n / kQK; ++i) {
        const float d = h2f(b[i].d);
        for (size_t j = 0; j < kQK; ++j) {
            dst[i * kQK + j] = static_cast<float>(b[i].qs[j]) * d;
        }
    }
}

[[maybe_unused]] void dequantize_q4_k(const uint8_t* src, float* dst, size_t n) {
    const auto* b = reinterpret_cast<const BlockQ4_K*>(src);
    for (size_t i = 0; i < n / kQKK; ++i) {
        const float d = h2f(b[i].d);
        const float dmin = h2f(b[i].dmin);
        const uint8_t* q = b[i].qs;
        float* y = dst + i * kQKK;
        for (int j = 0; j < 8; j += 2) {
            uint8_t sc = 0, m = 0;
            k_scale_min(j, b[i].scales, sc, m);
            const float d1 = d * sc, m1 = dmin * m;
            k_scale_min(j + 1, b[i].scales, sc, m);
            const float d2 = d * sc, m2 = dmin * m;
            for (int l = 0; l < 32; ++l) {
                y[l] = d1 * static_cast<float>(q[l] & 0xF) - m1;
                y[l + 32] = d2 * static_cast<float>(q[l] >> 4) - m2;
            }
            q += 32;
            y += 64;
        }
    }
}

[[maybe_unused]] void dequantize_q5_k(const uint8_t* src, float* dst, size_t n) {
    const auto* b = reinterpret_cast<const BlockQ5_K*>(src);
    for (size_t i = 0; i < n / kQKK; ++i) {
        const float d = h2f(b[i].d);
        const float dmin = h2f(b[i].dmin);
        const uint8_t* ql = b[i].qs;
        const uint8_t* qh = b[i].qh;
        float* y = dst + i * kQKK;
        uint8_t u1 = 1, u2 = 2;
        for (int j = 0; j < 8; j += 2) {
            uint8_t sc = 0, m = 0;
            k_scale_min(j, b[i].scales, sc, m);
            const float d1 = d * sc, m1 = dmin * m;
            k_scale_min(j + 1, b[i].scales, sc, m);
            const float d2 = d * sc, m2 = dmin * m;
            for (int l = 0; l < 32; ++l) {
                y[l] = d1 * static_cast<float>((ql[l] & 0xF) + ((qh[l] & u1) ? 16 : 0)) - m1;
                y[l + 32] = d2 * static_cast<float>((ql[l] >> 4) + ((qh[l] & u2) ? 16 : 0)) - m2;
            }
            ql += 32;
            y += 64;
            u1 = static_cast<uint8_t>(u1 << 2);
            u2 = static_cast<uint8_t>(u2 << 2);
        }
    }
}

[[maybe_unused]] void dequantize_q6_k(const uint8_t* src, float* dst, size_t n) {
    const auto* b = reinterpret_cast<const BlockQ6_K*>(src);
    for (size_t i = 0; i < n / kQKK; ++i) {
        const float d = h2f(b[i].d);
        const uint8_t* ql = b[i].ql;
        const uint8_t* qh = b[i].qh;
        const int8_t* sc = b[i].scales;
        float* y = dst + i * kQKK;
        for (int half = 0; half < 2; ++half) {
            for (int l = 0; l < 32; ++l) {
                const int is = l / 16;
                const int q1 = ((ql[l] & 0xF) | (((qh[l] >> 0) & 3) << 4)) - 32;
                const int q2 = ((ql[l + 32] & 0xF) | (((qh[l] >> 2) & 3) << 4)) - 32;
                const int q3 = ((ql[l] >> 4) | (((qh[l] >> 4) & 3) << 4)) - 32;
                const int q4 = ((ql[l + 32] >> 4) | (((qh[l] >> 6) & 3) << 4)) - 32;
                y[l] = d * static_cast<float>(sc[is + 0] * q1);
                y[l + 32] = d * static_cast<float>(sc[is + 2] * q2);
                y[l + 64] = d * static_cast<float>(sc[is + 4] * q3);
                y[l + 96] = d * static_cast<float>(sc[is + 6] * q4);
            }
            y += 128;
            ql += 64;
            qh += 32;
            sc += 8;
        }
    }
}

[[maybe_unused]] void quantize_row_q8_0(const float* x, void* dst, size_t n) {
    auto* b = static_cast<BlockQ8_0*>(dst);
    for (size_t i = 0; i < n / kQK; ++i) {
        float amax = 0;
        for (size_t j = 0; j < kQK; ++j) {
            { const float v = std::fabs(x[i * kQK + j]); amax = v > amax ? v : amax; }
        }
        const float d = amax / 127.0f;
        const float id = d != 0 ? 1.0f / d : 0.0f;
        b[i].d = f32_to_f16(d);
        for (size_t j = 0; j < kQK; ++j) {
            b[i].qs[j] = static_cast<int8_t>(std::nearbyint(x[i * kQK + j] * id));
        }
    }
    // The side table (see blocks.hpp).
    const size_t nb = n / kQK;
    auto* base = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < nb; ++i) {
        std::memcpy(base + q8_0_side_qs(nb) + i * kQK, b[i].qs, kQK);
        const float d = h2f(b[i].d);
        std::memcpy(base + q8_0_side_d(nb) + i * sizeof(float), &d, sizeof(float));
        int32_t sum = 0;
        for (size_t j = 0; j < kQK; ++j) {
            sum += b[i].qs[j];
        }
        const int32_t neg[8] = {-sum, -sum, -sum, -sum, -sum, -sum, -sum, -sum};
        std::memcpy(base + q8_0_side_sums(nb) + i * sizeof(neg), neg, sizeof(neg));
    }
}

[[maybe_unused]] void quantize_row_q8_k(const float* x, void* dst, size_t n) {
    auto* b = static_cast<BlockQ8_K*>(dst);
    for (size_t i = 0; i < n / kQKK; ++i) {
        const float* xb = x + i * kQKK;
        float amax = 0;
        for (size_t j = 0; j < kQKK; ++j) {
            { const float v = std::fabs(xb[j]); amax = v > amax ? v : amax; }
        }
        const float d = amax / 127.0f;
        const float id = d != 0 ? 1.0f / d : 0.0f;
        b[i].d = d;
        for (size_t j = 0; j < kQKK; ++j) {
            b[i].qs[j] = static_cast<int8_t>(std::nearbyint(xb[j] * id));
        }
        for (size_t g = 0; g < kQKK / 16; ++g) {
            int sum = 0;
            for (size_t j = 0; j < 16; ++j) {
                sum += b[i].qs[g * 16 + j];
            }
            b[i].bsums[g] = static_cast<int16_t>(sum);
        }
    }
}

[[maybe_unused]] void axpy_f32(float a, const float* x, float* y, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        y[i] += a * x[i];
    }
}

[[maybe_unused]] void scale_f32(float* x, float s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        x[i] *= s;
    }
}

[[maybe_unused]] void f32_to_f16_row(const float* x, uint16_t* y, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        y[i] = f32_to_f16(x[i]);
    }
}

[[maybe_unused]] void silu_mul(float* gate, const float* up, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float g = gate[i];
        gate[i] = g / (1.0f + std::exp(-g)) * up[i];
    }
}

// The multi-row form of a dot product that has no kernel of its own: one call per activation row.
template <QuantDotFn Dot>
[[maybe_unused]] void dot_each(const void* w, const void* a, size_t stride, size_t count, size_t n,
                               float* out) {
    for (size_t t = 0; t < count; ++t) {
        out[t] = Dot(w, static_cast<const uint8_t*>(a) + t * stride, n);
    }
}

// w[i] = exp((logits[i] − max_logit) / temperature) in double for logits at most max_logit (−∞
// included); returns their sum. exp by Cody-Waite reduction to |r| ≤ ln2/2 and a degree-13 Taylor
// polynomial (within a few ulp of the correctly rounded value); weights below 2^-1021 are 0.
[[maybe_unused]] double exp_weights(const float* logits, float max_logit, double temperature,
                                    double* w, size_t n) {
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2_hi = 0x1.62e42fefa3800p-1;
    constexpr double ln2_lo = 0x1.ef35793c7673p-45;
    constexpr double shifter = 0x1.8p52;  // adding it rounds to an integer in the low bits
    constexpr uint64_t shifter_bits = 0x4338000000000000;
    const double max_d = max_logit;
    for (size_t i = 0; i < n; ++i) {
        double x = (static_cast<double>(logits[i]) - max_d) / temperature;
        x = x < -720.0 ? -720.0 : x;
        const double kd_shifted = x * log2e + shifter;
        uint64_t kbits = 0;
        std::memcpy(&kbits, &kd_shifted, sizeof kbits);
        const double kd = kd_shifted - shifter;
        const double r = (x - kd * ln2_hi) - kd * ln2_lo;
        double p = 1.0 / 6227020800.0;
        p = p * r + 1.0 / 479001600.0;
        p = p * r + 1.0 / 39916800.0;
        p = p * r + 1.0 / 3628800.0;
        p = p * r + 1.0 / 362880.0;
        p = p * r + 1.0 / 40320.0;
        p = p * r + 1.0 / 5040.0;
        p = p * r + 1.0 / 720.0;
        p = p * r + 1.0 / 120.0;
        p = p * r + 1.0 / 24.0;
        p = p * r + 1.0 / 6.0;
        p = p * r + 0.5;
        p = p * r + 1.0;
        p = p * r + 1.0;
        // 2^k from k = kbits − shifter_bits, as exponent bits.
        const uint64_t scale_bits = (kbits - shifter_bits + 1023) << 52;
        double scale = 0;
        std::memcpy(&scale, &scale_bits, sizeof scale);
        w[i] = x < -708.0 ? 0.0 : p * scale;
    }
    double s[8] = {};
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (size_t j = 0; j < 8; ++j) {
            s[j] += w[i + j];
        }
    }
    for (; i < n; ++i) {
        s[0] += w[i];
    }
    return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
}

// attend_f16 through the table's own dot product and axpy: each head's scores, their exponentials
// against the maximum, then the values weighted by them.
template <float (*Dot)(const uint16_t*, const float*, size_t),
          void (*Axpy)(float, const uint16_t*, float*, size_t)>
[[maybe_unused]] void attend_f16_rows(const float* q, size_t heads, size_t hd, const uint16_t* k,
                                      const uint16_t* v, size_t stride, size_t len, float scale,
                                      float* scores, float* out, float* mx, float* sum,
                                      const uint16_t* /*next_k*/, size_t /*next_len*/) {
    for (size_t g = 0; g < heads; ++g) {
        float* s = scores + g * len;
        float m = -std::numeric_limits<float>::infinity();
        for (size_t t = 0; t < len; ++t) {
            s[t] = scale * Dot(k + t * stride, q + g * hd, hd);
            m = s[t] > m ? s[t] : m;
        }
        float total = 0;
        for (size_t t = 0; t < len; ++t) {
            s[t] = std::exp(s[t] - m);
            total += s[t];
        }
        float* o = out + g * hd;
        std::fill(o, o + hd, 0.0f);
        for (size_t t = 0; t < len; ++t) {
            Axpy(s[t], v + t * stride, o, hd);
        }
        mx[g] = m;
        sum[g] = total;
    }
}
