/*
 * Works out which pixels of a preview's target are copied to which pixels of the frame, and how
 * large each target should be. A spec's rectangle is cut to its clip, split around its exclusions,
 * and each remaining piece is converted to integer corners in both images. The geometry stays in
 * floating-point window pixels until that last conversion. Everything here is a function of its
 * arguments, with no shared state.
 */
#include "vulkan/render_target_regions.h"

#include <algorithm>
#include <cmath>

#include "util/saturating.h"

namespace core::vulkan {

namespace {

// Halves away from zero, then clamped into i32 (NaN as 0).
std::int32_t nearest_i32(float value) {
    return util::saturating_cast<std::int32_t>(std::round(value));
}

float right(const TargetRect& r) {
    return r[0] + r[2];
}

float bottom(const TargetRect& r) {
    return r[1] + r[3];
}

// A comparison with NaN is false, so a NaN `a` yields `b`, and only a NaN `b` leads to the
// fallback.
float larger_or(float a, float b, float fallback) {
    const float m = a > b ? a : b;
    return std::isnan(m) ? fallback : m;
}

float smaller_or(float a, float b, float fallback) {
    const float m = a < b ? a : b;
    return std::isnan(m) ? fallback : m;
}

// A length of 301 at scale 2 gives 150.5 and so 151; a length of 0 gives 1, and 10000 at scale 1
// is capped at 4096.
std::uint32_t target_side(float length, float scale) {
    float side = std::round(length / scale);
    if (!(side >= 1.0f)) {
        side = 1.0f;  // NaN too
    }
    return std::min(util::saturating_cast<std::uint32_t>(side), MAX_TARGET_SIZE);
}

// Also false for NaN and for the negative sizes that intersect_with_clip gives for rectangles that
// do not meet.
bool at_least_one_pixel(const TargetRect& r) {
    return r[2] >= 1.0f && r[3] >= 1.0f;
}

// `v1` is exclusive, so it may equal `limit`. The comparison is done in 64 bits because `limit`
// may be larger than an int32 can hold.
bool within(std::int32_t v0, std::int32_t v1, std::uint32_t limit) {
    return 0 <= v0 && v0 < v1 && static_cast<std::int64_t>(v1) <= static_cast<std::int64_t>(limit);
}

}  // namespace

TargetPixelSize target_pixel_size(const TargetRect& rect, float scale) {
    const float s = std::isfinite(scale) && scale >= 1.0f ? scale : 1.0f;
    return {target_side(rect[2], s), target_side(rect[3], s)};
}

// Rectangles that do not meet give a negative size: x 0 with width 10 against a clip at x 20 with
// width 5 gives x 20 and width -10. Callers have to test the size before using the result.
TargetRect intersect_with_clip(const TargetRect& rect, const TargetRect& clip) {
    const float x = larger_or(rect[0], clip[0], clip[0]);
    const float y = larger_or(rect[1], clip[1], clip[1]);
    const float r = smaller_or(right(rect), right(clip), right(clip));
    const float b = smaller_or(bottom(rect), bottom(clip), bottom(clip));
    return {x, y, r - x, b - y};
}

bool overlaps_clip(const TargetRect& rect, const TargetRect& clip) {
    return at_least_one_pixel(intersect_with_clip(rect, clip));
}

// Taking {20, 30, 40, 50} out of {0, 0, 100, 100} leaves {0, 0, 100, 30} above, {0, 80, 100, 20}
// below, {0, 30, 20, 50} on the left and {60, 30, 40, 50} on the right.
std::vector<TargetRect> subtract_rect(const TargetRect& a, const TargetRect& b) {
    const float ix = std::max(a[0], b[0]);
    const float iy = std::max(a[1], b[1]);
    const float iw = std::min(right(a), right(b)) - ix;
    const float ih = std::min(bottom(a), bottom(b)) - iy;
    if (!(iw >= 1.0f && ih >= 1.0f)) {
        return {a};
    }
    std::vector<TargetRect> pieces;
    // The strips above and below span the full width of `a`, while the side parts are only as tall
    // as the overlap, so no area is covered twice.
    const TargetRect above{a[0], a[1], a[2], iy - a[1]};
    const TargetRect below{a[0], iy + ih, a[2], bottom(a) - (iy + ih)};
    const TargetRect left_of{a[0], iy, ix - a[0], ih};
    const TargetRect right_of{ix + iw, iy, right(a) - (ix + iw), ih};
    for (const TargetRect& piece : {above, below, left_of, right_of}) {
        if (at_least_one_pixel(piece)) {
            pieces.push_back(piece);
        }
    }
    return pieces;
}

// With a rect of {100, 50, 200, 100} and a 100 by 50 target, window pixels shrink by half: the
// piece {120, 60, 40, 20} has its source corners at (10, 5) and (30, 15). With no insets and
// scales of 1 its destination is (120, 60) to (160, 80).
std::optional<TargetRegion> rect_to_pixel_bounds(const TargetRect& piece, const RegionMapping& m) {
    const float x = piece[0];
    const float y = piece[1];
    const float rx = m.rect[0];
    const float ry = m.rect[1];
    const float to_target_x = static_cast<float>(m.target_width) / m.rect[2];
    const float to_target_y = static_cast<float>(m.target_height) / m.rect[3];

    TargetRegion region;
    // Both corners are rounded, not a corner and a size, so pieces whose edges have the same
    // coordinate land on the same pixel edge.
    region.source = {nearest_i32((x - rx) * to_target_x), nearest_i32((y - ry) * to_target_y),
                     nearest_i32((right(piece) - rx) * to_target_x),
                     nearest_i32((bottom(piece) - ry) * to_target_y)};
    region.destination = {nearest_i32((x - m.left) * m.scale_x),
                          nearest_i32((y - m.top) * m.scale_y),
                          nearest_i32((right(piece) - m.left) * m.scale_x),
                          nearest_i32((bottom(piece) - m.top) * m.scale_y)};
    const PixelBounds& s = region.source;
    const PixelBounds& d = region.destination;
    if (within(d.x0, d.x1, m.frame_width) && within(d.y0, d.y1, m.frame_height) &&
        within(s.x0, s.x1, m.target_width) && within(s.y0, s.y1, m.target_height)) {
        return region;
    }
    return std::nullopt;
}

std::vector<TargetRegion> visible_target_regions(const RenderTargetSpec& spec,
                                                 const RegionMapping& mapping) {
    // The mapping divides by the sides of this rect, so an empty one has to stop here.
    if (!at_least_one_pixel(spec.rect)) {
        return {};
    }
    const TargetRect shown = intersect_with_clip(spec.rect, spec.clip);
    if (!at_least_one_pixel(shown)) {
        return {};
    }
    // Each exclusion cuts every piece left by the ones before it, so overlapping exclusions need
    // no special care. One that covers everything leaves no pieces, and the result is empty.
    std::vector<TargetRect> pieces{shown};
    for (const TargetRect& exclusion : spec.exclusions) {
        if (!at_least_one_pixel(exclusion)) {
            continue;
        }
        std::vector<TargetRect> cut;
        for (const TargetRect& piece : pieces) {
            for (const TargetRect& rest : subtract_rect(piece, exclusion)) {
                cut.push_back(rest);
            }
        }
        pieces = std::move(cut);
    }
    std::vector<TargetRegion> regions;
    for (const TargetRect& piece : pieces) {
        if (auto region = rect_to_pixel_bounds(piece, mapping)) {
            regions.push_back(*region);
        }
    }
    return regions;
}

std::unordered_map<std::uint64_t, TargetPixelSize> desired_target_sizes(
    const std::vector<RenderTargetSpec>& specs) {
    std::unordered_map<std::uint64_t, TargetPixelSize> sizes;
    for (const RenderTargetSpec& spec : specs) {
        // When an id occurs twice, the later spec decides the size.
        sizes.insert_or_assign(spec.id, target_pixel_size(spec.rect, spec.scale));
    }
    return sizes;
}

bool target_needs_retire(std::uint64_t id, TargetPixelSize size,
                         const std::unordered_map<std::uint64_t, TargetPixelSize>& desired) {
    auto found = desired.find(id);
    return found == desired.end() || found->second != size;
}

}  // namespace core::vulkan
