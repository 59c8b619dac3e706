#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvanta_inference {

// Products and sums of sizes read from files: nullopt on overflow instead of wrapping.
[[nodiscard]] inline std::optional<uint64_t> checked_mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) {
        return std::nullopt;
    }
    return r;
}

[[nodiscard]] inline std::optional<uint64_t> checked_add(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        return std::nullopt;
    }
    return r;
}

}  // namespace corvanta_inference
