#pragma once

#include <vulkan/vulkan_core.h>

#include <string>

namespace core::vulkan {

// One shader stage of a pipeline under construction; the module belongs to whoever made it.
struct ShaderStage {
    VkShaderStageFlagBits stage = VK_SHADER_STAGE_VERTEX_BIT;
    VkShaderModule module = VK_NULL_HANDLE;
    std::string entry_point = "main";
};

}  // namespace core::vulkan
