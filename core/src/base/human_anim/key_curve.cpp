/*
 * Samples a keyed curve by locating the two keys around x and mixing their values and tangents
 * with the cubic Hermite weights. Tangents come from the neighbouring segments' slopes, and an x
 * outside the keys gets the nearest end value.
 */
#include "base/human_anim/key_curve.h"

#include <algorithm>

#include "util/panic.h"

namespace core::base {

namespace {

float slope(std::span<const CurveKey> keys, std::size_t j) {
    // The floor of 1e-6 keeps two keys at the same time from dividing by zero.
    return (keys[j + 1].value - keys[j].value) / std::max(keys[j + 1].time - keys[j].time, 1e-6f);
}

float tangent(std::span<const CurveKey> keys, std::size_t j) {
    if (j == 0 || j + 1 >= keys.size()) {
        return 0.0f;
    }
    const float before = slope(keys, j - 1);
    const float after = slope(keys, j);
    // A peak, a valley or a level segment gets a flat tangent, which also keeps zero out of the
    // reciprocals below.
    if (before * after <= 0.0f) {
        return 0.0f;
    }
    // The harmonic mean leans towards the gentler slope, which prevents overshoot: slopes 1 and 3
    // give 1.5, not 2.
    return 2.0f / (1.0f / before + 1.0f / after);
}

}  // namespace

float sample_keys(float x, std::span<const CurveKey> keys) {
    if (keys.empty()) {
        util::panic("sample_keys needs at least one key");
    }
    const std::size_t n = keys.size();
    if (x <= keys.front().time) {
        return keys.front().value;
    }
    if (x >= keys.back().time) {
        return keys.back().value;
    }
    std::size_t i = 0;
    // Stopping at n - 2 keeps i + 1 a valid key. With times 0, 1, 2 and x = 1.5 the scan ends at i
    // = 1.
    while (i < n - 2 && keys[i + 1].time < x) {
        ++i;
    }
    // x lies strictly after keys[i].time here, so h > 0.
    const float h = keys[i + 1].time - keys[i].time;
    const float s = (x - keys[i].time) / h;
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (2.0f * s3 - 3.0f * s2 + 1.0f) * keys[i].value +
           (s3 - 2.0f * s2 + s) * h * tangent(keys, i) +
           (-2.0f * s3 + 3.0f * s2) * keys[i + 1].value + (s3 - s2) * h * tangent(keys, i + 1);
}

}  // namespace core::base
