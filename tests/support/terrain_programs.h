#pragma once

// The terrain's embedded shaders and the test variants in the form a device takes them. Only
// for the executables that link the test shaders.

#include <cstdint>
#include <span>

#include "embedded/terrain_shaders.h"
#include "embedded/terrain_shaders_uniform.h"
#include "embedded/test_shaders.h"
#include "embedded/test_shaders_uniform.h"
#include "vulkan/terrain_limits.h"

namespace korvel_test {

// The embedded terrain shaders (and the test variants) in the form `path` needs.
struct TerrainPrograms {
    std::span<const std::uint8_t> density_fill;
    std::span<const std::uint8_t> contour;
    std::span<const std::uint8_t> sphere_density;
    std::span<const std::uint8_t> hermite;
};
inline TerrainPrograms terrain_programs(core::vulkan::TerrainParamPath path) {
    if (path == core::vulkan::TerrainParamPath::UniformBuffer) {
        return {embedded::terrain_shaders_uniform::density_fill_comp.bytes(),
                embedded::terrain_shaders_uniform::surfacenet_contour_comp.bytes(),
                embedded::test_shaders_uniform::terrain_sphere_density_comp.bytes(),
                embedded::test_shaders_uniform::terrain_hermite_comp.bytes()};
    }
    return {embedded::terrain_shaders::density_fill_comp.bytes(),
            embedded::terrain_shaders::surfacenet_contour_comp.bytes(),
            embedded::test_shaders::terrain_sphere_density_comp.bytes(),
            embedded::test_shaders::terrain_hermite_comp.bytes()};
}

}  // namespace korvel_test
