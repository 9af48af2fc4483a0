#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/buffer.h"
#include "vulkan/freeable_descriptor_allocator.h"
#include "vulkan/material_generation_request.h"
#include "vulkan/texture.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace core::vulkan {

class VulkanContext;

inline constexpr std::size_t kMaterialTextureSlots = 8;
inline constexpr VkDeviceSize kMaterialUniformSize = 256;

using MaterialSlots = std::array<std::shared_ptr<Texture>, kMaterialTextureSlots>;

// Per pipeline with three set layouts: its material set (set 1: the slot textures and a
// uniform block), made on its first draw; and the material generator, which paints textures
// into those slots, with the requests that wait for their pipelines. Its GPU objects come from
// the context's core and pipelines, which outlive it. Render thread only.
class Materials {
  public:
    explicit Materials(VulkanContext& context) : context_(&context) {}
    Materials(const Materials&) = delete;
    Materials& operator=(const Materials&) = delete;

    // The pipeline's material set with the default texture in every slot, made once; nothing
    // for a pipeline with other than three set layouts. Text: "pipeline missing".
    util::Result<void> ensure_material_set(const std::string& pipeline_name);
    // Paints every pair of the request with its generator into two new mipmapped textures,
    // then installs them in the material pipeline's slots. The textures by name, two per pair
    // in pair order. Texts: "material generator pipeline missing", "material generator
    // pipeline is not a compute pipeline", "material generator descriptor set layout
    // missing", and the errors of bind_material_textures.
    util::Result<std::vector<NamedTexture>> generate_material_textures(
        const MaterialGenerationRequest& request);
    // Replaces slot textures of the pipeline's material set. Frames in flight may still read
    // the set and the textures it loses, so a fresh set takes over and the old one waits out
    // the release delay with them. Texts: those of ensure_material_set, "missing material slot
    // cache", "missing material set".
    util::Result<void> bind_material_textures(const std::string& material_name,
                                              const std::vector<MaterialSlotTexture>& slots);
    // Keeps a request until both its pipelines exist (process_pending_material_generations).
    void defer_material_generation(MaterialGenerationRequest request);
    // Runs the waiting requests whose two pipelines now exist, in order, and keeps the others
    // waiting. A failed request is dropped and its error returned; the ones behind it wait on.
    util::Result<std::vector<GeneratedMaterialTexture>> process_pending_material_generations();

    // The pipeline's material set, uniform block and slot textures; null before its first
    // ensure_material_set.
    const PooledDescriptorSet* material_set(const std::string& pipeline_name) const;
    const Buffer* material_uniforms(const std::string& pipeline_name) const;
    const MaterialSlots* material_textures(const std::string& pipeline_name) const;
    // The requests still waiting, in arrival order.
    const std::vector<MaterialGenerationRequest>& pending_generations() const { return pending_; }

  private:
    VulkanContext* context_;
    std::unordered_map<std::string, PooledDescriptorSet> sets_;
    std::unordered_map<std::string, std::shared_ptr<Buffer>> uniforms_;
    std::unordered_map<std::string, MaterialSlots> textures_;
    std::vector<MaterialGenerationRequest> pending_;
};

}  // namespace core::vulkan
