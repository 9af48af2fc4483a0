/*
 * Builds the scene that draws each glyph into its atlas cell, and hands the finished texture to
 * other scenes. The font's cells are already in atlas pixels and the camera is set up from the
 * atlas size, so a cell serves directly as a quad's translation and scale. The texture can be
 * attached only once that scene has been rendered.
 */
#include "base/font_atlas/font_atlas_scene.h"

#include <vector>

#include "base/font/shared_font.h"
#include "embedded/base_shaders.h"
#include "engine/builtin_drawable.h"
#include "engine/camera_orthographic.h"
#include "engine/offscreen_description.h"
#include "engine/unit_quad.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/records/vertex_layouts.h"

namespace core::base {

namespace {

vulkan::PipelineDesc atlas_pipeline() {
    vulkan::PipelineDesc desc = engine::builtin_pipeline(
        kFontAtlasName, embedded::base_shaders::svg_path_vert,
        embedded::base_shaders::svg_path_frag, vulkan::VertexPosTex::binding_description(0),
        vulkan::VertexPosTex::attribute_descriptions(0, 0, 1));
    // The camera puts y down, which turns the quad's winding around on screen: culling back
    // faces would drop every glyph, and a quad has no faces worth culling.
    desc.cull_mode = VK_CULL_MODE_NONE;
    return desc;
}

}  // namespace

engine::Scene build_font_atlas_scene(const Font& font) {
    engine::Scene scene(kFontAtlasSceneId,
                        engine::CameraOrthographic(0.0f, 0.0f, font.atlas_size[0],
                                                   font.atlas_size[1], -1.0f, 1.0f, 0.0f, true));
    scene.add_pipeline(atlas_pipeline());
    // The mesh shares its name with the pipeline, and every entity below passes that name for
    // both.
    scene.add_mesh(engine::unit_quad_mesh(kFontAtlasName));
    for (const auto& [code, glyph] : font.glyphs) {
        const auto [x, y, w, h] = glyph.atlas_rect;
        // Works on a copy, so the shared font keeps its own block while this pass sets the mode.
        SvgPathBlock block = glyph.block;
        block.dim = {0.0f, 0.0f, w, h};
        block.config = glm::vec4(0.0f);  // distance mode
        auto builder = scene.entity<SvgPathBlock>(kFontAtlasName, kFontAtlasName);
        // A cell of {40, 0, 20, 32} moves the unit quad to (40, 0) and stretches it to 20 by 32.
        builder.transform.translation = {x, y, 0.0f};
        builder.transform.scale = {w, h, 1.0f};
        builder.casts_shadow = false;
        builder.uniform = block;
        builder.build();
    }
    return scene;
}

engine::FontAtlasScene shared_font_atlas_scene() {
    const std::shared_ptr<const Font> font = shared_font();
    return {engine::offscreen_description(build_font_atlas_scene(*font)),
            {0.0f, 0.0f, font->atlas_size[0], font->atlas_size[1]}};
}

void font_atlas_texture(const Font&, engine::Scene& scene) {
    // While the slot is empty, an entry already in the scene stays as it is.
    if (auto texture = vulkan::font_atlas_texture()) {
        scene.textures.insert_or_assign(kFontAtlasName, std::move(texture));
    }
}

}  // namespace core::base
