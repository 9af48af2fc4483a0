#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/svg/path_segment.h"
#include "base/svg/svg_path_block.h"

namespace core::base {

// One outline line parsed into segments and into the block the path shader reads.
//
// A line is whitespace-separated tokens: a command letter, optionally followed in the same token
// by its first number ("M10.00"), then further numbers as tokens of their own. I code point,
// W/H box, M x y, L x y, C x1 y1 x2 y2 x y, Z. Coordinates are in box units, y downwards.
struct SvgPath {
    static constexpr std::size_t kMaxSegments = 40;

    // Stops the calling thread (util::Panic) when the line has more than kMaxSegments segments.
    static SvgPath parse(std::string line);

    // (umin, vmin, umax, vmax) of the block's path widened by `margin` and clamped to [0, 1];
    // (0, 0, 1, 1) when the block holds no point.
    static std::array<float, 4> uv_bounds(const SvgPathBlock& block, float margin);

    std::array<float, 4> atlas_rect{};  // cell in the font atlas, atlas pixels
    std::array<float, 4> ink_bbox{};    // (min x, min y, width, height) of the points, box units
    SvgPathBlock block;
    float width = 0.0f;
    float height = 0.0f;
    std::string source;
    std::vector<PathSegment> segments;
    std::uint32_t code_point = 0;
};

}  // namespace core::base
