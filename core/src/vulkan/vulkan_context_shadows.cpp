/*
 * Holds per-scene uniform and shadow calls of VulkanContext: the ensure calls return errors,
 * writing and recording do nothing, and removing a light erases the scene's entry from
 * shadow_lights.
 */
#include "vulkan/vulkan_context.h"

namespace core::vulkan {

util::Result<void> VulkanContext::ensure_frame_uniforms(std::uint64_t) {
    return util::Error::text("ensure_frame_uniforms not built");
}
util::Result<void> VulkanContext::ensure_shadow_resources(std::uint64_t, const ShadowLight&) {
    return util::Error::text("ensure_shadow_resources not built");
}
void VulkanContext::write_frame_uniforms(std::uint64_t, std::uint32_t) {}
void VulkanContext::record_shadow_pass(VkCommandBuffer, std::uint64_t) {}
void VulkanContext::remove_shadow_light(std::uint64_t scene_id) {
    shadow_lights.erase(scene_id);
}

}  // namespace core::vulkan
