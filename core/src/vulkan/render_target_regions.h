#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vulkan/render_target_registry.h"

namespace core::vulkan {

// Rectangles are (x, y, width, height) in window pixels.
using TargetRect = std::array<float, 4>;

// Largest preview target side, in pixels.
inline constexpr std::uint32_t MAX_TARGET_SIZE = 4096;

struct TargetPixelSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const TargetPixelSize&) const = default;
};

// Integer corners (x0, y0) inclusive, (x1, y1) exclusive.
struct PixelBounds {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    bool operator==(const PixelBounds&) const = default;
};

// One copy: `source` in the target's pixels, `destination` in the frame's colour target.
struct TargetRegion {
    PixelBounds source;
    PixelBounds destination;
    bool operator==(const TargetRegion&) const = default;
};

// How window pixels of one spec map to its target and into the frame.
struct RegionMapping {
    TargetRect rect{};  // the target spec's rect
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    float left = 0.0f;  // insets of the content inside the window
    float top = 0.0f;
    float scale_x = 1.0f;  // window pixels to frame pixels
    float scale_y = 1.0f;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
};

// The target size for a rectangle: each side divided by `scale` (below 1 or not finite counts
// as 1), rounded, at least 1 and at most MAX_TARGET_SIZE.
TargetPixelSize target_pixel_size(const TargetRect& rect, float scale);

// `rect` cut to `clip`. Where an edge comes out NaN, the clip's edge stands in.
TargetRect intersect_with_clip(const TargetRect& rect, const TargetRect& clip);

// Whether `rect` and `clip` share at least one pixel in both directions.
bool overlaps_clip(const TargetRect& rect, const TargetRect& clip);

// a minus b: the strips above and below the overlap, then the parts left and right of it,
// each only when at least 1 pixel in size; `a` alone when they overlap by less.
std::vector<TargetRect> subtract_rect(const TargetRect& a, const TargetRect& b);

// The copy for one piece of the shown area; none when any corner falls outside the target
// or the frame, or the piece is empty once rounded.
std::optional<TargetRegion> rect_to_pixel_bounds(const TargetRect& piece,
                                                 const RegionMapping& mapping);

// The copies that show a target spec: its rect inside its clip, minus its exclusions (each at
// least 1 by 1 to count).
std::vector<TargetRegion> visible_target_regions(const RenderTargetSpec& spec,
                                                 const RegionMapping& mapping);

// Every spec's id to the pixel size of its target.
std::unordered_map<std::uint64_t, TargetPixelSize> desired_target_sizes(
    const std::vector<RenderTargetSpec>& specs);

// Whether a target of this size under `id` has to go: no size wanted, or another one.
bool target_needs_retire(std::uint64_t id, TargetPixelSize size,
                         const std::unordered_map<std::uint64_t, TargetPixelSize>& desired);

}  // namespace core::vulkan
