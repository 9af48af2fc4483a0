#pragma once

// The pixels of the frame a VulkanContext submitted last, for *_display_test.cpp files.
#ifndef _WIN32

#include "vulkan/vulkan_context.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvel_test {

using Pixel = std::array<std::uint8_t, 4>;

struct FramePixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;  // four bytes a pixel, rows top to bottom

    Pixel at(std::uint32_t x, std::uint32_t y) const;
};

// The colour target of the latest submitted image, read once the GPU is idle (the final copy
// leaves it in TRANSFER_SRC_OPTIMAL). A failed step is a test failure and gives no pixels.
FramePixels read_last_frame(core::vulkan::VulkanContext& context);

}  // namespace korvel_test

#endif
