#pragma once

#include <glm/vec4.hpp>

#include <array>
#include <cstddef>

namespace core::base {

// The path shader's per-object data after its model matrix, laid out as std140.
struct SvgPathBlock {
    static constexpr std::size_t kMaxCodes = 40;
    static constexpr std::size_t kMaxValues = 240;

    glm::vec4 dim{0.0f};     // xy: window offset in path space; zw: drawn size
    glm::vec4 col{0.0f};     // colour of the coloured modes
    glm::vec4 config{0.0f};  // x: coloured mode, y: glow, zw: window size in path space
    std::array<float, kMaxCodes> svgf{};   // command codes, 0 ends the path
    std::array<float, kMaxValues> svgd{};  // points, x / W and y / H

    bool operator==(const SvgPathBlock&) const = default;
};

static_assert(sizeof(SvgPathBlock) == 1168);
static_assert(offsetof(SvgPathBlock, svgf) == 48);
static_assert(offsetof(SvgPathBlock, svgd) == 208);

}  // namespace core::base
