/*
 * Encodes float rows into the tensor storage formats and decodes stored bytes back to floats.
 * quantize_rows validates the shape, allocates the output and hands each row to the encoder for
 * its type; the block formats go through the helpers in the unnamed namespace, which walk the row
 * one block at a time. Each block encoder first rounds its scale to the 16-bit float that is
 * stored, reads it back, and fits the integer codes to that value, so the codes match what a
 * decoder will multiply by. dequantize_rows takes the reverse path through the scalar kernels'
 * decoder. No state is kept between calls.
 */
#include "kernels/quantize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernels/blocks.hpp"
#include "kernels/kernels.hpp"
#include "tensor/half.hpp"

namespace corvanta_inference::kernels {

namespace {

// Rounds by the current floating-point mode; the default sends ties to even, so 2.5 gives 2 and
// 3.5 gives 4.
int nearest(float x) {
    return static_cast<int>(std::nearbyint(x));
}

// Stores 4-bit codes 0..15 with an offset of 8 and one signed scale per block. n must be a
// multiple of kQK, since a trailing partial block is not written.
void quantize_q4_0(const float* x, BlockQ4_0* b, size_t n) {
    for (size_t i = 0; i < n / kQK; ++i) {
        const float* xb = x + i * kQK;
        float amax = 0, max = 0;
        for (size_t j = 0; j < kQK; ++j) {
            // Keeps the sign of the largest magnitude, because the scale below is derived from the
            // signed value; on a tie the first element wins.
            if (std::fabs(xb[j]) > amax) {
                amax = std::fabs(xb[j]);
                max = xb[j];
            }
        }
        // Dividing by -8 puts the extreme value on code 0, the end of the range with one more
        // step. With an extreme of 4.0, d is -0.5 and 4.0 becomes -8 + 8 = 0, while -4.0 becomes
        // 16 and is clamped to 15, which stands for -3.5.
        const float d = max / -8.0f;
        b[i].d = f32_to_f16(d);
        const float dq = f16_to_f32(b[i].d);
        // An all-zero block, or a scale too small for a half float, gets a zero inverse, so every
        // code becomes 8, the code for zero.
        const float id = dq != 0 ? 1.0f / dq : 0.0f;
        for (size_t j = 0; j < kQK / 2; ++j) {
            const int q0 = std::clamp(nearest(xb[j] * id) + 8, 0, 15);
            const int q1 = std::clamp(nearest(xb[j + kQK / 2] * id) + 8, 0, 15);
            // The low nibble holds an element of the block's first half, the high nibble its
            // counterpart from the second half.
            b[i].qs[j] = static_cast<uint8_t>(q0 | (q1 << 4));
        }
    }
}

void quantize_q8_0(const float* x, BlockQ8_0* b, size_t n) {
    for (size_t i = 0; i < n / kQK; ++i) {
        const float* xb = x + i * kQK;
        float amax = 0;
        for (size_t j = 0; j < kQK; ++j) {
            amax = std::max(amax, std::fabs(xb[j]));
        }
        b[i].d = f32_to_f16(amax / 127.0f);
        const float dq = f16_to_f32(b[i].d);
        const float id = dq != 0 ? 1.0f / dq : 0.0f;
        for (size_t j = 0; j < kQK; ++j) {
            // A very small scale loses precision as a half float, so the quotient can pass 127;
            // the clamp keeps the codes symmetric and within int8_t.
            b[i].qs[j] = static_cast<int8_t>(std::clamp(nearest(xb[j] * id), -127, 127));
        }
    }
}

// Scales and mins of the eight 32-element sub-blocks of a Q4_K/Q5_K super-block with `levels`
// quantisation steps; fills d, dmin (as stored), the packed scales and the quantised values.
void quantize_k_super(const float* x, int levels, uint16_t& d_out, uint16_t& dmin_out,
                      uint8_t* packed, uint8_t* q) {
    float scale[8], min[8];
    float max_scale = 0, max_min = 0;
    for (int j = 0; j < 8; ++j) {
        float lo = x[32 * j], hi = x[32 * j];
        for (int l = 0; l < 32; ++l) {
            lo = std::min(lo, x[32 * j + l]);
            hi = std::max(hi, x[32 * j + l]);
        }
        // The minimum is stored as an unsigned magnitude, so it may not be above zero; a sub-block
        // of positive values is encoded from 0 upwards. For values from -1 to 2 and 15 levels, the
        // scale is 0.2 and min is 1, so 2 gets code 15 and 0 gets code 5.
        lo = std::min(lo, 0.0f);
        scale[j] = (hi - lo) / static_cast<float>(levels);
        min[j] = -lo;
        max_scale = std::max(max_scale, scale[j]);
        max_min = std::max(max_min, min[j]);
    }
    // Scales and mins are themselves stored as 6-bit multiples of d and dmin, so the largest of
    // the eight lands on 63.
    d_out = f32_to_f16(max_scale / 63.0f);
    dmin_out = f32_to_f16(max_min / 63.0f);
    const float d = f16_to_f32(d_out), dmin = f16_to_f32(dmin_out);
    uint8_t sc[8], mn[8];
    for (int j = 0; j < 8; ++j) {
        sc[j] = static_cast<uint8_t>(d > 0 ? std::clamp(nearest(scale[j] / d), 0, 63) : 0);
        mn[j] = static_cast<uint8_t>(dmin > 0 ? std::clamp(nearest(min[j] / dmin), 0, 63) : 0);
    }
    std::memset(packed, 0, 12);
    for (int j = 0; j < 4; ++j) {
        packed[j] = static_cast<uint8_t>(sc[j] & 63);
        packed[j + 4] = static_cast<uint8_t>(mn[j] & 63);
    }
    // Sub-blocks 4 to 7 are split: the low four bits go to bytes 8..11, the upper two into the
    // free top bits of bytes 0..7. A scale of 45 in sub-block 4 puts 13 in byte 8 and 2 in the top
    // of byte 0. This must follow the loop above, which assigns the bytes that are ORed here.
    for (int j = 4; j < 8; ++j) {
        packed[j + 4] = static_cast<uint8_t>((sc[j] & 0xF) | ((mn[j] & 0xF) << 4));
        packed[j - 4] = static_cast<uint8_t>(packed[j - 4] | ((sc[j] >> 4) << 6));
        packed[j] = static_cast<uint8_t>(packed[j] | ((mn[j] >> 4) << 6));
    }
    for (int j = 0; j < 8; ++j) {
        uint8_t s = 0, m = 0;
        // Reads the scale and min back from the packed bytes, so the codes absorb the rounding of
        // both to 6 bits.
        k_scale_min(j, packed, s, m);
        const float ds = d * s, dm = dmin * m;
        for (int l = 0; l < 32; ++l) {
            const float v = x[32 * j + l] + dm;
            // A sub-block whose scale rounded to 0, being tiny beside the largest one, gets code 0
            // throughout and is represented by its min alone.
            q[32 * j + l] =
                static_cast<uint8_t>(ds > 0 ? std::clamp(nearest(v / ds), 0, levels) : 0);
        }
    }
}

// Sub-blocks 2j and 2j+1 share 32 bytes, the even one in the low nibbles. The shift needs no mask
// because 15 levels keep each code within four bits.
void quantize_q4_k(const float* x, BlockQ4_K* b, size_t n) {
    for (size_t i = 0; i < n / kQKK; ++i) {
        uint8_t q[kQKK];
        quantize_k_super(x + i * kQKK, 15, b[i].d, b[i].dmin, b[i].scales, q);
        for (int j = 0; j < 4; ++j) {
            for (int l = 0; l < 32; ++l) {
                b[i].qs[32 * j + l] =
                    static_cast<uint8_t>(q[64 * j + l] | (q[64 * j + 32 + l] << 4));
            }
        }
    }
}

void quantize_q5_k(const float* x, BlockQ5_K* b, size_t n) {
    for (size_t i = 0; i < n / kQKK; ++i) {
        uint8_t q[kQKK];
        quantize_k_super(x + i * kQKK, 31, b[i].d, b[i].dmin, b[i].scales, q);
        // The bytes of qh are built up by OR over the four passes of j, so they must start at
        // zero.
        std::memset(b[i].qh, 0, sizeof b[i].qh);
        for (int j = 0; j < 4; ++j) {
            for (int l = 0; l < 32; ++l) {
                const uint8_t lo = q[64 * j + l], hi = q[64 * j + 32 + l];
                b[i].qs[32 * j + l] = static_cast<uint8_t>((lo & 0xF) | ((hi & 0xF) << 4));
                // The fifth bit of sub-block k goes to bit k of qh[l]. Element 70 is sub-block 2,
                // position 6: its low bits are in the low nibble of qs[38], its top bit in bit 2
                // of qh[6].
                b[i].qh[l] = static_cast<uint8_t>(b[i].qh[l] | ((lo >> 4) << (2 * j)) |
                                                  ((hi >> 4) << (2 * j + 1)));
            }
        }
    }
}

// Sixteen groups of 16 elements each have a scale but no min, so codes are symmetric around zero
// and stored with an offset of 32.
void quantize_q6_k(const float* x, BlockQ6_K* b, size_t n) {
    for (size_t i = 0; i < n / kQKK; ++i) {
        const float* xb = x + i * kQKK;
        float scale[16];
        float max_scale = 0;
        for (int g = 0; g < 16; ++g) {
            float amax = 0;
            for (int l = 0; l < 16; ++l) {
                amax = std::max(amax, std::fabs(xb[16 * g + l]));
            }
            // Dividing by 31, not 32, lets a positive extreme fit the signed range -32..31. With a
            // magnitude of 3.1 the scale is 0.1, and 3.1 is stored as 31 + 32 = 63.
            scale[g] = amax / 31.0f;
            max_scale = std::max(max_scale, scale[g]);
        }
        b[i].d = f32_to_f16(max_scale / 127.0f);
        const float d = f16_to_f32(b[i].d);
        for (int g = 0; g < 16; ++g) {
            b[i].scales[g] =
                static_cast<int8_t>(d > 0 ? std::clamp(nearest(scale[g] / d), 0, 127) : 0);
        }
        uint8_t q[kQKK];
        for (size_t e = 0; e < kQKK; ++e) {
            const float ds = d * b[i].scales[e / 16];
            // The offset is added outside the zero-scale test, so a group with scale 0 stores 32,
            // which stands for zero.
            q[e] =
                static_cast<uint8_t>((ds > 0 ? std::clamp(nearest(xb[e] / ds), -32, 31) : 0) + 32);
        }
        std::memset(b[i].ql, 0, sizeof b[i].ql);
        std::memset(b[i].qh, 0, sizeof b[i].qh);
        for (int h = 0; h < 2; ++h) {
            for (int l = 0; l < 32; ++l) {
                // Each half of the super-block is four strips of 32. Strips 1 and 3 share the
                // nibbles of one ql byte, 2 and 4 those of another, and qh collects the upper two
                // bits of all four. Element 200 is in the second half, strip 3, position 8: high
                // nibble of ql[72], bits 4 and 5 of qh[40].
                const uint8_t q1 = q[128 * h + l], q2 = q[128 * h + l + 32];
                const uint8_t q3 = q[128 * h + l + 64], q4 = q[128 * h + l + 96];
                b[i].ql[64 * h + l] = static_cast<uint8_t>((q1 & 0xF) | ((q3 & 0xF) << 4));
                b[i].ql[64 * h + l + 32] = static_cast<uint8_t>((q2 & 0xF) | ((q4 & 0xF) << 4));
                b[i].qh[32 * h + l] = static_cast<uint8_t>((q1 >> 4) | ((q2 >> 4) << 2) |
                                                           ((q3 >> 4) << 4) | ((q4 >> 4) << 6));
            }
        }
    }
}

}  // namespace

std::expected<std::vector<uint8_t>, ModelError> quantize_rows(TensorType type,
                                                              std::span<const float> data,
                                                              size_t row_len) {
    const auto rs = row_size(type, row_len);
    const auto traits = tensor_type_traits(static_cast<uint32_t>(type));
    // Testing row_len for zero first protects the modulo at the end. Empty data with a valid row
    // length passes and yields an empty vector.
    if (row_len == 0 || !rs || !traits || !traits->runnable || data.size() % row_len != 0) {
        return std::unexpected(model_error(ModelError::Kind::InvalidInput,
                                           "cannot encode rows of " + std::to_string(row_len) +
                                               " values as " +
                                               std::string(tensor_type_name(type))));
    }
    const size_t rows = data.size() / row_len;
    // Rows are encoded independently and no block spans two of them, so row r starts at byte r *
    // *rs.
    std::vector<uint8_t> out(rows * *rs);
    for (size_t r = 0; r < rows; ++r) {
        const float* x = data.data() + r * row_len;
        uint8_t* dst = out.data() + r * *rs;
        switch (type) {
            case TensorType::F32:
                std::memcpy(dst, x, row_len * 4);
                break;
            case TensorType::F16:
                for (size_t i = 0; i < row_len; ++i) {
                    const uint16_t h = f32_to_f16(x[i]);
                    // Copied bytewise because dst is a plain byte pointer, which avoids any
                    // alignment or aliasing assumption.
                    std::memcpy(dst + 2 * i, &h, 2);
                }
                break;
            case TensorType::BF16:
                for (size_t i = 0; i < row_len; ++i) {
                    const uint16_t h = f32_to_bf16(x[i]);
                    std::memcpy(dst + 2 * i, &h, 2);
                }
                break;
            case TensorType::Q4_0:
                quantize_q4_0(x, reinterpret_cast<BlockQ4_0*>(dst), row_len);
                break;
            case TensorType::Q8_0:
                quantize_q8_0(x, reinterpret_cast<BlockQ8_0*>(dst), row_len);
                break;
            case TensorType::Q4_K:
                quantize_q4_k(x, reinterpret_cast<BlockQ4_K*>(dst), row_len);
                break;
            case TensorType::Q5_K:
                quantize_q5_k(x, reinterpret_cast<BlockQ5_K*>(dst), row_len);
                break;
            case TensorType::Q6_K:
                quantize_q6_k(x, reinterpret_cast<BlockQ6_K*>(dst), row_len);
                break;
            default:
                break;
        }
    }
    return out;
}

std::expected<std::vector<float>, ModelError> dequantize_rows(TensorType type,
                                                              std::span<const uint8_t> bytes,
                                                              size_t elements) {
    const auto rs = row_size(type, elements);
    // The scalar kernels are used whatever kernels are active, so the result does not depend on
    // the CPU's choice.
    const DequantizeFn deq = dequantizer(scalar_kernels(), type);
    // The byte count must match exactly, with all elements sized as one row: six F16 values need
    // 12 bytes, and neither 11 nor 13 is accepted.
    if (!rs || deq == nullptr || bytes.size() != *rs) {
        return std::unexpected(model_error(ModelError::Kind::InvalidInput,
                                           "cannot decode " + std::to_string(bytes.size()) +
                                               " bytes as " + std::to_string(elements) + " " +
                                               std::string(tensor_type_name(type)) + " values"));
    }
    std::vector<float> out(elements);
    deq(bytes.data(), out.data(), elements);
    return out;
}

}  // namespace corvanta_inference::kernels
