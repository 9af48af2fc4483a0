#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/rect.h"

namespace core::base {

// Interaction states of a node; widgets keep one colour per state.
inline constexpr std::int32_t kNodeInert = 0;  // never changes
inline constexpr std::int32_t kNodeIdle = 1;
inline constexpr std::int32_t kNodeHover = 2;
inline constexpr std::int32_t kNodePressed = 3;

// One node of a scene's UI tree. Plain record: the application and the engine read and write
// its fields directly.
struct UiNode {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> parent;  // none for a root
    std::vector<std::uint64_t> children;  // drawing order, later on top
    Rect layout_rect;                     // placement inside the parent's layout rectangle
    Rect visual_rect;                     // layout_rect moved by the ancestors' scrolling
    Rect clip_rect;                       // visual_rect cut to the parent's clip
    std::int32_t state = kNodeIdle;
    bool visible = true;
    bool has_area = true;  // the last placement left more than 0.1 px in both directions
    bool interactive = true;
};

}  // namespace core::base
