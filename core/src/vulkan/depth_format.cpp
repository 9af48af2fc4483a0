/*
 * Chooses a depth format by asking a feature lookup about each candidate in turn; the device
 * version supplies the real query, while the chooser itself needs no GPU.
 */
#include "vulkan/depth_format.h"

namespace core::vulkan {

VkFormat choose_depth_format(
    const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_tiling_features) {
    constexpr VkFormatFeatureFlags kNeeded =
        VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    for (VkFormat format : kDepthFormatCandidates) {
        // Comparing with the whole mask demands both bits; a non-zero test would accept a format
        // that has just one.
        if ((optimal_tiling_features(format) & kNeeded) == kNeeded) {
            return format;
        }
    }
    return VK_FORMAT_D32_SFLOAT;
}

VkFormat pick_depth_format(const Device& device) {
    return choose_depth_format([&device](VkFormat format) {
        return device.format_properties(format).optimalTilingFeatures;
    });
}

}  // namespace core::vulkan
