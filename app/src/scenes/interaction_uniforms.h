#pragma once

#include <glm/vec4.hpp>

#include <array>
#include <cstddef>

#include "base/rect.h"
#include "engine/interaction.h"

namespace core::base {
struct UiNode;
}  // namespace core::base

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace drelvane {

// The pointer, ripple and lock state of a scene as its shaders read it, in coordinates of the
// scene's own node (0..1, y downwards). Bytes 80 to 255 of the scene object block.
struct InteractionUniforms {
    static constexpr std::size_t kRippleSlots = 8;

    glm::vec4 event{0.0f};  // press energy, seconds since release, unlock age, awake
    glm::vec4 touch{0.0f};  // pointer position x, y, velocity x, y
    std::array<glm::vec4, kRippleSlots> ripples{};  // centre x, y, age, strength
    glm::vec4 extra{0.0f};  // since locked or off, since screen on, slots in use, hold time

    bool operator==(const InteractionUniforms&) const = default;
};

static_assert(sizeof(InteractionUniforms) == 176);
static_assert(offsetof(InteractionUniforms, event) == 0);
static_assert(offsetof(InteractionUniforms, touch) == 16);
static_assert(offsetof(InteractionUniforms, ripples) == 32);
static_assert(offsetof(InteractionUniforms, extra) == 160);

// The process-wide switches the conversion reads.
struct InteractionSwitches {
    float time_scale = 1.0f;
    bool touch_animation = true;
    bool unlock_animation = true;
};

// What every scene shows with motion switched off, whatever the pointer does.
InteractionUniforms motion_off_interaction();

// The interaction state, normalised to `viewport`, remapped onto `node` (both in window
// pixels); positions pass through unmapped while either rectangle has no area.
InteractionUniforms compute_interaction_uniforms(const core::engine::InteractionState& state,
                                                 const core::base::Rect& viewport,
                                                 const core::base::Rect& node,
                                                 const InteractionSwitches& switches);

// The same for a scene's node, with the switches as the process has them now.
InteractionUniforms compute_interaction_uniforms(const core::engine::Scene& scene,
                                                 const core::base::UiNode& node);

}  // namespace drelvane
