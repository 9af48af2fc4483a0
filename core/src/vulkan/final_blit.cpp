/*
 * Computes where a finished frame is blitted from and to, in two steps. final_blit_rects does the
 * arithmetic in floats, without knowing the images, and converts to integers at the end;
 * clamp_final_blit then fits such a pair to the real image extents, or refuses it.
 */
#include "vulkan/final_blit.h"

#include "util/saturating.h"

#include <algorithm>

namespace core::vulkan {

namespace {

BlitRect rect(float x0, float y0, float x1, float y1) {
    return {util::saturating_cast<std::int32_t>(x0), util::saturating_cast<std::int32_t>(y0),
            util::saturating_cast<std::int32_t>(x1), util::saturating_cast<std::int32_t>(y1)};
}

// The limit is widened to 64 bits because an extent above INT32_MAX would turn negative as int32
// and give std::clamp a high bound below its low one. With limit 1920, -5 gives 0 and 1930 gives
// 1920.
std::int32_t clamp_to(std::int32_t value, std::uint32_t limit) {
    const std::int64_t high = limit;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, high));
}

std::optional<BlitRect> clamp_rect(const BlitRect& r, VkExtent2D extent) {
    const BlitRect cut{clamp_to(r.x0, extent.width), clamp_to(r.y0, extent.height),
                       clamp_to(r.x1, extent.width), clamp_to(r.y1, extent.height)};
    // A rectangle wholly outside the image also ends here: 2000..2100 against a width of 1920
    // becomes 1920..1920, which has no width.
    if (cut.x1 <= cut.x0 || cut.y1 <= cut.y0) {
        return std::nullopt;
    }
    return cut;
}

}  // namespace

FinalBlit final_blit_rects(VkSurfaceTransformFlagBitsKHR pre_transform, float render_width,
                           float render_height, float viewport_width, float viewport_height,
                           const ViewRect& insets) {
    const float rw = render_width;
    const float rh = render_height;
    const float vw = viewport_width;
    const float vh = viewport_height;
    const float l = insets[0];
    const float t = insets[1];
    const float r = insets[2];
    const float b = insets[3];
    switch (pre_transform) {
        case VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR:
            return {rect(0, 0, rw, rh), rect(l, t, vw - r, vh - b)};
        case VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR:
            // With a 1920x1080 viewport and insets 10, 20, 30, 40 this gives (40, 10, 1060, 1890):
            // 1020 wide, which is 1080 less top and bottom, and 1880 high.
            return {rect(0, 0, rh, rw), rect(b, l, vh - t, vw - r)};
        case VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR:
            return {rect(0, 0, rw, rh), rect(r, b, vw - l, vh - t)};
        case VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR:
            return {rect(0, 0, rh, rw), rect(t, r, vh - b, vw - l)};
        default:
            return {};
    }
}

std::optional<FinalBlit> clamp_final_blit(const FinalBlit& blit, VkExtent2D source_extent,
                                          VkExtent2D destination_extent) {
    // The two are cut independently, so shortening one leaves the other as it was and changes the
    // blit's scale.
    const std::optional<BlitRect> source = clamp_rect(blit.source, source_extent);
    const std::optional<BlitRect> destination = clamp_rect(blit.destination, destination_extent);
    if (!source || !destination) {
        return std::nullopt;
    }
    return FinalBlit{*source, *destination};
}

}  // namespace core::vulkan
