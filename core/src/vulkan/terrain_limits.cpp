/*
 * Compares a device's Vulkan limits with what terrain and octree meshing bind and push, and turns
 * the result into settings or warning texts. terrain_limits gives the settings; the shortfall
 * functions only describe the gaps. warn_terrain_limits logs the terrain texts on every call and
 * leaves out the octree one, so the caller decides how often and handles that text itself. The
 * SPIR-V scan stands apart and reads only the module's words.
 */
#include "vulkan/terrain_limits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "util/log.h"
#include "vulkan/octree_mesher.h"

namespace core::vulkan {
namespace {
constexpr const char* kTarget = "core::terrain";
}

TerrainLimits terrain_limits(const VkPhysicalDeviceLimits& limits) {
    TerrainLimits out;
    // This test must stay the same as the one in terrain_limit_shortfalls, so that the warning
    // about the uniform buffer appears just when that path is chosen. Exactly 144 bytes is enough
    // to push.
    out.params = limits.maxPushConstantsSize < kTerrainPushBytes ? TerrainParamPath::UniformBuffer
                                                                 : TerrainParamPath::PushConstants;
    out.storage_range = limits.maxStorageBufferRange;
    return out;
}

std::uint64_t terrain_storage_window(std::uint64_t size, const TerrainLimits& limits) {
    // With a range of 134,217,728, a 640 MiB buffer is covered for its first 128 MiB.
    return std::min(size, limits.storage_range);
}

std::vector<std::string> terrain_limit_shortfalls(const VkPhysicalDeviceLimits& limits) {
    std::vector<std::string> out;
    if (limits.maxPushConstantsSize < kTerrainPushBytes) {
        out.push_back(fmt::format(
            "terrain meshing pushes {} bytes of constants; this device's maxPushConstantsSize "
            "is {}, so the block goes through a uniform buffer at binding {} instead",
            kTerrainPushBytes, limits.maxPushConstantsSize, kTerrainParamBinding));
    }
    if (limits.maxStorageBufferRange < kTerrainLargestBinding) {
        out.push_back(fmt::format(
            "terrain meshing binds storage buffers of up to {} bytes; this device's "
            "maxStorageBufferRange is {}, so larger buffers are made and bound at that size",
            kTerrainLargestBinding, limits.maxStorageBufferRange));
    }
    return out;
}

std::optional<std::string> octree_storage_shortfall(const VkPhysicalDeviceLimits& limits) {
    const std::uint64_t largest =
        *std::max_element(kOctreeBuiltBytes.begin(), kOctreeBuiltBytes.end());
    const std::uint64_t range = limits.maxStorageBufferRange;
    if (range >= largest) {
        return std::nullopt;
    }
    // Binding 8 holds 8 words and binding 10 16 words per node.
    const std::uint64_t nodes = std::min({range, kOctreeBuiltBytes[8]}) / 32;
    const std::uint64_t data_nodes = std::min({range, kOctreeBuiltBytes[10]}) / 64;
    return fmt::format(
        "octree meshing binds storage buffers of up to {} bytes; this device's "
        "maxStorageBufferRange is {}, so its shaders see only the first {} bytes of bindings 8, "
        "9 and 10, room for {} of the {} nodes, and a build that uses more is refused",
        largest, range, range, std::min(nodes, data_nodes), kOctreeNodeCapacity);
}

void warn_terrain_limits(const VkPhysicalDeviceLimits& limits) {
    for (const std::string& line : terrain_limit_shortfalls(limits)) {
        KLOG_WARN(kTarget, "{}", line);
    }
}

bool spirv_declares_push_constants(std::span<const std::uint8_t> spirv) {
    constexpr std::uint32_t kMagic = 0x07230203;
    constexpr std::uint32_t kOpVariable = 59;
    constexpr std::uint32_t kPushConstant = 9;
    const std::size_t words = spirv.size() / 4;
    const auto word = [&](std::size_t i) {
        std::uint32_t w = 0;
        // Copying avoids an unaligned read, as a byte span need not start on a 4-byte boundary.
        std::memcpy(&w, spirv.data() + 4 * i, 4);
        return w;
    };
    // The module header takes five words, so instructions start at word 5.
    if (words < 5 || word(0) != kMagic) {
        return false;
    }
    for (std::size_t i = 5; i < words;) {
        // The high 16 bits give the instruction's length in words and the low 16 its opcode:
        // 0x0004003B is a four-word OpVariable. A zero length would keep the loop in place, so the
        // scan gives up there.
        const std::uint32_t count = word(i) >> 16;
        if (count == 0) {
            return false;
        }
        // OpVariable: result type, result id, storage class.
        if ((word(i) & 0xFFFF) == kOpVariable && count >= 4 && i + 3 < words &&
            word(i + 3) == kPushConstant) {
            return true;
        }
        i += count;
    }
    return false;
}

}  // namespace core::vulkan
