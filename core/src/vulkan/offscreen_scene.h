#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/buffer.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/device.h"
#include "vulkan/pipeline.h"
#include "vulkan/records/offscreen_scene_desc.h"
#include "vulkan/shadow_map_target.h"
#include "vulkan/texture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core::vulkan {

// One entity as an offscreen render draws it. Its sets come from the render's own pool
// chain, which frees them all at once.
struct OffscreenDrawable {
    VkDescriptorSet object_set = VK_NULL_HANDLE;
    std::string pipeline_name;
    std::shared_ptr<Buffer> vertex_buffer;
    std::shared_ptr<Buffer> index_buffer;
    std::shared_ptr<Buffer> instance_buffer;
    std::shared_ptr<Buffer> uniform_buffer;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    std::uint32_t instance_count = 1;
    bool visible = true;
};

// Every GPU object one offscreen render of a scene needs, built from a description of the scene and
// released as a whole once the render is done; only the target may be taken out.
//
// Release order: the drawables, the pipelines, the material sets and blocks, the framebuffer,
// the render pass, the device reference, the target when it is still here, the descriptor
// pools (which free every set), the frame layout reference and the frame block.
class OffscreenScene {
  public:
    // Builds the target (viewport width × height, truncated), the pass, the frame set, every
    // graphics pipeline of the scene and one drawable per visible entity whose pipeline and
    // mesh exist. A failure returns its error with everything built so far released.
    static util::Result<OffscreenScene> create(std::shared_ptr<Device> device,
                                               const OffscreenSceneDesc& scene,
                                               const std::array<float, 4>& viewport,
                                               std::shared_ptr<DescriptorSetLayout> frame_layout,
                                               const std::shared_ptr<Texture>& default_texture,
                                               const TextureMap& procedural);

    OffscreenScene(OffscreenScene&&) noexcept = default;
    OffscreenScene& operator=(OffscreenScene&&) noexcept = delete;
    OffscreenScene(const OffscreenScene&) = delete;
    OffscreenScene& operator=(const OffscreenScene&) = delete;
    ~OffscreenScene();

    // The whole render pass; the target ends in SHADER_READ_ONLY_OPTIMAL.
    void record(VkCommandBuffer cmd) const;

    const std::optional<Texture>& target() const { return target_; }
    std::optional<Texture> take_target() { return std::exchange(target_, std::nullopt); }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::vector<OffscreenDrawable>& drawables() const { return drawables_; }
    const std::unordered_map<std::string, Pipeline>& pipelines() const { return pipelines_; }
    std::size_t material_set_count() const { return material_sets_.size(); }

  private:
    OffscreenScene() = default;
    util::Result<void> build_target(const std::array<float, 4>& viewport, VkFormat format);
    util::Result<void> build_frame_set(const OffscreenSceneDesc& scene,
                                       const Texture& default_texture);
    util::Result<void> build_pipelines(const OffscreenSceneDesc& scene);
    util::Result<void> build_drawables(const OffscreenSceneDesc& scene,
                                       const std::shared_ptr<Texture>& default_texture,
                                       const TextureMap& procedural);
    util::Result<void> ensure_material_set(const std::string& pipeline_name,
                                           const Pipeline& pipeline,
                                           const Texture& default_texture);

    std::optional<DescriptorPoolAllocator> descriptor_allocator_;
    VkDescriptorSet frame_set_ = VK_NULL_HANDLE;
    std::array<float, 4> viewport_{};
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::unordered_map<std::string, Pipeline> pipelines_;
    std::unordered_map<std::string, VkDescriptorSet> material_sets_;
    std::unordered_map<std::string, std::shared_ptr<Buffer>> material_blocks_;
    RenderPassHandle render_pass_;
    FramebufferHandle framebuffer_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<DescriptorSetLayout> frame_layout_;
    std::shared_ptr<Buffer> frame_block_;
    std::vector<OffscreenDrawable> drawables_;
    std::optional<Texture> target_;
};

// The scene's own texture of that name, else the procedural one, else null.
std::shared_ptr<Texture> find_by_name_scoped(const OffscreenSceneDesc& scene,
                                             const TextureMap& procedural, const std::string& name);

}  // namespace core::vulkan
