#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/buffer.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/records/shadow_light.h"
#include "vulkan/shadow_map_target.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace core::vulkan {

class VulkanContext;

inline constexpr std::size_t kFrameUboSize = 144;
inline constexpr std::size_t kShadowUniformSize = 128;

using FrameUboBytes = std::array<std::uint8_t, kFrameUboSize>;
using ShadowUniformBytes = std::array<std::uint8_t, kShadowUniformSize>;

// What binding 1 of a scene's frame sets holds.
struct BoundShadowMap {
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    bool operator==(const BoundShadowMap&) const = default;
};

// Set 0 of one scene for one swapchain image.
struct FrameSet {
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::shared_ptr<DescriptorSetLayout> layout;
    // What binding 1 holds now; a set is rewritten only while no frame in flight reads it.
    BoundShadowMap shadow_map;
};

// Per scene: the camera block and the frame sets it goes into, the shadow light, the shadow
// uniforms and the shadow map. Its GPU objects come from the context's core (frame set
// allocator, shadow pass, release queue), which outlives it. Render thread only.
class SceneFrames {
  public:
    explicit SceneFrames(VulkanContext& context) : context_(&context) {}
    SceneFrames(const SceneFrames&) = delete;
    SceneFrames& operator=(const SceneFrames&) = delete;

    // The scene's camera block, shadow light and shadow uniforms from now on, each replacing
    // the earlier one.
    void set_frame_uniforms(std::uint64_t scene_id, const FrameUboBytes& bytes);
    void set_shadow_light(std::uint64_t scene_id, const ShadowLight& light);
    void set_shadow_uniforms(std::uint64_t scene_id, const ShadowUniformBytes& bytes);

    // One frame set and uniform buffer per swapchain image, made once per scene.
    util::Result<void> ensure_frame_uniforms(std::uint64_t scene_id);
    // A shadow map of the light's size (a new size replaces the map) bound into the scene's
    // frame sets.
    util::Result<void> ensure_shadow_resources(std::uint64_t scene_id, const ShadowLight& light);
    // Copies the scene's frame-uniform bytes (when any) into its buffer for `image_index`.
    void write_frame_uniforms(std::uint64_t scene_id, std::uint32_t image_index);
    // The depth-only pass of one scene into its shadow map (the map must exist).
    void record_shadow_pass(VkCommandBuffer cmd, std::uint64_t scene_id) const;
    // Drops a scene's shadow light and, when it has one, its shadow map: the default texture
    // back into binding 1 of its frame sets, then the target retired.
    void remove_shadow_light(std::uint64_t scene_id);
    // Binding 1 of the scene's frame sets that no frame in flight reads gets the scene's shadow
    // map, or the default texture when it has none. A frame calls it for its scenes before
    // drawing, so a set that was busy when the map changed follows when its image comes round.
    void refresh_shadow_binding(std::uint64_t scene_id);
    // Forgets the scene's frame sets (they go back with the allocator's next reset) and
    // retires their buffers; the next ensure_frame_uniforms makes new ones.
    void forget_frame_sets(std::uint64_t scene_id);
    // Forgets every scene's frame sets, for a swapchain rebuild that has waited for the device
    // and then resets the frame set allocator.
    void forget_all_frame_sets();

    // What the scene has, null (or nothing) when it has none.
    const FrameUboBytes* frame_uniforms(std::uint64_t scene_id) const;
    const ShadowLight* shadow_light(std::uint64_t scene_id) const;
    const ShadowUniformBytes* shadow_uniforms(std::uint64_t scene_id) const;
    const ShadowMapTarget* shadow_map(std::uint64_t scene_id) const;
    const std::vector<FrameSet>* frame_sets(std::uint64_t scene_id) const;
    const std::vector<std::shared_ptr<Buffer>>* uniform_buffers(std::uint64_t scene_id) const;
    // The shadow map the scene's frame sets are bound to (each set as soon as no frame in
    // flight reads it).
    std::optional<BoundShadowMap> bound_shadow_map(std::uint64_t scene_id) const;
    // How many scenes have frame sets.
    std::size_t frame_set_scenes() const { return sets_.size(); }

  private:
    void bind_shadow_map(std::uint64_t scene_id, const BoundShadowMap& binding);
    void release_shadow_target(std::uint64_t scene_id);
    BoundShadowMap default_binding() const;

    VulkanContext* context_;
    std::unordered_map<std::uint64_t, FrameUboBytes> ubo_data_;
    std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<Buffer>>> uniform_buffers_;
    std::unordered_map<std::uint64_t, std::vector<FrameSet>> sets_;
    std::unordered_map<std::uint64_t, ShadowLight> lights_;
    std::unordered_map<std::uint64_t, ShadowUniformBytes> shadow_uniforms_;
    std::unordered_map<std::uint64_t, ShadowMapTarget> targets_;
    std::unordered_map<std::uint64_t, BoundShadowMap> bound_maps_;
};

}  // namespace core::vulkan
