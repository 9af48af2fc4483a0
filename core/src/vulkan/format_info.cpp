/*
 * Maps a format to its texel size by testing runs of neighbouring enum values, then a few single
 * formats. The run tests return at the first match, and a format that matches nothing ends in the
 * switch's default.
 */
#include "vulkan/format_info.h"

namespace core::vulkan {

std::optional<uint32_t> texel_size(VkFormat format) {
    // Ranges follow the declaration order of VkFormat.
    const int f = static_cast<int>(format);
    // Both ends are included, so a run is named by its first and last enumerator, and the formats
    // declared between them must share one size.
    auto in = [f](VkFormat first, VkFormat last) {
        return f >= static_cast<int>(first) && f <= static_cast<int>(last);
    };
    if (in(VK_FORMAT_R4G4_UNORM_PACK8, VK_FORMAT_R4G4_UNORM_PACK8)) {
        return 1;
    }
    // This run also holds the 5-6-5 and 5-5-5-1 formats, 16 bits each.
    if (in(VK_FORMAT_R4G4B4A4_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16)) {
        return 2;
    }
    if (in(VK_FORMAT_R8_UNORM, VK_FORMAT_R8_SRGB)) {
        return 1;
    }
    if (in(VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_SRGB)) {
        return 2;
    }
    if (in(VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_B8G8R8_SRGB)) {
        return 3;
    }
    // Covers the four-channel 8-bit formats in RGBA, BGRA and packed ABGR order, and the packed
    // 2-10-10-10 ones; R8G8B8A8 and A2B10G10R10 are just the ends.
    if (in(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_A2B10G10R10_SINT_PACK32)) {
        return 4;
    }
    if (in(VK_FORMAT_R16_UNORM, VK_FORMAT_R16_SFLOAT)) {
        return 2;
    }
    if (in(VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_SFLOAT)) {
        return 4;
    }
    if (in(VK_FORMAT_R16G16B16_UNORM, VK_FORMAT_R16G16B16_SFLOAT)) {
        return 6;
    }
    if (in(VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT)) {
        return 8;
    }
    if (in(VK_FORMAT_R32_UINT, VK_FORMAT_R32_SFLOAT)) {
        return 4;
    }
    if (in(VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_SFLOAT)) {
        return 8;
    }
    if (in(VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32_SFLOAT)) {
        return 12;
    }
    if (in(VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_SFLOAT)) {
        return 16;
    }
    if (in(VK_FORMAT_R64_UINT, VK_FORMAT_R64_SFLOAT)) {
        return 8;
    }
    if (in(VK_FORMAT_R64G64_UINT, VK_FORMAT_R64G64_SFLOAT)) {
        return 16;
    }
    if (in(VK_FORMAT_R64G64B64_UINT, VK_FORMAT_R64G64B64_SFLOAT)) {
        return 24;
    }
    if (in(VK_FORMAT_R64G64B64A64_UINT, VK_FORMAT_R64G64B64A64_SFLOAT)) {
        return 32;
    }
    // These are listed singly because their sizes alternate in the enum: D16 (2 bytes) stands
    // between E5B9G9R9 and X8_D24 (4 bytes each). S8_UINT and VK_FORMAT_UNDEFINED reach the
    // default.
    switch (format) {
        case VK_FORMAT_B10G11R11_UFLOAT_PACK32:
        case VK_FORMAT_E5B9G9R9_UFLOAT_PACK32:
        case VK_FORMAT_X8_D24_UNORM_PACK32:
        case VK_FORMAT_D32_SFLOAT:
            return 4;
        case VK_FORMAT_D16_UNORM:
            return 2;
        default:
            return std::nullopt;
    }
}

}  // namespace core::vulkan
