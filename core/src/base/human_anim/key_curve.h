#pragma once

#include <span>

namespace core::base {

struct CurveKey {
    float time;
    float value;
};

// Monotone cubic Hermite through the keys (times ascending, at least one key): passes through
// every key, never overshoots between two keys and is flat at both ends. An empty curve is a
// programming error and stops the thread.
float sample_keys(float x, std::span<const CurveKey> keys);

}  // namespace core::base
