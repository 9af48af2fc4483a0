/*
 * Evaluates the body's signed distance one feature at a time and folds the results together.
 * feature_distance moves the point into a feature's own axes and hands it to the shape function
 * its type selects, while blend_feature merges one such distance into a running total with a
 * smooth union or a smooth subtraction. FeatureBlend drives the merging: it holds back the latest
 * run of same-group features, so finish must follow the last add or that run is lost. Order
 * matters, since a subtraction cuts from what was accumulated before it.
 */
#include "base/body_cpu/body_sdf_features.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/body_builder/body_feature.h"
#include "util/saturating.h"

namespace core::base {

namespace {

// fmax/fmin give the other operand for a NaN, which the shapes below rely on.
float max3(float a, float b, float c) {
    return std::fmax(std::fmax(a, b), c);
}
float min3(float a, float b, float c) {
    return std::fmin(std::fmin(a, b), c);
}

float length2(float x, float y) {
    return std::sqrt(x * x + y * y);
}
float length3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

// Zero keeps its sign bit here and NaN gives -1, so the result is never 0 and the products in
// round_cone keep a definite sign.
float sign_of(float x) {
    return (x > 0.0f || (x == 0.0f && !std::signbit(x))) ? 1.0f : -1.0f;
}

// The axis runs along u, with a sphere of radius b at u = -a and one of radius c at u = +a, joined
// by a tangent cone. The tests below decide which of the three parts is nearest.
float round_cone(float u, float v, float w, float a, float b, float c) {
    // A cone with no length is a sphere; a negative length would cross the clamp below.
    if (!(a > 0.0f)) {
        return length3(u, v, w) - b;
    }
    const float length = 2.0f * a;
    // Keeps a2 = l - t * t positive when one sphere would swallow the other: with a = 1 the length
    // is 2, t stops at 1.998 and a2 stays near 0.008. After clamping, r2 differs from c while r1
    // stays b.
    const float t = std::clamp(b - c, -0.999f * length, 0.999f * length);
    const float r1 = b;
    const float r2 = b - t;
    const float l = length * length;
    const float a2 = l - t * t;
    const float y = length * (u + a);
    // y and z are the scaled offsets from the ends at u = -a and u = +a; z above 0 means the point
    // lies past the far end.
    const float z = y - l;
    const float x2 = l * l * (v * v + w * w);
    const float y2 = y * y * l;
    const float z2 = z * z * l;
    const float k = sign_of(t) * t * t * x2;
    if (sign_of(z) * a2 * z2 > k) {
        return std::sqrt(x2 + z2) / l - r2;
    }
    if (sign_of(y) * a2 * y2 < k) {
        return std::sqrt(x2 + y2) / l - r1;
    }
    return (std::sqrt(x2 * a2 / l) + y * t) / l - r1;
}

float round_box(float u, float v, float w, float a, float b, float c) {
    // The box is shrunk by r and the result inflated by r again, so the faces stay at a, b and c
    // and just the edges round off. For a = b = 1, c = 0.5 the radius is 0.2, and at u = 1, v = w
    // = 0 the sum is 0.2 + 0 - 0.2 = 0.
    const float r = 0.4f * min3(a, b, c);
    const float qx = std::fabs(u) - a + r;
    const float qy = std::fabs(v) - b + r;
    const float qz = std::fabs(w) - c + r;
    return length3(std::fmax(qx, 0.0f), std::fmax(qy, 0.0f), std::fmax(qz, 0.0f)) +
           std::fmin(max3(qx, qy, qz), 0.0f) - r;
}

float rounded_cylinder(float u, float v, float w, float a, float b, float c) {
    // The half length along u is a and the radius is b; c has a say in the rounding alone.
    const float r = 0.5f * min3(a, b, c);
    const float ex = std::fabs(u) - a + r;
    const float ey = length2(v, w) - b + r;
    return length2(std::fmax(ex, 0.0f), std::fmax(ey, 0.0f)) + std::fmin(std::fmax(ex, ey), 0.0f) -
           r;
}

float torus(float u, float v, float w, float a, float b) {
    const float ring = length2(u, v) - a;
    return std::sqrt(ring * ring + w * w) - b;
}

float capped_cone(float u, float v, float w, float a, float b, float c) {
    // A cone with no length is a flat disc of the mean radius.
    const float s = a > 0.0f ? std::clamp((u + a) / (2.0f * a), 0.0f, 1.0f) : 0.5f;
    // The side term is measured straight out from the axis, not at right angles to the slope, so a
    // tapered cone gets an approximate distance. The radius goes from b at u = -a to c at u = +a.
    return std::fmax(length2(v, w) - (b + (c - b) * s), std::fabs(u) - std::fmax(a, 0.0f));
}

float ellipsoid(float u, float v, float w, float a, float b, float c) {
    const float smallest = min3(a, b, c);
    // An ellipsoid without volume has no surface to blend.
    if (!(smallest > 0.0f)) {
        return kFeatureFar;
    }
    const float x = u / a;
    const float y = v / b;
    const float z = w / c;
    // Scaling by the smallest radius never overstates the distance: radii 2, 1, 1 at u = 4 give (2
    // - 1) * 1 = 1, where the true gap is 2.
    return (length3(x, y, z) - 1.0f) * smallest;
}

}  // namespace

float feature_distance(std::span<const float> section, std::size_t index, glm::vec3 p) {
    if (index >= body_feature_count(section)) {
        return kFeatureFar;
    }
    const float* f = section.data() + body_feature_offset(index);
    const glm::vec3 e = p - glm::vec3(f[0], f[1], f[2]);
    const float bound = f[kFeatureBoundRadius];
    // Compares squares to save the root; a bound of 0 or less switches the culling off.
    if (bound > 0.0f && e.x * e.x + e.y * e.y + e.z * e.z > bound * bound) {
        return kFeatureFar;
    }
    const float* rows = f + kFeatureRows;
    const float u = rows[0] * e.x + rows[1] * e.y + rows[2] * e.z;
    const float v = rows[3] * e.x + rows[4] * e.y + rows[5] * e.z;
    const float w = rows[6] * e.x + rows[7] * e.y + rows[8] * e.z;
    const float a = f[kFeatureSize];
    const float b = f[kFeatureSize + 1];
    const float c = f[kFeatureSize + 2];
    // The type is stored as a float, so adding 0.5 before truncation rounds it to the nearest
    // integer. Type 0 and unknown types end up as ellipsoids.
    switch (util::saturating_cast<std::uint32_t>(f[kFeatureType] + 0.5f)) {
        case 1:
            return round_cone(u, v, w, a, b, c);
        case 2:
            return round_box(u, v, w, a, b, c);
        case 3:
            return rounded_cylinder(u, v, w, a, b, c);
        case 4:
            return torus(u, v, w, a, b);
        case 5:
            return capped_cone(u, v, w, a, b, c);
        default:
            return ellipsoid(u, v, w, a, b, c);
    }
}

float blend_feature(std::span<const float> section, float accumulated, float distance,
                    std::size_t index) {
    float width = 0.0f;
    bool subtract = false;
    if (index < body_feature_count(section)) {
        const float* f = section.data() + body_feature_offset(index);
        width = f[kFeatureBlend];
        subtract = f[kFeatureSubtract] > 0.5f;
    }
    // The floor keeps the divisions by k below defined for a feature with no blend width.
    const float k = std::fmax(width, 0.00001f);
    if (distance > k) {
        return accumulated;
    }
    // Fades a feature in over its blend width instead of switching it on at the surface.
    const float weight = std::min((k - distance) / (0.5f * k), 1.0f);
    float result = 0.0f;
    if (!subtract) {
        const float h = std::max(k - std::fabs(accumulated - distance), 0.0f) / k;
        // Cubic smooth minimum: it dips below the plain minimum by at most k / 6, where both
        // distances are equal. With both at 0.01 and k = 0.03, h is 1 and the result is 0.01 -
        // 0.005 = 0.005.
        result = std::min(accumulated, distance) - h * h * h * k / 6.0f;
    } else {
        const float inside = -accumulated;
        const float h = std::max(k - std::fabs(inside - distance), 0.0f) / k;
        // Subtraction is max(accumulated, -distance), written as a negated minimum so the same
        // smoothing applies. Deep inside the cutter, accumulated = -0.02 and distance = -0.02 with
        // k = 0.01 give +0.02, which is outside the body.
        result = -(std::min(inside, distance) - h * h * h * k / 6.0f);
    }
    return accumulated + weight * (result - accumulated);
}

void FeatureBlend::add(std::size_t index, float distance) {
    const float group = index < body_feature_count(section_)
                            ? section_[body_feature_offset(index) + kFeatureGroup]
                            : 0.0f;
    // Group ids of 0.5 or less never join, so ungrouped neighbours blend one by one. Groups 0, 0,
    // 1, 1 make three runs.
    if (run_ && group > 0.5f && group == run_->group) {
        run_->distance = std::min(run_->distance, distance);
        return;
    }
    if (run_) {
        accumulated_ = blend_feature(section_, accumulated_, run_->distance, run_->first);
    }
    // The new feature waits here because the next one may still join its group.
    run_ = Run{index, distance, group};
}

// Resetting the run makes a second call return the same value instead of blending the last run
// twice.
float FeatureBlend::finish() {
    if (run_) {
        accumulated_ = blend_feature(section_, accumulated_, run_->distance, run_->first);
        run_.reset();
    }
    return accumulated_;
}

}  // namespace core::base
