#include "vulkan/terrain_limits.h"

#include <fmt/format.h>

#include "util/log.h"

namespace core::vulkan {
namespace {
constexpr const char* kTarget = "core::terrain";
}

std::vector<std::string> terrain_limit_shortfalls(const VkPhysicalDeviceLimits& limits) {
    std::vector<std::string> out;
    if (limits.maxPushConstantsSize < kTerrainPushBytes) {
        out.push_back(fmt::format(
            "terrain meshing pushes {} bytes of constants; this device's maxPushConstantsSize "
            "is {}",
            kTerrainPushBytes, limits.maxPushConstantsSize));
    }
    if (limits.maxStorageBufferRange < kTerrainLargestBinding) {
        out.push_back(
            fmt::format("terrain meshing binds storage buffers of up to {} bytes; this device's "
                        "maxStorageBufferRange is {}",
                        kTerrainLargestBinding, limits.maxStorageBufferRange));
    }
    return out;
}

void warn_terrain_limits(const VkPhysicalDeviceLimits& limits) {
    for (const std::string& line : terrain_limit_shortfalls(limits)) {
        KLOG_WARN(kTarget, "{}", line);
    }
}

}  // namespace core::vulkan
