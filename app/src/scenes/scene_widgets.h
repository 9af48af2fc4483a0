#pragma once

#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>

#include "base/widget.h"
#include "scenes/interaction_uniforms.h"

namespace drelvane {

// What one step of a scene widget adds to the interaction state: the scene's own clock (the
// shaders' `dim`.z) and its scene-specific `bg` vector.
struct SceneStep {
    float clock = 0.0f;
    glm::vec4 bg{0.0f};
};

// The common body of the quad scene widgets: each step it writes its entity's placement over
// the node and its object parameters, from the interaction state and the scene's own `step`.
// Scenes are always animating and always interactive.
template <class Self>
class SceneWidget : public core::base::Widget {
  public:
    std::uint64_t entity_id() const override { return entity; }
    void update(core::engine::Scene& scene, const core::base::UiNode& node) override;
    std::unique_ptr<core::base::Widget> box_clone() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
    bool is_animating() const override { return true; }
    bool is_interactive() const override { return true; }

    std::uint64_t entity = 0;

  protected:
    SceneWidget() = default;
    explicit SceneWidget(std::uint64_t entity_id) : entity(entity_id) {}
};

// Writes one step's parameters; `raised` draws the quad one unit in front.
void store_scene_step(core::engine::Scene& scene, const core::base::UiNode& node,
                      std::uint64_t entity, float time, const InteractionUniforms& u,
                      const SceneStep& step, bool raised);
// The interaction state of the node, read at the start of every step.
InteractionUniforms scene_interaction(const core::engine::Scene& scene,
                                      const core::base::UiNode& node);
float scene_animation_time();

template <class Self>
void SceneWidget<Self>::update(core::engine::Scene& scene, const core::base::UiNode& node) {
    const float t = scene_animation_time();
    const InteractionUniforms u = scene_interaction(scene, node);
    const SceneStep step = static_cast<Self&>(*this).step(u, t);
    store_scene_step(scene, node, entity, t, u, step, Self::kRaised);
}

// A scene whose shader runs on the animation time alone.
template <class Tag>
class PlainSceneWidget final : public SceneWidget<PlainSceneWidget<Tag>> {
  public:
    static constexpr bool kRaised = false;
    PlainSceneWidget() = default;
    explicit PlainSceneWidget(std::uint64_t entity_id)
        : SceneWidget<PlainSceneWidget<Tag>>(entity_id) {}
    SceneStep step(const InteractionUniforms&, float) { return {}; }
};

// A scene whose shader also reads a scene time that an unlock pushes forward.
template <class Tag>
class TimedSceneWidget final : public SceneWidget<TimedSceneWidget<Tag>> {
  public:
    static constexpr bool kRaised = false;
    TimedSceneWidget() = default;
    explicit TimedSceneWidget(std::uint64_t entity_id)
        : SceneWidget<TimedSceneWidget<Tag>>(entity_id) {}
    SceneStep step(const InteractionUniforms& u, float t);

    float last_clock = 0.0f;
    float scene_time = 0.0f;
};

namespace scene_tag {
struct YinYang;
struct PlasmaRing;
struct Love;
struct Fire;
struct Lava;
struct ShaderScene;
}  // namespace scene_tag

using YinYangWidget = PlainSceneWidget<scene_tag::YinYang>;
using PlasmaRingWidget = PlainSceneWidget<scene_tag::PlasmaRing>;
using LoveWidget = PlainSceneWidget<scene_tag::Love>;
using FireWidget = PlainSceneWidget<scene_tag::Fire>;
using LavaWidget = TimedSceneWidget<scene_tag::Lava>;
// Every scene drawn by one fragment shader over the shared quad (ids 10 to 28).
using ShaderSceneWidget = TimedSceneWidget<scene_tag::ShaderScene>;

// A timed scene with four random seeds in `bg`.
class CloudsWidget final : public SceneWidget<CloudsWidget> {
  public:
    static constexpr bool kRaised = false;
    CloudsWidget() = default;
    CloudsWidget(std::array<float, 4> seed_values, std::uint64_t entity_id)
        : SceneWidget(entity_id), seeds(seed_values) {}
    SceneStep step(const InteractionUniforms& u, float t);

    std::array<float, 4> seeds{};
    float last_clock = 0.0f;
    float scene_time = 0.0f;
};

// The star tunnel: a held press speeds it up; the smoothed speed drives a phase the shader
// reads as its clock and the speed itself goes to `bg`.x. Drawn raised.
class WarpWidget final : public SceneWidget<WarpWidget> {
  public:
    static constexpr bool kRaised = true;
    WarpWidget() = default;
    explicit WarpWidget(std::uint64_t entity_id) : SceneWidget(entity_id) {}
    SceneStep step(const InteractionUniforms& u, float t);

    float last_clock = 0.0f;
    float speed = 0.0f;
    float phase = 0.0f;
};

// A scene with one colour of its own in `bg`, which the application's theme may replace.
class TilesWidget final : public SceneWidget<TilesWidget> {
  public:
    static constexpr bool kRaised = false;
    TilesWidget() = default;
    TilesWidget(core::base::Rgba colour, std::uint64_t entity_id)
        : SceneWidget(entity_id), color(colour) {}
    SceneStep step(const InteractionUniforms& u, float t);
    void set_color(std::int32_t state, const core::base::Rgba& colour) override;

    core::base::Rgba color{};
};

// A colour like Tiles, and an eased press that only a held press moves much.
class LavaLampWidget final : public SceneWidget<LavaLampWidget> {
  public:
    static constexpr bool kRaised = false;
    LavaLampWidget() = default;
    LavaLampWidget(core::base::Rgba colour, std::uint64_t entity_id)
        : SceneWidget(entity_id), color(colour) {}
    SceneStep step(const InteractionUniforms& u, float t);
    void set_color(std::int32_t state, const core::base::Rgba& colour) override;

    core::base::Rgba color{};
    float last_clock = 0.0f;
    float eased_press = 0.0f;
};

}  // namespace drelvane
