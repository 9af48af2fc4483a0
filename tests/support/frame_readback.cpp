/*
 * Copies the last submitted swapchain image into a host-visible buffer, then into a byte vector
 * that FramePixels::at indexes. The wait for an idle GPU comes before the image is looked up, and
 * the copy commands run before the buffer is read.
 */
#ifndef _WIN32

#include "support/frame_readback.h"

#include <gtest/gtest.h>

#include "vulkan/buffer.h"
#include "vulkan/one_time_commands.h"

namespace korvel_test {

Pixel FramePixels::at(std::uint32_t x, std::uint32_t y) const {
    // Widened to size_t before multiplying. With width 10, pixel (3, 2) starts at (2 * 10 + 3) * 4
    // = 92. An x at or past width lands in a later row, and only an offset past the end of bytes
    // throws.
    const std::size_t offset = (std::size_t{y} * width + x) * 4;
    return {bytes.at(offset), bytes.at(offset + 1), bytes.at(offset + 2), bytes.at(offset + 3)};
}

FramePixels read_last_frame(core::vulkan::VulkanContext& c) {
    if (!c.wait_idle().ok() || !c.swapchain() || !c.frame_loop().last_submitted_image) {
        ADD_FAILURE() << "no frame to read";
        return {};
    }
    const core::vulkan::Texture& target =
        c.swapchain()->color_targets().at(*c.frame_loop().last_submitted_image);
    const auto& desc = target.desc();
    auto buffer = core::vulkan::Buffer::create(
        c.device(), VkDeviceSize{desc.width} * desc.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!buffer.ok()) {
        ADD_FAILURE() << "read-back buffer: " << buffer.error().name();
        return {};
    }
    // The zeroed bufferRowLength and bufferImageHeight mean tightly packed rows, which the buffer
    // size and FramePixels::at rely on.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {desc.width, desc.height, 1};
    if (auto copied = core::vulkan::run_single_time_commands(
            *c.graphics_command_pool(), c.gpu().graphics,
            [&](const core::vulkan::CommandRecorder& commands) {
                commands.copy_image_to_buffer(target.image(), buffer->handle(), region);
            });
        !copied.ok()) {
        ADD_FAILURE() << "read-back copy: " << copied.error().name();
        return {};
    }
    FramePixels frame{desc.width, desc.height,
                      std::vector<std::uint8_t>(std::size_t{desc.width} * desc.height * 4)};
    if (!buffer->read(0, frame.bytes.data(), frame.bytes.size()).ok()) {
        ADD_FAILURE() << "read-back failed";
        return {};
    }
    return frame;
}

}  // namespace korvel_test

#endif
