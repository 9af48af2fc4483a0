#pragma once

#include <concepts>
#include <limits>

namespace core::util {

// Float to integer the way a GPU or a careful parser wants it: truncated toward zero,
// clamped to the type's range, NaN as 0. A plain static_cast is undefined for all of these.
template <std::integral I, std::floating_point F>
requires(!std::same_as<I, bool>) constexpr I saturating_cast(F value) {
    if (value != value) {
        return 0;  // NaN
    }
    // The limits as F: the minimum (0 or -2^n) is exact; max + 1 (2^n) is exact too, while
    // max itself may round up to it, so the upper test is against 2^n.
    constexpr F lowest = static_cast<F>(std::numeric_limits<I>::min());
    constexpr F above_max = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (value <= lowest) {
        return std::numeric_limits<I>::min();
    }
    if (value >= above_max) {
        return std::numeric_limits<I>::max();
    }
    return static_cast<I>(value);  // in range: truncates toward zero
}

}  // namespace core::util
