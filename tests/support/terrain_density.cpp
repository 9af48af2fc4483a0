/*
 * Computes the terrain's signed field from layered value noise: negative is solid, positive is
 * air. A hash of lattice corners feeds the noise, octaves of noise feed the height, and the field
 * compares a point with that height and opens caves beneath it. One entry point samples the field
 * at a grid position and applies edits, the other marches down a column to find the surface. The
 * only state is the seed, and the order of the arithmetic is part of the result, since regrouping
 * terms changes the rounding.
 */
#include "support/terrain_density.h"

#include <algorithm>
#include <cmath>

#include "vulkan/terrain_edits.h"

namespace korvel_test {
namespace {

using V3 = std::array<float, 3>;

// Uses floor, so negative input wraps upward: -0.25 gives 0.75, which keeps lattice cells
// continuous across zero.
float fract(float x) {
    return x - std::floor(x);
}
float mix(float a, float b, float t) {
    return a * (1.0f - t) + b * t;
}
// Needs e0 and e1 to differ. For edges 0.16 and 0.52, x = 0.34 gives t = 0.5 and a result of 0.5.
float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
V3 scale(V3 p, float s) {
    return {p[0] * s, p[1] * s, p[2] * s};
}
V3 lift(float x, float y) {
    return {x, y, 0.0f};
}

}  // namespace

// Mixes the coordinates three ways with the weights rotated, then folds them into one value from
// -1 to 1. The seed enters only as a shift shared by all three.
float TerrainSdf::hash31(V3 p) const {
    const float s = std::sin(seed) * 100.317f;
    const V3 q{fract(p[0] * 0.1031f + p[1] * 0.103f + p[2] * 0.0973f + s),
               fract(p[1] * 0.1031f + p[2] * 0.103f + p[0] * 0.0973f + s),
               fract(p[2] * 0.1031f + p[0] * 0.103f + p[1] * 0.0973f + s)};
    return fract((q[0] + q[1]) * q[2]) * 2.0f - 1.0f;
}

float TerrainSdf::noise3(V3 p) const {
    const V3 i{std::floor(p[0]), std::floor(p[1]), std::floor(p[2])};
    V3 f{fract(p[0]), fract(p[1]), fract(p[2])};
    for (float& c : f) {
        // Flattens the blend at both ends of a cell, so the slope does not jump from one cell to
        // the next; 0.25 becomes 0.15625.
        c = c * c * (3.0f - 2.0f * c);
    }
    const auto h = [&](float dx, float dy, float dz) {
        return hash31({i[0] + dx, i[1] + dy, i[2] + dz});
    };
    const float x00 = mix(h(0, 0, 0), h(1, 0, 0), f[0]);
    const float x10 = mix(h(0, 1, 0), h(1, 1, 0), f[0]);
    const float x01 = mix(h(0, 0, 1), h(1, 0, 1), f[0]);
    const float x11 = mix(h(0, 1, 1), h(1, 1, 1), f[0]);
    return mix(mix(x00, x10, f[1]), mix(x01, x11, f[1]), f[2]);
}

float TerrainSdf::fbm3(V3 p) const {
    float v = 0.0f;
    float a = 0.5f;
    float norm = 0.0f;
    for (int i = 0; i < 3; ++i) {
        v += a * noise3(p);
        norm += a;
        p = scale(p, 2.1f);
        a *= 0.5f;
    }
    // The weights 0.5, 0.25 and 0.125 sum to 0.875; dividing by that keeps the result in the range
    // of a single noise3 call.
    return v / norm;
}

float TerrainSdf::ridged3(V3 p) const {
    float v = 0.0f;
    float a = 0.5f;
    float norm = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // Noise near zero gives the crest and squaring narrows it: noise 0 gives 1, noise 0.5 or
        // -0.5 gives 0.25.
        float r = 1.0f - std::fabs(noise3(p));
        r = r * r;
        v += r * a;
        norm += a;
        p = scale(p, 2.03f);
        a *= 0.5f;
    }
    return v / norm;
}

float TerrainSdf::terrain_height(float qx, float qz) const {
    const float wx = fbm3(lift(qx * 2.7f, qz * 2.7f));
    const float wz = fbm3(lift(qx * 2.7f + 19.1f, qz * 2.7f - 7.7f));
    // Bends the position by low-frequency noise before the layers below are looked up, so they all
    // shift together.
    const float px = qx + wx * 0.035f;
    const float py = qz + wz * 0.035f;
    const auto at = [&](float s, float ox = 0.0f, float oy = 0.0f) {
        return lift(px * s + ox, py * s + oy);
    };
    const float base = fbm3(at(7.0f)) * 0.007f;
    const float hills = fbm3(at(24.0f)) * 0.0018f;
    const float detail = fbm3(at(92.0f)) * 0.0006f;
    const float micro = fbm3(at(260.0f)) * 0.00018f;
    const float mountain_mask = smoothstep(-0.5f, 0.12f, fbm3(at(2.6f, 4.0f, 9.0f)));
    const float mountains = ridged3(at(9.0f)) * mountain_mask * 0.09f;
    const float massif_mask = smoothstep(-0.1f, 0.42f, fbm3(at(4.2f, -8.0f, 5.0f)));
    const float massif = ridged3(at(5.5f, 11.0f, -3.0f)) * massif_mask * 0.035f;
    const float dx = px - 0.02f;
    const float dy = py + 0.14f;
    // A round bump centred at (0.02, -0.14) in the bent coordinates; 0.009025 is 0.095 squared, so
    // it falls to 1/e at a distance of 0.095.
    const float landmark = std::exp(-(dx * dx + dy * dy) / 0.009025f);
    const float landmark_range = landmark * ridged3(at(14.0f, 0.0f, 7.0f)) * 0.045f;
    float h = base + hills + detail + micro + mountains + massif + landmark_range + 0.001f;
    h -= smoothstep(0.16f, 0.52f, fbm3(at(5.0f, 13.0f, -7.0f))) * 0.0032f;
    // Full strength where the noise is within 0.012 of zero and none beyond 0.06, which leaves
    // thin winding bands along its zero crossings.
    float river = 1.0f - smoothstep(0.012f, 0.06f, std::fabs(fbm3(at(15.0f, 3.0f, -5.0f))));
    const float river_center =
        0.014f + 0.01f * std::sin(py * 42.0f) + 0.004f * std::sin(py * 113.0f);
    const float near_river = 1.0f - smoothstep(0.0014f, 0.0048f, std::fabs(px - river_center));
    river = std::max(river, near_river);
    // The min lets a river only lower the ground; land already below the bed level keeps its
    // height.
    return mix(h, std::min(h, -0.006693f), river);
}

float TerrainSdf::sdf3d(V3 n) const {
    const float ground = n[1] - terrain_height(n[0], n[2]);
    const float c = fbm3(scale(n, 260.0f)) - 0.72f;
    // Caves open only below the surface: ground -0.01 with noise 0.75 returns about 0.03, which
    // reads as air. The ground value is a vertical difference, not the shortest distance.
    return (ground < 0.0f && c > 0.0f) ? c : ground;
}

float density_sample(const std::array<float, 4>& config, const std::array<float, 4>& offset,
                     const core::vulkan::TerrainEdits* edits, int gx, int gy, int gz) {
    const TerrainSdf sdf{offset[3]};
    // The index config[1] lands on the offset itself: with config[1] = 1 and a spacing of 2, index
    // 0 lies 2 units before it.
    const V3 world{offset[0] + (static_cast<float>(gx) - config[1]) * config[2],
                   offset[1] + (static_cast<float>(gy) - config[1]) * config[2],
                   offset[2] + (static_cast<float>(gz) - config[1]) * config[2]};
    const float d = sdf.sdf3d({world[0] / config[0], world[1] / config[0], world[2] / config[0]});
    const float carve = edits ? edits->sample_carve(world) : core::vulkan::kEditUntouched;
    // The carve distance is scaled to match d, and max removes its inside from the solid: d =
    // -0.02 with carve -30 and scale 1000 gives 0.03, air.
    return std::max(d, -carve / config[0]);
}

std::array<float, 2> height_march(const std::array<float, 4>& config, float seed) {
    const TerrainSdf sdf{seed};
    const auto column = [&](float y) {
        return sdf.sdf3d({config[0] / config[3], y / config[3], config[1] / config[3]});
    };
    const float top = config[2];
    // The range from top to -top is twice top, so 256 steps of this size span it.
    const float step = config[2] / 128.0f;
    bool found = false;
    float y = top;
    for (int i = 0; i < 256 && y >= -top; ++i) {
        if (column(y) < 0.0f) {
            found = true;
            break;
        }
        y -= step;
    }
    if (found) {
        // y is solid and the sample one step above was air, so halved steps climb toward the
        // surface and are kept only while still solid. With step 1, y = 40 and the surface at
        // 40.6, 40.5 is kept and 40.75 is not.
        float s = step;
        for (int i = 0; i < 18; ++i) {
            s *= 0.5f;
            if (column(y + s) < 0.0f) {
                y += s;
            }
        }
    }
    return {y, found ? 1.0f : 0.0f};
}

}  // namespace korvel_test
