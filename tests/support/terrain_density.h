#pragma once

// The terrain's signed distance and the shaders' uses of it, evaluated on the CPU the way the
// GPU does (32-bit floats, the same order of operations), to check the shaders against.

#include <array>
#include <vector>

namespace core::vulkan {
class TerrainEdits;
}

namespace korvel_test {

struct TerrainSdf {
    float seed = 0.0f;

    float hash31(std::array<float, 3> p) const;
    float noise3(std::array<float, 3> p) const;
    float fbm3(std::array<float, 3> p) const;
    float ridged3(std::array<float, 3> p) const;
    float terrain_height(float qx, float qz) const;
    float sdf3d(std::array<float, 3> n) const;
};

// What density_fill writes for sample (gx, gy, gz) of a grid with `config` and `offset`.
float density_sample(const std::array<float, 4>& config, const std::array<float, 4>& offset,
                     const core::vulkan::TerrainEdits* edits, int gx, int gy, int gz);

// What height_probe returns for (x, z, top, scale) and a seed: height and found.
std::array<float, 2> height_march(const std::array<float, 4>& config, float seed);

}  // namespace korvel_test
