#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace core::vulkan {

// The largest push range and storage binding the terrain passes use: the surface nets'
// 144-byte parameter block and the 640 MiB object parameter buffer.
inline constexpr std::uint32_t kTerrainPushBytes = 144;
inline constexpr std::uint64_t kTerrainLargestBinding = 671'088'640;

// One warning text per device limit below those sizes. The sizes stay as they are (shaders
// supplied at run time rely on them); such a device may clip or refuse what lies beyond.
std::vector<std::string> terrain_limit_shortfalls(const VkPhysicalDeviceLimits& limits);
// Logs each shortfall once as a warning; the caller does so when it first makes the terrain
// pipelines.
void warn_terrain_limits(const VkPhysicalDeviceLimits& limits);

}  // namespace core::vulkan
