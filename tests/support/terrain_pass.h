#pragma once

// Runs the terrain's compute passes the way this device takes their 144-byte parameter
// block: pushed, or from a uniform buffer at binding 14.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "support/compute_run.h"
#include "vulkan/surfacenet_slots.h"
#include "vulkan/terrain_limits.h"

namespace korvel_test {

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
