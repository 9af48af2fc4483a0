/*
 * Maps a pair of image layouts to the access masks and pipeline stages its barrier needs, and
 * records that barrier into a command buffer. A fixed table is the single source of the masks; the
 * recording function looks the pair up there, so a pair without a row panics before anything is
 * recorded. Supporting another transition means adding a row.
 */
#include "vulkan/image_layout.h"

#include "util/panic.h"
#include "vulkan/vk_enum_names.h"

#include <fmt/format.h>

namespace core::vulkan {

LayoutTransition layout_transition(VkImageLayout old_layout, VkImageLayout new_layout) {
    struct Row {
        VkImageLayout from;
        VkImageLayout to;
        LayoutTransition masks;
    };
    // Each row gives what must finish before the change and what must wait for it. Rows from
    // UNDEFINED have no source access and start at TOP_OF_PIPE: they wait for no earlier work, and
    // the old contents of the image may be lost. SHADER_READ_ONLY is tied to the fragment stage
    // and GENERAL to the compute stage, so a read in another stage, such as the vertex shader, is
    // not covered by these masks.
    static constexpr Row kRows[] = {
        {VK_IMAGE_LAYOUT_UNDEFINED,
         VK_IMAGE_LAYOUT_GENERAL,
         {0, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
          VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT}},
        {VK_IMAGE_LAYOUT_UNDEFINED,
         VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
         {0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
          VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT}},
        {VK_IMAGE_LAYOUT_UNDEFINED,
         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
         {0, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
          VK_PIPELINE_STAGE_TRANSFER_BIT}},
        {VK_IMAGE_LAYOUT_UNDEFINED,
         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
         {0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
          VK_PIPELINE_STAGE_TRANSFER_BIT}},
        {VK_IMAGE_LAYOUT_GENERAL,
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
         {VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT}},
        {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
         {VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
          VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT}},
        {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
         {VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT,
          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT}},
        {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
         {VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT}},
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
         {VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT}},
    };
    // The pair is directional: TRANSFER_SRC to SHADER_READ_ONLY and its reverse are separate rows
    // with source and destination swapped.
    for (const Row& row : kRows) {
        if (row.from == old_layout && row.to == new_layout) {
            return row.masks;
        }
    }
    util::panic(fmt::format("Unsupported layout transition from {} to {}",
                            image_layout_text(old_layout), image_layout_text(new_layout)));
}

// The caller must know the layout the image is in, as nothing here tracks it. For an upload,
// TRANSFER_DST to SHADER_READ_ONLY makes fragment shader reads wait for the transfer writes.
void record_layout_transition(const Device& device, VkCommandBuffer commands, VkImage image,
                              const ImageDesc& desc, VkImageLayout old_layout,
                              VkImageLayout new_layout) {
    const LayoutTransition masks = layout_transition(old_layout, new_layout);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = masks.src_access;
    barrier.dstAccessMask = masks.dst_access;
    barrier.oldLayout = old_layout;
    barrier.newLayout = new_layout;
    // Ignoring both families means the barrier changes only the layout and passes no ownership
    // between queues.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // Covers mip levels 0 to mip_levels - 1 of array layer 0 in one go, so all levels must share
    // old_layout unless it is UNDEFINED.
    barrier.subresourceRange = {desc.aspect, 0, desc.mip_levels, 0, 1};
    device.fns().vkCmdPipelineBarrier(commands, masks.src_stage, masks.dst_stage, 0, 0, nullptr, 0,
                                      nullptr, 1, &barrier);
}

}  // namespace core::vulkan
