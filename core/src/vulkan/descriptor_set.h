#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/buffer.h"
#include "vulkan/owned_handle.h"

#include <memory>
#include <span>

namespace core::vulkan {

// A descriptor set layout; usually shared (std::shared_ptr), since a pipeline and the sets
// made for it both need it. The last holder destroys it.
class DescriptorSetLayout {
  public:
    static util::Result<DescriptorSetLayout> create(
        std::shared_ptr<Device> device, std::span<const VkDescriptorSetLayoutBinding> bindings);

    VkDescriptorSetLayout handle() const { return layout_.handle(); }
    const Device& device() const { return layout_.device(); }

  private:
    explicit DescriptorSetLayout(
        OwnedHandle<VkDescriptorSetLayout, &DeviceFunctions::vkDestroyDescriptorSetLayout> layout)
        : layout_(std::move(layout)) {}

    OwnedHandle<VkDescriptorSetLayout, &DeviceFunctions::vkDestroyDescriptorSetLayout> layout_;
};

// Each write fills array element 0 onward of one binding with one vkUpdateDescriptorSets
// call and no copies.

// The view and sampler, read in SHADER_READ_ONLY_OPTIMAL.
void write_combined_image_sampler(VkDescriptorSet set, const Device& device, uint32_t binding,
                                  VkImageView view, VkSampler sampler);
// Element i is views[i] with samplers[i]; unequal counts are a programming error and stop
// the calling thread. An empty list writes nothing.
void write_combined_image_sampler_array(VkDescriptorSet set, const Device& device, uint32_t binding,
                                        std::span<const VkImageView> views,
                                        std::span<const VkSampler> samplers);
// The whole buffer: offset 0, range its recorded size.
void write_uniform_buffer(VkDescriptorSet set, const Device& device, uint32_t binding,
                          const Buffer& buffer);
void write_storage_buffer(VkDescriptorSet set, const Device& device, uint32_t binding,
                          const Buffer& buffer);
// The view in GENERAL, no sampler.
void write_storage_image(VkDescriptorSet set, const Device& device, uint32_t binding,
                         VkImageView view);
// `infos.size()` descriptors of `type`. An empty list writes nothing.
void write_buffer_descriptor(VkDescriptorSet set, const Device& device, uint32_t binding,
                             VkDescriptorType type, std::span<const VkDescriptorBufferInfo> infos);

// Element 0 of `binding` copied from `source` into `target` (one vkUpdateDescriptorSets call
// with one copy), for a fresh set that takes over from one frames may still be reading.
void copy_descriptor(VkDescriptorSet source, VkDescriptorSet target, const Device& device,
                     uint32_t binding);

}  // namespace core::vulkan
