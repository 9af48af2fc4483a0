/*
 * Answers the render object calls of VulkanContext without touching any state. Both create calls
 * and the visibility call return an error, the update and texture calls return success, and the
 * release and destroy calls do nothing. An Ok from here therefore does not tell a caller that an
 * object with that id exists.
 */
#include "vulkan/vulkan_context.h"

namespace core::vulkan {

// Defaulted out of line, so the member types must be complete in this file.
RenderObject::~RenderObject() = default;

void VulkanContext::drain_release_queue() {}

util::Result<void> VulkanContext::create_render_object(engine::RenderObjectDesc) {
    return util::Error::text("create_render_object not built");
}
// The buffers arrive by value, so this call's own references to them end on return.
util::Result<void> VulkanContext::create_gpu_render_object(std::uint64_t, const std::string&,
                                                           std::shared_ptr<Buffer>,
                                                           std::shared_ptr<Buffer>, std::uint32_t,
                                                           std::optional<std::vector<std::uint8_t>>,
                                                           bool, bool) {
    return util::Error::text("create_gpu_render_object not built");
}
void VulkanContext::destroy_render_object(std::uint64_t) {}
util::Result<void> VulkanContext::update_object_uniforms(std::uint64_t, std::vector<std::uint8_t>) {
    return util::Ok();
}
util::Result<void> VulkanContext::update_object_vertices(std::uint64_t, std::uint32_t,
                                                         const engine::SharedBytes&) {
    return util::Ok();
}
util::Result<void> VulkanContext::update_object_indices(std::uint64_t, std::uint32_t,
                                                        const engine::SharedBytes&) {
    return util::Ok();
}
util::Result<void> VulkanContext::update_object_instances(std::uint64_t, std::uint32_t,
                                                          std::uint32_t,
                                                          const engine::SharedBytes&) {
    return util::Ok();
}
// Unlike the updates, this reports an error for every id.
util::Result<void> VulkanContext::set_object_visibility(std::uint64_t, bool) {
    return util::Error::text("Render object not found");
}
util::Result<void> VulkanContext::set_object_texture(std::uint64_t, std::shared_ptr<Texture>) {
    return util::Ok();
}

}  // namespace core::vulkan
