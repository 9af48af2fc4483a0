#include "vulkan/vulkan_context.h"

namespace core::vulkan {

util::Result<void> VulkanContext::record_frame(std::uint32_t, const std::vector<std::uint64_t>&,
                                               float, float, float, float, const ViewRect&) {
    return util::Error::text("record_frame not built");
}

void VulkanContext::draw_render_objects(VkCommandBuffer, std::uint32_t,
                                        const std::vector<std::uint64_t>&) {}

util::Result<void> VulkanContext::ensure_material_set(const std::string&) {
    return util::Error::text("ensure_material_set not built");
}

}  // namespace core::vulkan
