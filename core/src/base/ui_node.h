#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/node_layout.h"
#include "base/rect.h"

namespace core::engine {
struct EngineMessage;
struct MessageHub;
}  // namespace core::engine

namespace core::base {

// Interaction states of a node; widgets keep one colour per state.
inline constexpr std::int32_t kNodeInert = 0;  // never changes
inline constexpr std::int32_t kNodeIdle = 1;
inline constexpr std::int32_t kNodeHover = 2;
inline constexpr std::int32_t kNodePressed = 3;

// One node of a scene's UI tree. Plain record: the application and the engine read and write
// its fields directly.
struct UiNode {
    std::optional<std::uint64_t> parent;  // none for a root
    NodeLayout layout;
    Rect layout_rect;                     // the layout resolved in the parent's layout rectangle
    Rect visual_rect;                     // layout_rect moved by the ancestors' scrolling
    Rect clip_rect;                       // visual_rect cut to the parent's clip
    std::vector<std::uint64_t> children;  // drawing order, later on top
    std::uint64_t id = 0;
    glm::vec2 scroll_offset{0.0f};         // of the children; y only, 0 or below
    glm::vec2 content_size{0.0f};          // extent of the children with their trailing margins
    std::optional<glm::vec2> touch_press;  // where the touch that pressed the node went down
    std::int32_t state = kNodeIdle;
    float scale = 1.0f;  // the UI scale of the last placement
    bool visible = true;
    bool has_area = true;  // the last placement left more than 0.1 px in both directions
    bool scrollable = false;
    bool pinned = false;  // does not follow the parent's scrolling
    bool interactive = true;
    bool skip_layout_update = false;  // the node pass leaves the widget alone

    // Moves `child` to the end of the list (drawn last); other ids are ignored.
    void move_child_to_end(std::uint64_t child);

    // The node's hover and press state machine for one message, with the pointer already
    // updated by it. Sends UiClick and UiDrag to the main thread; true when the pointer is
    // inside the node's clip rectangle.
    bool update_pointer_state(const engine::MessageHub& hub, const engine::EngineMessage& message,
                              std::optional<glm::vec2> pointer, bool hover_allowed);
};

}  // namespace core::base
