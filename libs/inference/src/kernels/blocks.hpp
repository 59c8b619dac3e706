#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanta_inference::kernels {

// Block layouts of the quantised GGUF formats. Scales are binary16 unless stated.
constexpr size_t kQK = 32;    // elements per Q4_0 / Q8_0 block
constexpr size_t kQKK = 256;  // elements per K-quant super-block

struct BlockQ4_0 {
    uint16_t d;
    uint8_t qs[kQK / 2];  // element i in the low nibble of qs[i], element i+16 in the high nibble
};

struct BlockQ8_0 {
    uint16_t d;
    int8_t qs[kQK];
};

struct BlockQ4_K {
    uint16_t d;
    uint16_t dmin;
    uint8_t scales[12];  // eight 6-bit scales and eight 6-bit mins
    uint8_t qs[kQKK / 2];
};

struct BlockQ5_K {
    uint16_t d;
    uint16_t dmin;
    uint8_t scales[12];
    uint8_t qh[kQKK / 8];
    uint8_t qs[kQKK / 2];
};

struct BlockQ6_K {
    uint8_t ql[kQKK / 2];
    uint8_t qh[kQKK / 4];
    int8_t scales[kQKK / 16];
    uint16_t d;
};

// Activations quantised for the K-quant dot products; d is a 32-bit float.
struct BlockQ8_K {
    float d;
    int8_t qs[kQKK];
    int16_t bsums[kQKK / 16];  // sums of each group of 16 quants
};

static_assert(sizeof(BlockQ4_0) == 18);
static_assert(sizeof(BlockQ8_0) == 34);
static_assert(sizeof(BlockQ4_K) == 144);
static_assert(sizeof(BlockQ5_K) == 176);
static_assert(sizeof(BlockQ6_K) == 210);
static_assert(sizeof(BlockQ8_K) == 292);

// Q8_0 activation rows (the quantised input of a Q4_0 or Q8_0 dot product) are `nb` BlockQ8_0
// followed, from a 64-byte boundary, by a side table the wide kernels read instead of regathering
// the blocks: the quants again back to back (32·nb int8), each block's scale decoded to f32 (nb),
// and each block's quant sum negated and repeated over 8 int32 lanes (8·nb).
constexpr size_t q8_0_side_offset(size_t nb) {
    return (nb * sizeof(BlockQ8_0) + 63) / 64 * 64;
}
constexpr size_t q8_0_side_qs(size_t nb) {
    return q8_0_side_offset(nb);
}
constexpr size_t q8_0_side_d(size_t nb) {
    return q8_0_side_qs(nb) + nb * kQK;
}
constexpr size_t q8_0_side_sums(size_t nb) {
    return q8_0_side_d(nb) + nb * sizeof(float);
}
constexpr size_t q8_0_activation_bytes(size_t nb) {
    return q8_0_side_sums(nb) + nb * 8 * 4;
}

// Scale and min of sub-block j (0..7) of a Q4_K or Q5_K super-block.
inline void k_scale_min(int j, const uint8_t* q, uint8_t& d, uint8_t& m) {
    if (j < 4) {
        d = q[j] & 63;
        m = q[j + 4] & 63;
    } else {
        d = static_cast<uint8_t>((q[j + 4] & 0xF) | ((q[j - 4] >> 6) << 4));
        m = static_cast<uint8_t>((q[j + 4] >> 4) | ((q[j] >> 6) << 4));
    }
}

}  // namespace corvanta_inference::kernels
