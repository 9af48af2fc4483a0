#include "vulkan/vulkan_context.h"

namespace core::vulkan {

util::Result<VkResult> VulkanContext::draw_frame(const std::vector<std::uint64_t>&, const ViewRect&,
                                                 const ViewRect&, const ViewRect&) {
    return util::Error::text("draw_frame not built");
}

util::Result<void> VulkanContext::recreate_swapchain(const ViewRect&, const ViewRect&,
                                                     VkSurfaceTransformFlagBitsKHR) {
    return util::Error::text("recreate_swapchain not built");
}

}  // namespace core::vulkan
