#pragma once

#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane {

// The last pointer position (window pixels) the scene's UI saw; none without the scene, its UI
// or a position.
std::optional<glm::vec2> last_ui_pointer(core::engine::Engine& engine, std::uint64_t scene_id);
// Where x lies across the node's laid-out rectangle, in [0, 1]; 0 without scene, UI or node.
float slider_fraction(core::engine::Engine& engine, std::uint64_t scene_id, std::uint64_t node,
                      float x);
// The value a slider takes at fraction f of its width: Motion 0 to 2 in steps of 0.05, Render
// Scale 0.25 to 1 in steps of 0.05.
float slider_value_at(std::uint8_t slider, float f);

}  // namespace drelvane
