/*
 * Draws a parsed path on a quad whose colour pulses with time. The constructor registers mesh and
 * pipeline, chooses the window of the path to show and creates the entity. Each update derives the
 * colour from the time since construction and writes transform and uniforms, provided the scene
 * still finds the entity.
 */
#include "base/svg/svg_widget.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "embedded/base_shaders.h"
#include "engine/builtin_drawable.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/unit_quad.h"
#include "vulkan/records/vertex_layouts.h"

namespace core::base {

namespace {

// Depth is neither tested nor written, so draw order alone decides what lies on top. Blending is
// needed because the glow colours have an alpha of at most 0.5.
vulkan::PipelineDesc path_pipeline() {
    vulkan::PipelineDesc desc = engine::builtin_pipeline(
        kSvgPathPipelineName, embedded::base_shaders::svg_path_vert,
        embedded::base_shaders::svg_path_frag, vulkan::VertexPosTex::binding_description(0),
        vulkan::VertexPosTex::attribute_descriptions(0, 0, 1));
    desc.cull_mode = VK_CULL_MODE_NONE;
    desc.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    desc.depth_compare_op = VK_COMPARE_OP_ALWAYS;
    desc.alpha_blend = true;
    desc.depth_test = false;
    desc.depth_write = false;
    return desc;
}

// Smoothstep: 0 and 1 map to themselves with zero slope, so a hump's rise and fall join without a
// kink.
float smooth(float x) {
    return (3.0f - 2.0f * x) * x * x;
}

// The hump of one period phase f in [0, 1).
float hump(float f) {
    if (f < 0.25f) {
        return smooth(4.0f * f);
    }
    if (f < 0.5f) {
        return smooth(4.0f * (0.5f - f));
    }
    return 0.0f;
}

float fract(float x) {
    return x - std::floor(x);
}

bool glows(SvgKind kind) {
    return kind == SvgKind::GlowLate || kind == SvgKind::Glow;
}

}  // namespace

SvgPulses svg_pulses(float seconds) {
    // One period lasts 2.4 s, and b runs half a period behind a. Each hump fills only half its
    // period, so at most one is nonzero: a peaks at 0.6 s, b at 1.8 s.
    const float f = fract(seconds / 2.4f);
    return {hump(f), hump(fract(f + 0.5f))};
}

Rgba SvgWidget::color_at(SvgKind kind, float seconds) {
    const SvgPulses p = svg_pulses(seconds);
    switch (kind) {
        case SvgKind::Dim:
            // With at most one pulse active, the mean reaches 0.5, so green runs from 0.013 to
            // 0.029.
            return {0.0f, 0.013f + 0.032f * (p.a + p.b) / 2.0f, 0.0f, 1.0f};
        case SvgKind::PulseLate:
            return {0.0f, 0.216f + 0.334f * p.b, 0.0f, 1.0f};
        case SvgKind::Pulse:
            return {0.0f, 0.5f + 0.5f * p.a, 0.0f, 1.0f};
        case SvgKind::GlowLate:
            return {0.0f, 1.0f, 0.0f, 0.5f * p.b};
        case SvgKind::Glow:
            return {0.0f, 1.0f, 0.0f, 0.5f * p.a};
    }
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

SvgWidget::SvgWidget(engine::Scene& scene, const SvgPath& path, SvgKind kind, UiClock clock)
    : block_(path.block), kind_(kind), clock_(std::move(clock)) {
    // Must come before the entity is built, which refers to mesh and pipeline by name.
    engine::register_builtin(
        scene, kSvgPathMeshName, [] { return engine::unit_quad_mesh(kSvgPathMeshName); },
        kSvgPathPipelineName, path_pipeline);
    block_.col = {0.0f, 1.0f, 0.0f, 1.0f};
    block_.config = {1.0f, glows(kind) ? 1.0f : 0.0f, 0.0f, 0.0f};
    bounds_ = SvgPath::uv_bounds(block_, glows(kind) ? 0.07f : 0.03f);
    auto builder = scene.entity<SvgPathBlock>(kSvgPathMeshName, kSvgPathPipelineName);
    builder.uniform = block_;
    builder.without_shadows();
    entity_ = builder.build();
    created_ = clock_();
}

void SvgWidget::update(engine::Scene& scene, const UiNode& node) {
    const Rgba c = color_at(kind_, seconds_between(created_, clock_()));
    const Rect& r = node.visual_rect;
    // A collapsed node still gets one pixel, so neither the scale nor the drawn size becomes zero.
    const float width = std::max(r.width, 1.0f);
    const float height = std::max(r.height, 1.0f);
    SvgPathBlock written = block_;
    written.dim = {bounds_[0], bounds_[1], width, height};
    written.col = {c[0], c[1], c[2], c[3]};
    // The last two lanes are the window's size, not its far corner: bounds from 0.1 to 0.8 give
    // 0.7.
    written.config = {block_.config.x, block_.config.y, bounds_[2] - bounds_[0],
                      bounds_[3] - bounds_[1]};
    if (scene.find_entity(entity_) != nullptr) {
        scene.set_entity_transform(entity_, {r.x, r.y, 0.0f}, {width, height, 1.0f});
        scene.set_entity_uniforms(entity_, written);
    }
}

std::unique_ptr<Widget> SvgWidget::box_clone() const {
    return std::make_unique<SvgWidget>(*this);
}

}  // namespace core::base
