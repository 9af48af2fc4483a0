#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/rect.h"
#include "base/ui_node.h"
#include "engine/scene_ui.h"
#include "vulkan/render_target_anchor.h"

namespace core::base {

// The retained UI tree of one scene, held by the scene and used under the scene's lock: node
// records, the pointer, message feeding, stepping, placement and anchor resolution. Widgets
// attach to nodes by id.
class UiManager final : public engine::SceneUi {
  public:
    UiManager() = default;
    UiManager(UiManager&&) noexcept = default;
    UiManager& operator=(UiManager&&) noexcept = default;
    ~UiManager() override = default;

    // Adds a node under `parent` (a root without one) and returns its new id. Ids come from one
    // counter shared by every manager of the process, the first being 1. A parent that is not in
    // the tree leaves the node in no list: it is never placed.
    std::uint64_t spawn_node(std::optional<std::uint64_t> parent);

    // True when a node took the message.
    bool handle_message(const engine::EngineMessage& message, engine::Scene& scene,
                        const engine::MessageHub& hub) override;
    bool update(float dt) override;
    // Places every root, last root first, and its subtree.
    void layout(const engine::MessageHub& hub, engine::Scene& scene) override;
    std::unique_ptr<engine::SceneUi> clone() const override;
    std::optional<glm::vec2> pointer_position() const override { return pointer; }
    void set_pointer_position(std::optional<glm::vec2> position) override { pointer = position; }
    std::optional<vulkan::RenderTargetPlacement> resolve_anchor(
        const vulkan::UiAnchor& anchor, std::uint64_t target_id) const override;
    void reset_node_states() override;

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

// The scene's UI manager, installed first when the scene has no UI. A UI of another kind stops
// the thread.
UiManager& ui_manager(engine::Scene& scene);
// Null when the scene has no UI or one of another kind.
const UiManager* find_ui_manager(const engine::Scene& scene);

}  // namespace core::base
