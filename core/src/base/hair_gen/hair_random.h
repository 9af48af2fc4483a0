#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace core::base {

// Hair draws every random value from 32-bit xorshift streams seeded per root, so a strand
// does not depend on which thread grows it.
constexpr std::uint32_t xorshift_step(std::uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// [0, 1) from the top 24 bits of a stream value.
constexpr float unit_from_bits(std::uint32_t s) {
    return static_cast<float>(s >> 8) * (1.0f / 16777216.0f);
}

constexpr float smooth01(float x) {
    return x * x * (3.0f - 2.0f * x);
}

// A NaN input gives 0.
inline float clamp01(float x) {
    return std::fmin(std::fmax(x, 0.0f), 1.0f);
}

}  // namespace core::base
