#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/swapchain.h"

#include <cstdint>
#include <optional>

namespace core::vulkan {

// Corners (x0, y0) and (x1, y1) of a blit rectangle in pixels.
struct BlitRect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    bool operator==(const BlitRect&) const = default;
};

// The copy of a frame's colour target into its swapchain image.
struct FinalBlit {
    BlitRect source;
    BlitRect destination;
    bool operator==(const FinalBlit&) const = default;
};

// The rectangles for a pre-transform: the whole render extent (rotated for a quarter turn)
// onto the viewport less the insets (left, top, right, bottom), the insets turned with the
// display. The blit only scales; the rotation itself is the presentation engine's. Floats
// become integers by truncation, saturating, NaN as 0. An unknown transform gives all zeros.
FinalBlit final_blit_rects(VkSurfaceTransformFlagBitsKHR pre_transform, float render_width,
                           float render_height, float viewport_width, float viewport_height,
                           const ViewRect& insets);

// Each rectangle cut to its image (0 to the extent on both axes); nothing when either is
// left without area, or is inverted (which would mirror the picture).
std::optional<FinalBlit> clamp_final_blit(const FinalBlit& blit, VkExtent2D source_extent,
                                          VkExtent2D destination_extent);

}  // namespace core::vulkan
