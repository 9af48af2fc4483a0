#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/device.h"
#include "vulkan/image_desc.h"

#include <span>

namespace core::vulkan {

// The commands the renderer records besides drawing: barriers, layout changes, copies, blits,
// clears and the compute passes' dispatches, each one call into the command buffer it wraps
// (which it does not own).
class CommandRecorder {
  public:
    CommandRecorder(const Device& device, VkCommandBuffer commands)
        : device_(&device), commands_(commands) {}

    VkCommandBuffer handle() const { return commands_; }
    const Device& device() const { return *device_; }

    // One pipeline barrier with these image and buffer barriers (no memory barrier, no
    // dependency flags).
    void barrier(VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages,
                 std::span<const VkImageMemoryBarrier> images,
                 std::span<const VkBufferMemoryBarrier> buffers = {}) const;
    void barrier(VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages,
                 const VkImageMemoryBarrier& image) const;
    void barrier(VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages,
                 const VkBufferMemoryBarrier& buffer) const;
    // One global memory barrier: enough between compute passes over whole buffers, and before
    // the host reads what they wrote (dst HOST) or an indirect dispatch reads its arguments
    // (dst DRAW_INDIRECT with INDIRECT_COMMAND_READ).
    void memory_barrier(VkPipelineStageFlags src_stages, VkAccessFlags src_access,
                        VkPipelineStageFlags dst_stages, VkAccessFlags dst_access) const;
    // Only an execution dependency (enough after reads that later writes must wait for).
    void execution_barrier(VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages) const;
    // A supported layout change (image_layout.h) of every mip level of layer 0.
    void transition(VkImage image, const ImageDesc& desc, VkImageLayout old_layout,
                    VkImageLayout new_layout) const;

    void copy_buffer(VkBuffer source, VkBuffer target, const VkBufferCopy& region) const;
    // The image is in TRANSFER_DST_OPTIMAL.
    void copy_buffer_to_image(VkBuffer source, VkImage target,
                              const VkBufferImageCopy& region) const;
    // The image is in TRANSFER_SRC_OPTIMAL.
    void copy_image_to_buffer(VkImage source, VkBuffer target,
                              const VkBufferImageCopy& region) const;
    // From TRANSFER_SRC_OPTIMAL into TRANSFER_DST_OPTIMAL; the two may be one image.
    void blit(VkImage source, VkImage target, const VkImageBlit& region, VkFilter filter) const;
    // The image is in TRANSFER_DST_OPTIMAL.
    void clear_color(VkImage image, const VkClearColorValue& color,
                     const VkImageSubresourceRange& range) const;

    // Transfer stage; `size` may be VK_WHOLE_SIZE.
    void fill_buffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, uint32_t value) const;

    // A compute pipeline with its one descriptor set at set 0.
    void bind_compute(VkPipeline pipeline, VkPipelineLayout layout, VkDescriptorSet set) const;
    // Compute-stage push constants from offset 0.
    void push_compute_constants(VkPipelineLayout layout, uint32_t bytes, const void* data) const;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) const;
    // The group counts are read from `arguments` at `offset` (a VkDispatchIndirectCommand).
    void dispatch_indirect(VkBuffer arguments, VkDeviceSize offset) const;

  private:
    const Device* device_;
    VkCommandBuffer commands_;
};

}  // namespace core::vulkan
