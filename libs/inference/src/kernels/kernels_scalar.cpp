/*
 * Supplies the plain C++ kernels and the logic that decides which kernel table the process runs.
 * Weights stay in their stored format while activations arrive as floats or as quantised blocks,
 * so a caller first asks for the activation format of its weight type, sizes a buffer for it,
 * quantises the row, and then calls the matching dot product. The block kernels sum integers
 * within a block and apply the float scales once per block. Table selection happens once and is
 * shared by later callers.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kernels/blocks.hpp"
#include "kernels/kernels.hpp"
#include "tensor/half.hpp"

namespace corvanta_inference::kernels {

namespace portable {

#include "kernels/kernel_impl.inl"

// Four independent partial sums take every fourth element, and the tail goes into s0. With n = 7,
// one group of four runs and elements 4 to 6 land in s0. Float addition is not associative, so
// changing the grouping can change the last bits of the result.
float dot_f32(const float* a, const float* b, size_t n) {
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) {
        s0 += a[i] * b[i];
    }
    return (s0 + s1) + (s2 + s3);
}

// Also passed as a template argument to attend_f16_rows in the scalar table, so its signature has
// to keep fitting that use.
float dot_f16_f32(const uint16_t* a, const float* b, size_t n) {
    float s = 0;
    for (size_t i = 0; i < n; ++i) {
        s += f16_to_f32(a[i]) * b[i];
    }
    return s;
}

float dot_bf16_f32(const uint16_t* a, const float* b, size_t n) {
    float s = 0;
    for (size_t i = 0; i < n; ++i) {
        s += bf16_to_f32(a[i]) * b[i];
    }
    return s;
}

// Only whole blocks are read; elements past the last multiple of kQK are ignored.
float dot_q4_0_q8_0(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ4_0*>(wv);
    const auto* a = static_cast<const BlockQ8_0*>(av);
    float sum = 0;
    for (size_t i = 0; i < n / kQK; ++i) {
        int s = 0;
        for (size_t j = 0; j < kQK / 2; ++j) {
            // The low nibble of byte j is element j and the high nibble is element j + kQK / 2.
            // Subtracting 8 maps 0..15 to -8..7, so byte 0xF0 gives -8 for the first and 7 for the
            // second.
            s += ((w[i].qs[j] & 0xF) - 8) * a[i].qs[j];
            s += ((w[i].qs[j] >> 4) - 8) * a[i].qs[j + kQK / 2];
        }
        sum += h2f(w[i].d) * h2f(a[i].d) * static_cast<float>(s);
    }
    return sum;
}

float dot_q8_0_q8_0(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ8_0*>(wv);
    const auto* a = static_cast<const BlockQ8_0*>(av);
    float sum = 0;
    for (size_t i = 0; i < n / kQK; ++i) {
        int s = 0;
        for (size_t j = 0; j < kQK; ++j) {
            s += w[i].qs[j] * a[i].qs[j];
        }
        // The integer sum is at most 32 * 128 * 128 = 524288 in magnitude, which a float holds
        // exactly, so rounding starts only with the scales.
        sum += h2f(w[i].d) * h2f(a[i].d) * static_cast<float>(s);
    }
    return sum;
}

// A weight decodes to d * scale * q - dmin * min, with one scale and min per sub-block of 32.
// Hence sumi gathers scale * q * y, and summ gathers min times the sum of y. For d 0.25, scale 3,
// q 5, dmin 0.125 and min 2 the weight is 3.75 - 0.25 = 3.5.
float dot_q4_k_q8_k(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ4_K*>(wv);
    const auto* a = static_cast<const BlockQ8_K*>(av);
    float sum = 0;
    for (size_t i = 0; i < n / kQKK; ++i) {
        int32_t sumi = 0, summ = 0;
        const uint8_t* q = w[i].qs;
        const int8_t* y = a[i].qs;
        for (int j = 0; j < 8; j += 2) {
            uint8_t sc1, m1, sc2, m2;
            k_scale_min(j, w[i].scales, sc1, m1);
            k_scale_min(j + 1, w[i].scales, sc2, m2);
            int s1 = 0, s2 = 0;
            for (int l = 0; l < 32; ++l) {
                // The same 32 bytes serve two sub-blocks: low nibbles belong to j, high nibbles to
                // j + 1. That is why q moves by 32 while y moves by 64.
                s1 += (q[l] & 0xF) * y[l];
                s2 += (q[l] >> 4) * y[l + 32];
            }
            sumi += sc1 * s1 + sc2 * s2;
            // The min term needs only the sum of the activations, taken from two bsums entries per
            // sub-block, so bsums must agree with qs.
            summ += m1 * (a[i].bsums[2 * j] + a[i].bsums[2 * j + 1]) +
                    m2 * (a[i].bsums[2 * j + 2] + a[i].bsums[2 * j + 3]);
            q += 32;
            y += 64;
        }
        sum += a[i].d *
               (h2f(w[i].d) * static_cast<float>(sumi) - h2f(w[i].dmin) * static_cast<float>(summ));
    }
    return sum;
}

float dot_q5_k_q8_k(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ5_K*>(wv);
    const auto* a = static_cast<const BlockQ8_K*>(av);
    float sum = 0;
    for (size_t i = 0; i < n / kQKK; ++i) {
        int32_t sumi = 0, summ = 0;
        const uint8_t* q = w[i].qs;
        const uint8_t* qh = w[i].qh;
        const int8_t* y = a[i].qs;
        int shift = 0;
        for (int j = 0; j < 8; j += 2) {
            uint8_t sc1, m1, sc2, m2;
            k_scale_min(j, w[i].scales, sc1, m1);
            k_scale_min(j + 1, w[i].scales, sc2, m2);
            int s1 = 0, s2 = 0;
            for (int l = 0; l < 32; ++l) {
                // The fifth bit comes from qh: nibble 3 with its bit set is 3 + 16 = 19. qh itself
                // never advances within a block; shift grows by 2 per pair of sub-blocks until all
                // eight bits of each byte are used.
                s1 += ((q[l] & 0xF) | (((qh[l] >> shift) & 1) << 4)) * y[l];
                s2 += ((q[l] >> 4) | (((qh[l] >> (shift + 1)) & 1) << 4)) * y[l + 32];
            }
            sumi += sc1 * s1 + sc2 * s2;
            summ += m1 * (a[i].bsums[2 * j] + a[i].bsums[2 * j + 1]) +
                    m2 * (a[i].bsums[2 * j + 2] + a[i].bsums[2 * j + 3]);
            q += 32;
            y += 64;
            shift += 2;
        }
        sum += a[i].d *
               (h2f(w[i].d) * static_cast<float>(sumi) - h2f(w[i].dmin) * static_cast<float>(summ));
    }
    return sum;
}

float dot_q6_k_q8_k(const void* wv, const void* av, size_t n) {
    const auto* w = static_cast<const BlockQ6_K*>(wv);
    const auto* a = static_cast<const BlockQ8_K*>(av);
    float sum = 0;
    for (size_t i = 0; i < n / kQKK; ++i) {
        int32_t sumi = 0;
        const uint8_t* ql = w[i].ql;
        const uint8_t* qh = w[i].qh;
        const int8_t* sc = w[i].scales;
        const int8_t* y = a[i].qs;
        // Each half covers 128 elements in eight groups of 16, each with its own signed scale.
        // There is no min term, so bsums is not used.
        for (int half = 0; half < 2; ++half) {
            int s[8] = {};
            for (int l = 0; l < 32; ++l) {
                const int is = l / 16;
                // Four low bits from ql and two high bits from qh form 0..63, then 32 is
                // subtracted: nibble 5 with high bits 2 gives 37 - 32 = 5.
                const int q1 = ((ql[l] & 0xF) | (((qh[l] >> 0) & 3) << 4)) - 32;
                const int q2 = ((ql[l + 32] & 0xF) | (((qh[l] >> 2) & 3) << 4)) - 32;
                const int q3 = ((ql[l] >> 4) | (((qh[l] >> 4) & 3) << 4)) - 32;
                const int q4 = ((ql[l + 32] >> 4) | (((qh[l] >> 6) & 3) << 4)) - 32;
                s[is + 0] += q1 * y[l];
                s[is + 2] += q2 * y[l + 32];
                s[is + 4] += q3 * y[l + 64];
                s[is + 6] += q4 * y[l + 96];
            }
            for (int k = 0; k < 8; ++k) {
                sumi += sc[k] * s[k];
            }
            ql += 64;
            qh += 32;
            sc += 8;
            y += 128;
        }
        sum += a[i].d * h2f(w[i].d) * static_cast<float>(sumi);
    }
    return sum;
}

// Adds to y without clearing it, so the caller sets the starting values.
void axpy_f16(float a, const uint16_t* x, float* y, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        y[i] += a * f16_to_f32(x[i]);
    }
}

void softmax(float* x, size_t n) {
    // With no elements, max_element returns the end pointer, which must not be dereferenced.
    if (n == 0) {
        return;
    }
    const float mx = *std::max_element(x, x + n);
    float sum = 0;
    for (size_t i = 0; i < n; ++i) {
        // Subtracting the maximum makes the largest term exp(0) = 1, so finite inputs cannot
        // overflow and the sum is at least 1. Inputs 1000 and 1000 become 1 and 1, then 0.5 each.
        x[i] = std::exp(x[i] - mx);
        sum += x[i];
    }
    const float inv = 1.0f / sum;
    for (size_t i = 0; i < n; ++i) {
        x[i] *= inv;
    }
}

void gelu(float* x, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
    }
}

}  // namespace portable

const KernelTable& scalar_kernels() {
    using namespace portable;
    // Entries are positional and must follow the field order of KernelTable; two swapped kernels
    // of the same signature would still compile.
    static const KernelTable table{
        "scalar",
        dot_f32,
        dot_f16_f32,
        dot_bf16_f32,
        dot_q4_0_q8_0,
        dot_q8_0_q8_0,
        dot_q4_k_q8_k,
        dot_q5_k_q8_k,
        dot_q6_k_q8_k,
        dequantize_f32,
        dequantize_f16,
        dequantize_bf16,
        dequantize_q4_0,
        dequantize_q8_0,
        dequantize_q4_k,
        dequantize_q5_k,
        dequantize_q6_k,
        quantize_row_q8_0,
        quantize_row_q8_k,
        axpy_f32,
        axpy_f16,
        scale_f32,
        f32_to_f16_row,
        softmax,
        gelu,
        silu_mul,
        attend_f16_rows<dot_f16_f32, axpy_f16>,
        dot_each<dot_q4_0_q8_0>,
        dot_each<dot_q8_0_q8_0>,
        dot_each<dot_q4_k_q8_k>,
        dot_each<dot_q5_k_q8_k>,
        dot_each<dot_q6_k_q8_k>,
        exp_weights,
        nullptr,
        {},
        {},
        {},
    };
    return table;
}

const KernelTable& active_kernels() {
    // Initialised on the first call, even with several threads racing. The explicit reference
    // return type matters: a deduced one would copy the table.
    static const KernelTable& chosen = []() -> const KernelTable& {
        if (const KernelTable* avx512 = avx512_kernels()) {
            return *avx512;
        }
        const KernelTable* avx2 = avx2_kernels();
        return avx2 != nullptr ? *avx2 : scalar_kernels();
    }();
    return chosen;
}

// Returns null for a type without a decoder, so check the result before calling it.
DequantizeFn dequantizer(const KernelTable& k, TensorType type) {
    switch (type) {
        case TensorType::F32:
            return k.dequantize_f32;
        case TensorType::F16:
            return k.dequantize_f16;
        case TensorType::BF16:
            return k.dequantize_bf16;
        case TensorType::Q4_0:
            return k.dequantize_q4_0;
        case TensorType::Q8_0:
            return k.dequantize_q8_0;
        case TensorType::Q4_K:
            return k.dequantize_q4_k;
        case TensorType::Q5_K:
            return k.dequantize_q5_k;
        case TensorType::Q6_K:
            return k.dequantize_q6_k;
        default:
            return nullptr;
    }
}

// Must agree with the dot kernels' second argument. F16 and BF16 weights fall to the default
// because their kernels take float activations.
ActivationFormat activation_format(TensorType weight_type) {
    switch (weight_type) {
        case TensorType::Q4_0:
        case TensorType::Q8_0:
            return ActivationFormat::Q8_0;
        case TensorType::Q4_K:
        case TensorType::Q5_K:
        case TensorType::Q6_K:
            return ActivationFormat::Q8_K;
        default:
            return ActivationFormat::F32;
    }
}

size_t activation_bytes(ActivationFormat format, size_t n) {
    switch (format) {
        case ActivationFormat::Q8_0:
            return q8_0_activation_bytes(n / kQK);
        case ActivationFormat::Q8_K:
            // Counts whole blocks only: n = 512 gives two.
            return n / kQKK * sizeof(BlockQ8_K);
        case ActivationFormat::F32:
            return n * sizeof(float);
    }
    return 0;
}

}  // namespace corvanta_inference::kernels
