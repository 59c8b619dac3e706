#pragma once

// Numeric helpers: saturating casts (the one way to turn a double or a wider integer into an
// integer type) and a NaN-safe total order for doubles.

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace corvanta_base::numeric {

template <typename T>
concept SaturatingTarget = std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool>;

// Converts a floating-point value to the integer type To, truncating toward zero. NaN gives 0;
// values (including infinities) beyond To's range give To's minimum or maximum.
template <SaturatingTarget To, std::floating_point From>
[[nodiscard]] constexpr To saturating_cast(From v) noexcept {
    if (v != v) {
        return To{0};
    }
    // 2^digits is exactly representable in every floating type; the maximum itself may not be.
    constexpr From upper_exclusive =
        static_cast<From>(2.0) * static_cast<From>(std::numeric_limits<To>::max() / 2 + 1);
    if (v >= upper_exclusive) {
        return std::numeric_limits<To>::max();
    }
    if constexpr (std::is_signed_v<To>) {
        constexpr From lower = static_cast<From>(std::numeric_limits<To>::min());  // -2^digits
        if (v <= lower) {
            return std::numeric_limits<To>::min();
        }
    } else {
        if (v <= static_cast<From>(-1.0)) {
            return To{0};
        }
    }
    return static_cast<To>(v);
}

// Converts between integer types, clamping to To's range.
template <SaturatingTarget To, std::integral From>
[[nodiscard]] constexpr To saturating_cast(From v) noexcept {
    if (std::cmp_less(v, std::numeric_limits<To>::min())) {
        return std::numeric_limits<To>::min();
    }
    if (std::cmp_greater(v, std::numeric_limits<To>::max())) {
        return std::numeric_limits<To>::max();
    }
    return static_cast<To>(v);
}

// IEEE 754 totalOrder for doubles:
// -NaN < -inf < negative finite < -0.0 < +0.0 < positive finite < +inf < +NaN.
// NaNs of the same sign are ordered by payload; identical bit patterns compare equal.
[[nodiscard]] constexpr std::strong_ordering total_order_compare(double a, double b) noexcept {
    auto key = [](double d) {
        auto bits = std::bit_cast<std::int64_t>(d);
        // Negative values: flip every bit but the sign so larger magnitudes sort lower.
        return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
    };
    return key(a) <=> key(b);
}

// Strict weak ordering for std::sort and ordered containers, consistent with
// total_order_compare.
[[nodiscard]] constexpr bool total_order_less(double a, double b) noexcept {
    return total_order_compare(a, b) < 0;
}

// Function object form of total_order_less.
struct TotalOrderLess {
    [[nodiscard]] constexpr bool operator()(double a, double b) const noexcept {
        return total_order_less(a, b);
    }
};

}  // namespace corvanta_base::numeric
