#include "base/font_atlas/font_atlas_scene.h"

#include <vector>

#include "base/font/shared_font.h"
#include "embedded/base_shaders.h"
#include "engine/builtin_drawable.h"
#include "engine/camera_orthographic.h"
#include "engine/offscreen_description.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/vertex_layouts.h"

namespace core::base {

namespace {

struct QuadVertex {
    float pos[3];
    float tex[2];
};
static_assert(sizeof(QuadVertex) == vulkan::VertexPosTex::kStride);

engine::Mesh unit_quad() {
    const std::vector<QuadVertex> vertices = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}},
        {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f}},
        {{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f}},
    };
    return engine::Mesh::create(kFontAtlasName, vertices,
                                std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3});
}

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
    scene.add_mesh(unit_quad());
    for (const auto& [code, glyph] : font.glyphs) {
        const auto [x, y, w, h] = glyph.atlas_rect;
        SvgPathBlock block = glyph.block;
        block.dim = {0.0f, 0.0f, w, h};
        block.config = glm::vec4(0.0f);  // distance mode
        auto builder = scene.entity<SvgPathBlock>(kFontAtlasName, kFontAtlasName);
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
    if (auto texture = vulkan::font_atlas_texture()) {
        scene.textures.insert_or_assign(kFontAtlasName, std::move(texture));
    }
}

}  // namespace core::base
