#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <optional>

#include "vulkan/records/render_target_anchor.h"

namespace core::engine {

struct EngineMessage;
struct MessageHub;
class Scene;

// The retained UI of one scene as the engine drives it; the UI toolkit provides it. Held by its
// scene and used under the scene's lock.
class SceneUi {
  public:
    virtual ~SceneUi() = default;

    // Feeds one engine message to the UI; true when it took the message, which stops the update
    // thread from offering it to lower scenes. Called with the UI taken out of `scene`.
    virtual bool handle_message(const EngineMessage& message, Scene& scene,
                                const MessageHub& hub) = 0;
    // One step of dt unscaled seconds; true while something still moves or the UI changed since
    // its last layout, and then the caller runs layout. False leaves the UI as it was drawn.
    virtual bool update(float dt) = 0;
    virtual void layout(const MessageHub& hub, Scene& scene) = 0;
    // Deep copy, for scenes that travel inside messages.
    virtual std::unique_ptr<SceneUi> clone() const = 0;

    // Last pointer position (cursor or touch), window pixels relative to the viewport.
    virtual std::optional<glm::vec2> pointer_position() const = 0;
    virtual void set_pointer_position(std::optional<glm::vec2> position) = 0;

    // Where the preview `target_id` anchored at `anchor` is shown; none when the anchored node
    // is not in the UI.
    virtual std::optional<vulkan::RenderTargetPlacement> resolve_anchor(
        const vulkan::UiAnchor& anchor, std::uint64_t target_id) const = 0;

    // Every node back to idle: a viewport change leaves nothing hovered or pressed.
    virtual void reset_node_states() = 0;

  protected:
    SceneUi() = default;
    SceneUi(const SceneUi&) = default;
    SceneUi& operator=(const SceneUi&) = default;
    SceneUi(SceneUi&&) = default;
    SceneUi& operator=(SceneUi&&) = default;
};

}  // namespace core::engine
