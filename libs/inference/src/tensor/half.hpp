/*
 * Converts single floats between binary32 and the two 16-bit formats by integer work on the bit
 * pattern. Values enter and leave through memcpy, which keeps the reinterpretation defined and
 * lets load_f16 accept an address of any alignment. Widening is a matter of moving fields and
 * rebasing the exponent, while narrowing has to round and treats NaN apart from the rounding.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvanta_inference {

// IEEE 754 binary16 to binary32, exact (subnormals, infinities and NaN included).
[[nodiscard]] inline float f16_to_f32(uint16_t h) {
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000U) << 16;
    uint32_t exp = (h >> 10) & 0x1FU;
    uint32_t mant = h & 0x3FFU;
    uint32_t bits = 0;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise the mantissa.
            exp = 127 - 15 + 1;
            // Ends because mant is not zero here. For h = 0x0001 it shifts ten times, exp falls
            // from 113 to 103, and the result is 2^-24.
            while ((mant & 0x400U) == 0) {
                mant <<= 1;
                --exp;
            }
            mant &= 0x3FFU;
            bits = sign | (exp << 23) | (mant << 13);
        }
    } else if (exp == 0x1F) {
        bits = sign | 0x7F800000U | (mant << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// binary32 to binary16 with round-to-nearest-even; overflow gives infinity, NaN stays NaN.
[[nodiscard]] inline uint16_t f32_to_f16(float f) {
    uint32_t x = 0;
    std::memcpy(&x, &f, sizeof x);
    const uint32_t sign = (x >> 16) & 0x8000U;
    const uint32_t exp = (x >> 23) & 0xFFU;
    uint32_t mant = x & 0x7FFFFFU;
    if (exp == 0xFF) {
        return static_cast<uint16_t>(sign | 0x7C00U | (mant != 0 ? 0x200U : 0U));
    }
    const int e = static_cast<int>(exp) - 127 + 15;
    if (e >= 0x1F) {
        return static_cast<uint16_t>(sign | 0x7C00U);
    }
    if (e <= 0) {
        // Below 2^-25, half the smallest subnormal, everything rounds to a signed zero. The cut
        // also keeps shift at 24 or less, so the shifts below stay in range.
        if (e < -10) {
            return static_cast<uint16_t>(sign);
        }
        mant |= 0x800000U;
        const uint32_t shift = static_cast<uint32_t>(14 - e);
        uint32_t half = mant >> shift;
        const uint32_t rem = mant & ((1U << shift) - 1U);
        const uint32_t mid = 1U << (shift - 1);
        // A carry out of the mantissa gives 0x400, which is already the encoding of the smallest
        // normal number.
        if (rem > mid || (rem == mid && (half & 1U) != 0)) {
            ++half;
        }
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (static_cast<uint32_t>(e) << 10) | (mant >> 13);
    const uint32_t rem = mant & 0x1FFFU;
    if (rem > 0x1000U || (rem == 0x1000U && (half & 1U) != 0)) {
        ++half;  // may carry into the exponent, which is the correct rounding
    }
    return static_cast<uint16_t>(sign | half);
}

[[nodiscard]] inline float bf16_to_f32(uint16_t h) {
    const uint32_t bits = static_cast<uint32_t>(h) << 16;
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

[[nodiscard]] inline uint16_t f32_to_bf16(float f) {
    uint32_t x = 0;
    std::memcpy(&x, &f, sizeof x);
    // NaN has to leave before the rounding add: 0x7FFFFFFF would carry into the sign bit and come
    // out as negative zero.
    if ((x & 0x7FFFFFFFU) > 0x7F800000U) {
        return static_cast<uint16_t>((x >> 16) | 0x40U);  // quiet NaN
    }
    // Adds 0x8000 when the kept half is odd and 0x7FFF when it is even, so ties go to even:
    // 0x3F808000 gives 0x3F80, 0x3F818000 gives 0x3F82.
    x += 0x7FFFU + ((x >> 16) & 1U);
    return static_cast<uint16_t>(x >> 16);
}

// Reads a little-endian binary16 from possibly unaligned memory.
[[nodiscard]] inline float load_f16(const uint8_t* p) {
    uint16_t h = 0;
    std::memcpy(&h, p, sizeof h);
    return f16_to_f32(h);
}

}  // namespace corvanta_inference
