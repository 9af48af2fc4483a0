/*
 * Converts a scene's interaction state into the vectors its shaders read. The scene overload
 * gathers the viewport, the node's layout rectangle and the current switches, then hands them to
 * the pure overload, which remaps coordinates, blanks what the switches turn off and finally
 * counts ripple slots. With the time scale at or below the motion threshold, fixed values are
 * returned and the state is not read.
 */
#include "scenes/interaction_uniforms.h"

#include "base/ui_node.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"

namespace drelvane {

namespace {

using core::engine::kLongAgo;

constexpr glm::vec4 kNeutralTouch{0.5f, 0.5f, 0.0f, 0.0f};

bool has_area(const core::base::Rect& r) {
    return r.width > 0.0f && r.height > 0.0f;
}

}  // namespace

InteractionUniforms motion_off_interaction() {
    InteractionUniforms u;
    u.event = {0.0f, kLongAgo, kLongAgo, 1.0f};
    u.touch = kNeutralTouch;
    u.extra = {kLongAgo, kLongAgo, 0.0f, 0.0f};
    return u;
}

InteractionUniforms compute_interaction_uniforms(const core::engine::InteractionState& state,
                                                 const core::base::Rect& viewport,
                                                 const core::base::Rect& node,
                                                 const InteractionSwitches& switches) {
    if (switches.time_scale <= core::engine::kMotionThreshold) {
        return motion_off_interaction();
    }
    const bool remap = has_area(viewport) && has_area(node);
    auto position = [&](glm::vec2 p) {
        if (!remap) {
            return p;
        }
        // Goes through window pixels: with the viewport at 0 and 1000 wide, and the node at 100
        // and 500 wide, 0.5 becomes (500 - 100) / 500 = 0.8. A pointer outside the node lands
        // outside 0..1.
        return glm::vec2((viewport.x + p.x * viewport.width - node.x) / node.width,
                         (viewport.y + p.y * viewport.height - node.y) / node.height);
    };
    glm::vec2 velocity = state.velocity;
    if (remap) {
        // A velocity is a difference of positions, so the offsets cancel and only the size ratio
        // applies.
        velocity *= glm::vec2(viewport.width / node.width, viewport.height / node.height);
    }

    InteractionUniforms u;
    u.event = {state.press, state.since_press, state.unlock_age, state.unlocked};
    const glm::vec2 pointer = position(state.position);
    u.touch = {pointer.x, pointer.y, velocity.x, velocity.y};
    for (std::size_t i = 0; i < InteractionUniforms::kRippleSlots; ++i) {
        const core::engine::Ripple& r = state.ripple_slots[i];
        const glm::vec2 centre = position(r.position);
        u.ripples[i] = {centre.x, centre.y, r.age, r.strength};
    }
    // Must precede the slot count below, so that cleared ripples give 0 slots.
    if (!switches.touch_animation) {
        u.touch = kNeutralTouch;
        u.ripples = {};
        u.event.x = 0.0f;
        u.event.y = kLongAgo;
    }
    if (!switches.unlock_animation) {
        u.event.z = kLongAgo;
        u.event.w = 1.0f;
    }
    float slots = 0.0f;
    // Finds the last live slot, not the number of live ones: with slots 0 and 3 live the result is
    // 4, so a loop up to it still reaches slot 3 across the gap.
    for (std::size_t i = InteractionUniforms::kRippleSlots; i > 0; --i) {
        if (u.ripples[i - 1].w > 0.0f) {
            slots = static_cast<float>(i);
            break;
        }
    }
    u.extra = {state.lock_age, state.wake_age, slots, state.hold_time};
    return u;
}

InteractionUniforms compute_interaction_uniforms(const core::engine::Scene& scene,
                                                 const core::base::UiNode& node) {
    const auto& v = scene.viewport_rect;
    const InteractionSwitches switches{core::engine::time_scale(),
                                       core::engine::touch_animation_enabled(),
                                       core::engine::unlock_animation_enabled()};
    return compute_interaction_uniforms(scene.interaction, core::base::Rect{v[0], v[1], v[2], v[3]},
                                        node.layout_rect, switches);
}

}  // namespace drelvane
