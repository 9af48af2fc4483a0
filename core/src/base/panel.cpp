/*
 * Draws a rectangle with a fill and a border whose colours depend on the node's state and can fade
 * over time. Setters record colours per state, and update advances running fades, picks the
 * entries for the current state and sends a uniform block to the scene if it changed. Targets are
 * stored without the panel's opacity, which is multiplied in when the shown colour is computed. An
 * entry is fading for as long as its start time is set, and that is what is_animating reports.
 */
#include "base/panel.h"

#include <algorithm>
#include <utility>

#include "embedded/base_shaders.h"
#include "engine/builtin_drawable.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/unit_quad.h"
#include "vulkan/records/vertex_layouts.h"

namespace core::base {

namespace {

vulkan::PipelineDesc panel_pipeline() {
    vulkan::PipelineDesc desc = engine::builtin_pipeline(
        kPanelPipelineName, embedded::base_shaders::panel_vert, embedded::base_shaders::panel_frag,
        vulkan::VertexPosTex::binding_description(0),
        vulkan::VertexPosTex::attribute_descriptions(0, 0, 1));
    // The UI camera puts y down, which turns the quad's winding around: its front faces are
    // the ones facing away.
    desc.cull_mode = VK_CULL_MODE_FRONT_BIT;
    desc.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // Depth is neither tested nor written, so overlapping panels are layered by the order in which
    // they are drawn.
    desc.depth_compare_op = VK_COMPARE_OP_ALWAYS;
    desc.alpha_blend = true;
    desc.depth_test = false;
    desc.depth_write = false;
    return desc;
}

Rgba with_opacity(const Rgba& color, float opacity) {
    return {color[0], color[1], color[2], color[3] * opacity};
}

Rgba mix(const Rgba& from, const Rgba& to, float progress) {
    Rgba out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = progress * to[i] + (1.0f - progress) * from[i];
    }
    return out;
}

glm::vec4 vec(const Rgba& c) {
    return {c[0], c[1], c[2], c[3]};
}

// Moves a running transition on; at its end the entry stops animating.
template <class Entry>
void advance(Entry& entry, float opacity, UiInstant now) {
    if (!entry.start) {
        return;
    }
    const float progress = transition_progress(seconds_between(*entry.start, now));
    // Opacity is applied on the way to the target: a target alpha of 1 at opacity 0.5 ends the
    // fade at 0.5.
    entry.current = mix(entry.from, with_opacity(entry.target, opacity), progress);
    if (progress >= 1.0f) {
        entry.start.reset();
    }
}

// A new target, faded to from the colour shown now; true when the state had no entry.
template <class Entry>
bool retarget(std::vector<Entry>& entries, std::int32_t state, const Rgba& color, UiInstant now) {
    for (Entry& entry : entries) {
        if (entry.state != state) {
            continue;
        }
        // Setting the same target again must not restart the clock, or a caller repeating it would
        // hold the fade at its beginning. Starting from the current colour lets a fade be
        // redirected halfway without a jump.
        if (entry.target != color) {
            entry.from = entry.current;
            entry.target = color;
            entry.start = now;
        }
        return false;
    }
    return true;
}

}  // namespace

Panel::Panel(engine::Scene& scene, UiClock clock) : clock_(std::move(clock)) {
    // The mesh and pipeline are registered first because the entity below refers to them by name.
    engine::register_builtin(
        scene, kPanelMeshName, [] { return engine::unit_quad_mesh(kPanelMeshName); },
        kPanelPipelineName, panel_pipeline);
    auto builder = scene.entity(kPanelMeshName, kPanelPipelineName);
    builder.without_shadows();
    entity_ = builder.build();
}

void Panel::set_color_at_once(std::int32_t state, const Rgba& color) {
    // Marks a change that update has not handled yet; update clears the flag.
    unwritten_ = true;
    for (StateColor& fill : fills_) {
        if (fill.state == state) {
            fill.from = fill.current;
            fill.current = color;
            fill.target = color;
            // Clearing the start time ends a fade in progress, which would otherwise overwrite
            // this colour at the next update.
            fill.start.reset();
            return;
        }
    }
    fills_.push_back({std::nullopt, color, color, color, state});
}

void Panel::set_border(std::int32_t state, const std::array<float, 4>& thickness,
                       const Rgba& color) {
    unwritten_ = true;
    for (StateBorder& border : borders_) {
        if (border.state == state) {
            border.from = border.current;
            border.current = color;
            border.target = color;
            // Thickness changes at once and is kept unscaled; update multiplies it by the node's
            // scale.
            border.thickness = thickness;
            border.start.reset();
            return;
        }
    }
    borders_.push_back({std::nullopt, thickness, color, color, color, state});
}

void Panel::remove_entity(engine::Scene& scene) {
    scene.remove_entity(entity_);
}

void Panel::update(engine::Scene& scene, const UiNode& node) {
    unwritten_ = false;
    // The clock is read once and shared, so fills and borders with the same start stay in step.
    // Without a running fade it is not read at all.
    if (transition_runs()) {
        const UiInstant now = clock_();
        for (StateColor& fill : fills_) {
            advance(fill, opacity_, now);
        }
        for (StateBorder& border : borders_) {
            advance(border, opacity_, now);
        }
    }

    Rgba color{};
    // Of the entries at or below the node's state, the one added last wins. With entries for 0 and
    // then 2, state 1 shows the first and state 2 the second.
    for (const StateColor& fill : fills_) {
        if (fill.state <= node.state) {
            color = fill.current;
        }
    }
    const StateBorder* border = nullptr;
    // Borders are ranked by state instead of by insertion, and a later entry wins a tie. The
    // ranking compares low bytes, so -1 counts as 255.
    for (const StateBorder& entry : borders_) {
        if (entry.state <= node.state &&
            (border == nullptr ||
             static_cast<std::uint8_t>(entry.state) >= static_cast<std::uint8_t>(border->state))) {
            border = &entry;
        }
    }

    const Rect& r = node.visual_rect;
    PanelUniforms block;
    // The shader gets the layout size here, while the quad's position and size come from the
    // visual rectangle, which may differ.
    block.dim = {node.layout_rect.width, node.layout_rect.height, 0.0f, 0.0f};
    block.rect_render = {r.x, r.y, r.width, r.height};
    block.color = vec(color);
    if (border != nullptr) {
        const auto& t = border->thickness;
        block.border_thickness = glm::vec4(t[0], t[1], t[2], t[3]) * node.scale;
        block.border_color = vec(border->current);
    }
    block.corner_radius = glm::vec4(corner_radius_ * node.scale);

    // An identical block means nothing visible changed, so the scene is left alone.
    if (last_uniforms_ == block) {
        return;
    }
    last_uniforms_ = block;
    if (scene.find_entity(entity_) != nullptr) {
        // The mesh is a unit quad, so the rectangle's width and height serve directly as its
        // scale.
        scene.set_entity_transform(entity_, {r.x, r.y, 1.0f}, {r.width, r.height, 1.0f});
        scene.set_entity_uniforms(entity_, block);
    }
}

std::unique_ptr<Widget> Panel::box_clone() const {
    return std::make_unique<Panel>(*this);
}

bool Panel::is_animating() const {
    return transition_runs();
}

bool Panel::transition_runs() const {
    return std::any_of(fills_.begin(), fills_.end(), [](const auto& f) { return f.start; }) ||
           std::any_of(borders_.begin(), borders_.end(), [](const auto& b) { return b.start; });
}

void Panel::set_opacity(float opacity) {
    const float clamped = std::clamp(opacity, 0.0f, 1.0f);
    // The scrollbars are given their opacity every step; only a new one needs drawing.
    unwritten_ = unwritten_ || clamped != opacity_;
    opacity_ = clamped;
    apply_opacity();
}

void Panel::apply_opacity() {
    // Jumps to the target at the present opacity and ends fades in progress. Working from target
    // rather than current keeps repeated calls from multiplying the opacity in again.
    for (StateColor& fill : fills_) {
        fill.from = fill.current;
        fill.current = with_opacity(fill.target, opacity_);
        fill.start.reset();
    }
    for (StateBorder& border : borders_) {
        border.from = border.current;
        border.current = with_opacity(border.target, opacity_);
        border.start.reset();
    }
}

void Panel::set_corner_radius(float radius) {
    const float kept = radius > 0.0f ? radius : 0.0f;  // NaN too
    unwritten_ = unwritten_ || kept != corner_radius_;
    corner_radius_ = kept;
}

// A new target fades in and so animates; only a new state's colour is drawn at once.
void Panel::set_color(std::int32_t state, const Rgba& color) {
    if (retarget(fills_, state, color, clock_())) {
        fills_.push_back({std::nullopt, color, color, color, state});
        // The new entry starts with its plain colour, so the opacity still has to be applied. This
        // runs over all entries and therefore also ends fades in other states.
        apply_opacity();
        unwritten_ = true;
    }
}

void Panel::set_border_color(std::int32_t state, const Rgba& color) {
    if (retarget(borders_, state, color, clock_())) {
        // A border first created through its colour is 1 thick on all four sides before scaling;
        // an existing one keeps its thickness.
        borders_.push_back({std::nullopt, {1.0f, 1.0f, 1.0f, 1.0f}, color, color, color, state});
        apply_opacity();
        unwritten_ = true;
    }
}

}  // namespace core::base
