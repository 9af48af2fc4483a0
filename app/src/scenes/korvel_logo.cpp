/*
 * Builds a logo as a stack of glyph entities sharing one quad mesh and one pipeline, and animates
 * them together. build_logo registers the shared resources, then add_logo_glyph creates an entity
 * per layer and records its id in the glyph. On each update the widget derives one beat and one
 * swell for the whole logo, and place_logo_glyph turns them into the parameters stored for each
 * entity. The glyphs themselves are not changed by an update.
 */
#include "scenes/korvel_logo.h"

#include <string>
#include <utility>

#include "base/font/shared_font.h"
#include "base/ui_node.h"
#include "embedded/base_shaders.h"
#include "engine/scene.h"
#include "engine/unit_quad.h"
#include "scenes/interaction_uniforms.h"
#include "scenes/scene_entity.h"
#include "scenes/scene_quad.h"
#include "util/panic.h"
#include "vulkan/records/vertex_layouts.h"

namespace drelvane {

namespace {

// Both names serve as lookup keys in the scene, so a mesh or pipeline already registered under
// them is reused, not added again.
constexpr const char* kMesh = "engine_svg_path_mesh";
constexpr const char* kPipeline = "engine_svg_path_pipeline";

std::vector<std::uint8_t> copy_of(const core::util::EmbeddedBlob& blob) {
    return {blob.data, blob.data + blob.size};
}

core::vulkan::PipelineDesc path_pipeline() {
    using core::vulkan::VertexPosTex;
    auto desc = core::vulkan::PipelineDesc::create(kPipeline)
                    .with_shaders(copy_of(embedded::base_shaders::svg_path_vert),
                                  copy_of(embedded::base_shaders::svg_path_frag))
                    .with_vertex_input(VertexPosTex::binding_description(0),
                                       VertexPosTex::attribute_descriptions(0, 0, 1))
                    .with_set_layout(0, {})
                    .with_set_layout(
                        1, {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                             VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}});
    // Overlapping layers blend with what is already drawn; with depth testing and writing off, no
    // layer can hide another by depth.
    desc.alpha_blend = true;
    desc.depth_test = false;
    desc.depth_write = false;
    desc.depth_compare_op = VK_COMPARE_OP_ALWAYS;
    desc.cull_mode = VK_CULL_MODE_NONE;
    desc.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    return desc;
}

}  // namespace

void add_logo_glyph(const core::base::Font& font, std::string_view mesh, std::string_view pipeline,
                    std::vector<LogoGlyph>& glyphs, core::engine::Scene& scene,
                    std::uint32_t code_point, LogoKind kind) {
    // The lookup precedes the entity's creation, so a glyph the font lacks leaves no half-made
    // entity in the scene.
    const auto found = font.glyphs.find(code_point);
    if (found == font.glyphs.end()) {
        core::util::panic("korvel logo path exists");
    }
    LogoGlyph glyph = logo_glyph(found->second, kind);
    auto builder = scene.entity<core::base::SvgPathBlock>(std::string(mesh), std::string(pipeline));
    builder.uniform = glyph.block;
    builder.casts_shadow = false;
    // The id is what update_at later uses to address this layer, so it must be set before the
    // glyph moves into the list.
    glyph.entity = builder.build();
    glyphs.push_back(std::move(glyph));
}

LogoWidget build_logo(core::engine::Scene& scene) {
    if (!scene.meshes.contains(kMesh)) {
        scene.add_mesh(core::engine::unit_quad_mesh(kMesh));
    }
    if (!scene.pipelines.contains(kPipeline)) {
        scene.add_pipeline(path_pipeline());
    }
    const std::shared_ptr<const core::base::Font> font = core::base::shared_font();
    std::vector<LogoGlyph> glyphs;
    glyphs.reserve(kLogoLayers.size());
    // Table order is kept in the list, which makes the first layer's entity the one entity_id
    // reports.
    for (const LogoLayer& layer : kLogoLayers) {
        add_logo_glyph(*font, kMesh, kPipeline, glyphs, scene, layer.code_point, layer.kind);
    }
    return LogoWidget(std::move(glyphs), LogoClock::now());
}

void LogoWidget::update(core::engine::Scene& scene, const core::base::UiNode& node) {
    update_at(scene, node, LogoClock::now());
}

void LogoWidget::update_at(core::engine::Scene& scene, const core::base::UiNode& node,
                           LogoClock::time_point now) {
    const InteractionUniforms u = compute_interaction_uniforms(scene, node);
    // The beat keeps the monotonic clock, so it goes on with motion off.
    const LogoBeat beat = logo_beat(std::chrono::duration<double>(now - created).count());
    // With motion off, or the touch or unlock switch off, the matching age here is kLongAgo
    // instead of a live one.
    const LogoSwell swell = logo_swell(u.event.y, u.event.z);
    // Hidden layers are still written, with the flag false, so that they stop showing.
    const bool visible = node.visible && node.has_area;
    for (const LogoGlyph& glyph : glyphs) {
        const LogoGlyphPlacement placed = place_logo_glyph(glyph, node.visual_rect, beat, swell);
        store_glyph_params(scene, glyph.entity,
                           {visible,
                            {placed.translation.x, placed.translation.y},
                            {placed.scale.x, placed.scale.y},
                            placed.block});
    }
}

}  // namespace drelvane
