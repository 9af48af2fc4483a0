#include "vulkan/vulkan_context.h"

namespace core::vulkan {

std::vector<std::uint8_t> apply_shader_overrides(const ShaderOverrides&,
                                                 std::vector<std::uint8_t> bytes) {
    return bytes;
}
util::Result<void> VulkanContext::create_pipeline(PipelineDesc) {
    return util::Error::text("create_pipeline not built");
}
util::Result<Pipeline> VulkanContext::build_pipeline_now(const PipelineDesc&) {
    return util::Error::text("build_pipeline_now not built");
}
void VulkanContext::finish_pipeline_builds() {}
void VulkanContext::destroy_pipeline(const std::string&) {}
util::Result<Pipeline> VulkanContext::build_compute_pipeline(std::span<const std::uint8_t>,
                                                             const SharedSetLayouts&,
                                                             const SetBindingLists&,
                                                             std::span<const VkPushConstantRange>) {
    return util::Error::text("build_compute_pipeline not built");
}
util::Result<void> VulkanContext::register_compute_pipeline(const std::string&,
                                                            std::vector<std::uint8_t>,
                                                            SharedSetLayouts, SetBindingLists,
                                                            std::vector<VkPushConstantRange>) {
    return util::Error::text("register_compute_pipeline not built");
}
std::uint64_t VulkanContext::reload_shader(const SharedSpirv&, const SharedSpirv&) {
    return 0;
}

}  // namespace core::vulkan
