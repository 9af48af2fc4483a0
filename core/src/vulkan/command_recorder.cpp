/*
 * Turns each method into a Vulkan command on the wrapped command buffer, which must be in the
 * recording state. The image and buffer barrier overloads, the execution barrier and the layout
 * transition all funnel into the span form, while the global memory barrier makes its own call.
 * Nothing here tracks layouts or inserts synchronisation by itself: the caller records the
 * barriers that copies, blits, clears and dispatches need, in order, before and after them.
 */
#include "vulkan/command_recorder.h"

#include "vulkan/image_layout.h"

namespace core::vulkan {

void CommandRecorder::barrier(VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages,
                              std::span<const VkImageMemoryBarrier> images,
                              std::span<const VkBufferMemoryBarrier> buffers) const {
    // Vulkan takes buffer barriers before image barriers, the reverse of this method's parameters.
    // An empty span gives a count of zero, for which the pointer is not read.
    device_->fns().vkCmdPipelineBarrier(commands_, src_stages, dst_stages, 0, 0, nullptr,
                                        static_cast<uint32_t>(buffers.size()), buffers.data(),
                                        static_cast<uint32_t>(images.size()), images.data());
}

void CommandRecorder::barrier(VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages,
                              const VkImageMemoryBarrier& image) const {
    // The span points at the caller's barrier without copying it; that is enough, as Vulkan reads
    // it during the call.
    barrier(src_stages, dst_stages, {&image, 1});
}

void CommandRecorder::barrier(VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages,
                              const VkBufferMemoryBarrier& buffer) const {
    barrier(src_stages, dst_stages, {}, {&buffer, 1});
}

void CommandRecorder::memory_barrier(VkPipelineStageFlags src_stages, VkAccessFlags src_access,
                                     VkPipelineStageFlags dst_stages,
                                     VkAccessFlags dst_access) const {
    // The initialiser follows the member order: type, pNext, source access, destination access. It
    // names no resource, so it covers all memory accessed in the given stages but cannot change an
    // image's layout.
    const VkMemoryBarrier memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, src_access, dst_access};
    device_->fns().vkCmdPipelineBarrier(commands_, src_stages, dst_stages, 0, 1, &memory, 0,
                                        nullptr, 0, nullptr);
}

void CommandRecorder::execution_barrier(VkPipelineStageFlags src_stages,
                                        VkPipelineStageFlags dst_stages) const {
    // The span type is spelled out because a bare {} would fit the single-barrier overloads too
    // and make the call ambiguous.
    barrier(src_stages, dst_stages, std::span<const VkImageMemoryBarrier>{});
}

void CommandRecorder::transition(VkImage image, const ImageDesc& desc, VkImageLayout old_layout,
                                 VkImageLayout new_layout) const {
    // Stages and access masks follow from the pair of layouts alone, so callers cannot pass a
    // mismatched set.
    const LayoutTransition masks = layout_transition(old_layout, new_layout);
    VkImageMemoryBarrier change{};
    change.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    change.srcAccessMask = masks.src_access;
    change.dstAccessMask = masks.dst_access;
    change.oldLayout = old_layout;
    change.newLayout = new_layout;
    change.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    change.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    change.image = image;
    // With mip_levels 5, levels 0 to 4 change together, so all of them must be in old_layout (or
    // that is UNDEFINED). Levels in differing layouts need separate barriers with their own
    // ranges.
    change.subresourceRange = {desc.aspect, 0, desc.mip_levels, 0, 1};
    barrier(masks.src_stage, masks.dst_stage, change);
}

void CommandRecorder::copy_buffer(VkBuffer source, VkBuffer target,
                                  const VkBufferCopy& region) const {
    device_->fns().vkCmdCopyBuffer(commands_, source, target, 1, &region);
}

void CommandRecorder::copy_buffer_to_image(VkBuffer source, VkImage target,
                                           const VkBufferImageCopy& region) const {
    device_->fns().vkCmdCopyBufferToImage(commands_, source, target,
                                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void CommandRecorder::copy_image_to_buffer(VkImage source, VkBuffer target,
                                           const VkBufferImageCopy& region) const {
    device_->fns().vkCmdCopyImageToBuffer(commands_, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                          target, 1, &region);
}

void CommandRecorder::blit(VkImage source, VkImage target, const VkImageBlit& region,
                           VkFilter filter) const {
    // When source and target are one image, the layouts apply per level: blitting level 0 into
    // level 1 needs level 0 in the source layout and level 1 in the destination one.
    device_->fns().vkCmdBlitImage(commands_, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, filter);
}

void CommandRecorder::clear_color(VkImage image, const VkClearColorValue& color,
                                  const VkImageSubresourceRange& range) const {
    device_->fns().vkCmdClearColorImage(commands_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                        &color, 1, &range);
}

// Vulkan wants the offset, and a size other than VK_WHOLE_SIZE, to be multiples of 4, as the
// 32-bit value is repeated over the range.
void CommandRecorder::fill_buffer(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size,
                                  uint32_t value) const {
    device_->fns().vkCmdFillBuffer(commands_, buffer, offset, size, value);
}

void CommandRecorder::bind_compute(VkPipeline pipeline, VkPipelineLayout layout,
                                   VkDescriptorSet set) const {
    const DeviceFunctions& fns = device_->fns();
    fns.vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    // The layout must be compatible with the one the pipeline was created with, or the set is not
    // valid for the dispatch.
    fns.vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0,
                                nullptr);
}

void CommandRecorder::push_compute_constants(VkPipelineLayout layout, uint32_t bytes,
                                             const void* data) const {
    // Vulkan requires `bytes` to be a nonzero multiple of 4 within the layout's compute range. The
    // data is copied into the command buffer, so it may be released after the call.
    device_->fns().vkCmdPushConstants(commands_, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, bytes,
                                      data);
}

void CommandRecorder::dispatch(uint32_t x, uint32_t y, uint32_t z) const {
    device_->fns().vkCmdDispatch(commands_, x, y, z);
}

// The counts are read when the dispatch executes, not when it is recorded, so an earlier pass in
// the same command buffer can write them. The offset must be a multiple of 4.
void CommandRecorder::dispatch_indirect(VkBuffer arguments, VkDeviceSize offset) const {
    device_->fns().vkCmdDispatchIndirect(commands_, arguments, offset);
}

}  // namespace core::vulkan
