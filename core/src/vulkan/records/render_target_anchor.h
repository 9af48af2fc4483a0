#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace core::vulkan {

// Names the UI node a preview follows. Fixed size so that specs holding one stay plain data.
struct UiAnchor {
    std::optional<std::uint64_t> clip_below;  // its bottom edge limits the clip from above
    std::array<std::optional<std::uint64_t>, 2> exclude;
    std::uint64_t scene_id = 0;
    std::uint64_t node_id = 0;
};

// The rectangles of one anchored preview as resolved on the update thread this step.
// Rectangles are (x, y, width, height) in window pixels.
struct RenderTargetPlacement {
    std::array<std::array<float, 4>, 2> exclusions{};
    std::array<float, 4> rect{};
    std::array<float, 4> clip{};
    std::uint64_t id = 0;
};

}  // namespace core::vulkan
