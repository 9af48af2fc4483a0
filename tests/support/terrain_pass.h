#pragma once

// Runs the terrain's compute passes the way this device takes their 144-byte parameter
// block: pushed, or from a uniform buffer at binding 14.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "embedded/terrain_shaders.h"
#include "embedded/terrain_shaders_uniform.h"
#include "embedded/test_shaders.h"
#include "embedded/test_shaders_uniform.h"
#include "support/compute_run.h"
#include "vulkan/surfacenet_slots.h"
#include "vulkan/terrain_limits.h"

namespace korvel_test {

// The embedded terrain shaders (and the test variants) in the form `path` needs.
struct TerrainPrograms {
    std::span<const std::uint8_t> density_fill;
    std::span<const std::uint8_t> contour;
    std::span<const std::uint8_t> sphere_density;
    std::span<const std::uint8_t> hermite;
};
// Inline so that only the executables linking the test shaders refer to them.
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

core::vulkan::TerrainParamPath terrain_param_path(const core::vulkan::Device& device);

// A pass over buffers of its own; `params` is the whole 144-byte block.
void run_terrain_pass(ComputeRunner& runner, std::span<const std::uint8_t> spirv,
                      std::vector<ComputeBinding> bindings, std::span<const std::uint8_t> params,
                      std::array<std::uint32_t, 3> groups);

// A pass in a slot of `net`, using the bindings `numbers` of the shared layout.
void run_terrain_slot_pass(ComputeRunner& runner, const core::vulkan::SurfaceNet& net,
                           std::size_t slot, std::span<const std::uint8_t> spirv,
                           std::vector<std::uint32_t> numbers, std::span<const std::uint8_t> params,
                           std::array<std::uint32_t, 3> groups);

}  // namespace korvel_test
