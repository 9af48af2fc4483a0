/*
 * Computes the clock and `bg` vector that a scene adds to its shader parameters at each update.
 * SceneWidget::update reads the animation time and the node's interaction state, calls the
 * widget's own `step`, and passes the result to store_scene_step, which adds the node's size and
 * writes the parameters raised or flat. Smoothed values live in the widget's fields between steps.
 */
#include "scenes/scene_widgets.h"

#include <algorithm>
#include <cmath>

#include "base/ui_node.h"
#include "engine/animation_clock.h"
#include "scenes/object_params.h"
#include "scenes/scene_clock.h"
#include "scenes/scene_entity.h"

namespace drelvane {

namespace {

glm::vec4 as_vec4(const core::base::Rgba& c) {
    return {c[0], c[1], c[2], c[3]};
}

}  // namespace

void store_scene_step(core::engine::Scene& scene, const core::base::UiNode& node,
                      std::uint64_t entity, float time, const InteractionUniforms& u,
                      const SceneStep& step, bool raised) {
    const ObjectParams params{
        {node.layout_rect.width, node.layout_rect.height, step.clock, time}, u, step.bg};
    if (raised) {
        store_object_params_raised(scene, entity, node, params);
    } else {
        store_object_params(scene, entity, node, params);
    }
}

InteractionUniforms scene_interaction(const core::engine::Scene& scene,
                                      const core::base::UiNode& node) {
    return compute_interaction_uniforms(scene, node);
}

float scene_animation_time() {
    return core::engine::animation_time();
}

template <class Tag>
SceneStep TimedSceneWidget<Tag>::step(const InteractionUniforms& u, float t) {
    scene_time = advance_scene_time(scene_time, u, clock_delta(last_clock, t));
    return {scene_time, glm::vec4(0.0f)};
}

// `step` is defined only in this file, so a new TimedSceneWidget tag needs its own line here to
// link.
template class TimedSceneWidget<scene_tag::Lava>;
template class TimedSceneWidget<scene_tag::ShaderScene>;

SceneStep CloudsWidget::step(const InteractionUniforms& u, float t) {
    scene_time = advance_scene_time(scene_time, u, clock_delta(last_clock, t));
    return {scene_time, {seeds[0], seeds[1], seeds[2], seeds[3]}};
}

SceneStep WarpWidget::step(const InteractionUniforms& u, float t) {
    const float dt = clock_delta(last_clock, t);
    // The share of the gap covered depends on dt, which makes the easing independent of frame
    // rate: dt = 0.1 covers 1 - e^-0.8, about 55%.
    speed += (1.0f - std::exp(-8.0f * dt)) * (u.event.x - speed);
    const float advanced = phase + dt * speed * 1.1f;
    // Keeps the fraction only, 1.1 becoming 0.1, so the phase never grows until float precision
    // suffers.
    phase = advanced - std::trunc(advanced);
    return {phase, {speed, 0.0f, 0.0f, 0.0f}};
}

SceneStep TilesWidget::step(const InteractionUniforms&, float) {
    return {0.0f, as_vec4(color)};
}

void TilesWidget::set_color(std::int32_t, const core::base::Rgba& colour) {
    color = colour;
}

SceneStep LavaLampWidget::step(const InteractionUniforms& u, float t) {
    const float dt = clock_delta(last_clock, t);
    // Ramps `extra.w` from 0.15 to 0.6 onto 0 to 1; 0.375 gives 0.5.
    const float e = std::clamp((u.extra.w - 0.15f) / 0.45f, 0.0f, 1.0f);
    // Squared press times a smoothstep of e: 0.5 and 0.5 give 0.25 * 0.5 = 0.125.
    const float target = u.event.x * u.event.x * e * e * (3.0f - 2.0f * e);
    eased_press += (1.0f - std::exp(-3.5f * dt)) * (target - eased_press);
    return {eased_press, as_vec4(color)};
}

void LavaLampWidget::set_color(std::int32_t, const core::base::Rgba& colour) {
    color = colour;
}

}  // namespace drelvane
