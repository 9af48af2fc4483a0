#pragma once

// Draws a Scene into an RGBA8 image on a test device the way an offscreen render of the engine
// does (OffscreenScene), without a render context or a surface. Textures an entity names that
// the scene does not carry come from the procedural registry, made once per renderer.

#include "engine/scene.h"
#include "util/result.h"
#include "vulkan/command_pool.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/device.h"
#include "vulkan/queue.h"
#include "vulkan/texture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvel_test {

class OffscreenSceneRender {
  public:
    // The frame layout and the stand-in texture an engine context would own.
    static core::util::Result<OffscreenSceneRender> create(
        std::shared_ptr<core::vulkan::Device> device, const core::vulkan::CommandPool& pool,
        core::vulkan::Queue queue);

    // The scene drawn into a width × height image of `format`, read back as tightly packed
    // rows from the top.
    core::util::Result<std::vector<std::uint8_t>> render(
        const core::engine::Scene& scene, std::uint32_t width, std::uint32_t height,
        VkFormat format = VK_FORMAT_R8G8B8A8_UNORM) const;

    // The same drawn into a texture left ready for sampling, for scenes that read what
    // another scene drew (a text reading the font atlas).
    core::util::Result<std::shared_ptr<core::vulkan::Texture>> render_texture(
        const core::engine::Scene& scene, std::uint32_t width, std::uint32_t height) const;

  private:
    OffscreenSceneRender(std::shared_ptr<core::vulkan::Device> device,
                         const core::vulkan::CommandPool& pool, core::vulkan::Queue queue,
                         std::shared_ptr<core::vulkan::DescriptorSetLayout> frame_layout,
                         std::shared_ptr<core::vulkan::Texture> stand_in);

    // Null when nothing is registered under the name.
    core::util::Result<std::shared_ptr<core::vulkan::Texture>> procedural_texture(
        const std::string& name) const;

    std::shared_ptr<core::vulkan::Device> device_;
    const core::vulkan::CommandPool* pool_;
    core::vulkan::Queue queue_;
    std::shared_ptr<core::vulkan::DescriptorSetLayout> frame_layout_;
    std::shared_ptr<core::vulkan::Texture> stand_in_;
    mutable std::unordered_map<std::string, std::shared_ptr<core::vulkan::Texture>> procedural_;
};

}  // namespace korvel_test
