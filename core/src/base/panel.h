#pragma once

#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/state_color.h"
#include "base/ui_clock.h"
#include "base/widget.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace core::base {

inline constexpr const char* kPanelMeshName = "engine_panel_mesh";
inline constexpr const char* kPanelPipelineName = "engine_panel_pipeline";

// The panel's part of its object block, after the model matrix (std140).
struct PanelUniforms {
    glm::vec4 dim{0.0f};               // node layout width, height
    glm::vec4 rect_render{0.0f};       // the node's visual rectangle
    glm::vec4 color{0.0f};             // fill
    glm::vec4 border_thickness{0.0f};  // left, top, right, bottom; scaled
    glm::vec4 border_color{0.0f};
    glm::vec4 corner_radius{0.0f};  // scaled, in every lane

    bool operator==(const PanelUniforms&) const = default;
};
static_assert(sizeof(PanelUniforms) == 96);

// A rounded rectangle with an optional border, each with a colour per interaction state: the
// background of pages, tiles, buttons, sliders and scrollbars. Draws one entity, the unit quad
// stretched over the node, and writes it only when what it draws changes.
class Panel final : public Widget {
  public:
    // Adds the panel mesh and pipeline to the scene unless it has them, and the panel's
    // entity; no colours yet.
    explicit Panel(engine::Scene& scene, UiClock clock = steady_ui_now);

    // The fill of one state, at once (no transition, opacity not applied): for building.
    void set_color_at_once(std::int32_t state, const Rgba& color);
    // The border of one state, at once, thickness in unscaled pixels (left, top, right,
    // bottom).
    void set_border(std::int32_t state, const std::array<float, 4>& thickness, const Rgba& color);
    void remove_entity(engine::Scene& scene);

    std::uint64_t entity_id() const override { return entity_; }
    void update(engine::Scene& scene, const UiNode& node) override;
    std::unique_ptr<Widget> box_clone() const override;
    bool is_animating() const override;
    bool needs_update() const override { return unwritten_; }
    void set_opacity(float opacity) override;
    void set_corner_radius(float radius) override;
    // With a transition from the colour shown now.
    void set_color(std::int32_t state, const Rgba& color) override;
    void set_border_color(std::int32_t state, const Rgba& color) override;
    bool is_interactive() const override { return true; }

    const std::vector<StateColor>& fills() const { return fills_; }
    const std::vector<StateBorder>& borders() const { return borders_; }
    float opacity() const { return opacity_; }
    float corner_radius() const { return corner_radius_; }
    const std::optional<PanelUniforms>& last_uniforms() const { return last_uniforms_; }

  private:
    bool transition_runs() const;
    void apply_opacity();

    std::optional<PanelUniforms> last_uniforms_;
    std::vector<StateColor> fills_;
    std::vector<StateBorder> borders_;
    std::uint64_t entity_ = 0;
    float opacity_ = 1.0f;
    float corner_radius_ = 0.0f;
    bool unwritten_ = false;  // a setter changed something the next update draws
    UiClock clock_;
};

}  // namespace core::base
