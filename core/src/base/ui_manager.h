#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/rect.h"
#include "base/ui_node.h"
#include "vulkan/render_target_anchor.h"

namespace core::engine {
struct EngineMessage;
struct MessageHub;
class Scene;
}  // namespace core::engine

namespace core::base {

// The retained UI tree of one scene, held by value in the scene and used under the scene's lock.
// This is the part the engine core drives: node records, the pointer, message feeding, stepping,
// placement and anchor resolution. Widgets attach to nodes by id.
class UiManager {
  public:
    UiManager() = default;
    UiManager(UiManager&&) noexcept = default;
    UiManager& operator=(UiManager&&) noexcept = default;
    ~UiManager() = default;

    // Adds a node under `parent` (a root without one) and returns its new id. Ids come from one
    // counter shared by every manager of the process, the first being 1. A parent that is not in
    // the tree leaves the node in no list: it is never placed.
    std::uint64_t spawn_node(std::optional<std::uint64_t> parent);

    // Feeds one engine message to the UI; true when a node took it, which stops the update
    // thread from offering it to lower scenes. Called with the UI taken out of `scene`.
    bool handle_message(const engine::EngineMessage& message, engine::Scene& scene,
                        const engine::MessageHub& hub);

    // One step of dt unscaled seconds; true while something still moves, and then the caller
    // runs layout.
    bool update(float dt);

    // Places every root, last root first, and its subtree.
    void layout(const engine::MessageHub& hub, engine::Scene& scene);

    // Deep copy, for scenes that travel inside messages.
    UiManager clone() const;

    // Where the preview `target_id` anchored at `anchor` is shown; none when the anchored node
    // is not in the tree.
    std::optional<vulkan::RenderTargetPlacement> resolve_anchor(const vulkan::UiAnchor& anchor,
                                                                std::uint64_t target_id) const;

    std::unordered_map<std::uint64_t, UiNode> nodes;
    std::vector<std::uint64_t> roots;  // spawn order
    // Last pointer position (cursor or touch), window pixels relative to the viewport. The
    // update thread keeps it equal to the engine's pointer position.
    std::optional<glm::vec2> pointer;
    std::optional<Rect> viewport;  // the rounded UI viewport of the last ViewportChanged
    float scale = 1.0f;            // the window's scale factor
    bool enabled = true;           // while false only ViewportChanged is handled
    bool touch_mode = false;       // the last pointer input came from touch
    bool touch_down = false;

  private:
    UiManager(const UiManager&) = default;  // through clone() only
    UiManager& operator=(const UiManager&) = default;

    void place(std::uint64_t id, const Rect* parent_clip);
};

}  // namespace core::base
