/*
 * Defines the shadow pass, pipeline and map functions without making Vulkan objects. Their
 * signatures match the full implementations, so a program can link only one of the two sets.
 */
#include "vulkan/shadow_map_target.h"
#include "vulkan/shadow_pipeline.h"
#include "vulkan/shadow_render_pass.h"

namespace core::vulkan {

util::Result<RenderPassHandle> create_shadow_render_pass(std::shared_ptr<Device>, VkFormat) {
    // Reports success with an empty handle, so the result alone does not tell a caller that no
    // pass exists.
    return RenderPassHandle{};
}
util::Result<Pipeline> create_shadow_pipeline(std::shared_ptr<Device>, VkRenderPass, bool) {
    return Pipeline{};
}
util::Result<ShadowMapTarget> ShadowMapTarget::create(std::shared_ptr<Device>, VkRenderPass,
                                                      std::uint32_t, VkFormat, std::string) {
    // Unlike the two functions above, this one fails outright.
    return util::Error::text("shadow map not built");
}
ShadowMapTarget& ShadowMapTarget::operator=(ShadowMapTarget&& other) noexcept {
    if (this != &other) {
        destroy();
        depth_ = std::move(other.depth_);
        name_ = std::move(other.name_);
        sampler_ = std::move(other.sampler_);
        framebuffer_ = std::move(other.framebuffer_);
        size_ = other.size_;
    }
    return *this;
}
void ShadowMapTarget::destroy() noexcept {
    sampler_.reset();
    framebuffer_.reset();
}

}  // namespace core::vulkan
