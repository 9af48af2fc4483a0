#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::vulkan {

// The largest push range and storage binding the terrain passes use: the surface nets'
// 144-byte parameter block and the 640 MiB object parameter buffer.
inline constexpr std::uint32_t kTerrainPushBytes = 144;
inline constexpr std::uint64_t kTerrainLargestBinding = 671'088'640;

// How the terrain passes receive their 144-byte parameter block: pushed, or, on a device with
// fewer push-constant bytes, from a uniform buffer of the job's slot at binding 14 of the
// shared layout (the shaders' TERRAIN_PARAMS_UNIFORM form).
enum class TerrainParamPath : std::uint8_t { PushConstants, UniformBuffer };
inline constexpr std::uint32_t kTerrainParamBinding = 14;

struct TerrainLimits {
    TerrainParamPath params = TerrainParamPath::PushConstants;
    // The most bytes of one storage buffer a descriptor may cover.
    std::uint64_t storage_range = 0xFFFFFFFFull;
};
TerrainLimits terrain_limits(const VkPhysicalDeviceLimits& limits);
// The bytes of a buffer of `size` a storage descriptor covers: all of it, or the device's
// window from its start.
std::uint64_t terrain_storage_window(std::uint64_t size, const TerrainLimits& limits);

// One warning text per device limit below those sizes, with the way the terrain works around
// it; the sizes themselves stay (shaders supplied at run time rely on them).
std::vector<std::string> terrain_limit_shortfalls(const VkPhysicalDeviceLimits& limits);
// The octree mesher's warning where its node buffers (bindings 8, 9 and 10, up to 576 MB)
// exceed the device's storage range: the buffers keep their sizes, the shaders see the first
// maxStorageBufferRange bytes of each, and a build that uses more nodes than that holds is
// refused. None on a device with the range.
std::optional<std::string> octree_storage_shortfall(const VkPhysicalDeviceLimits& limits);

// Logs each shortfall once as a warning; the caller does so when it first makes the terrain
// pipelines.
void warn_terrain_limits(const VkPhysicalDeviceLimits& limits);

// Whether a SPIR-V module declares a push-constant variable: a shader supplied at run time
// that does cannot run where the parameter block goes through the uniform buffer.
bool spirv_declares_push_constants(std::span<const std::uint8_t> spirv);

}  // namespace core::vulkan
