/*
 * Checks the scene that draws the font atlas and the step that hands a finished atlas to another
 * scene. The first test builds a scene from the shared font and follows it from camera through
 * mesh and pipeline to one entity per glyph, whose uniform bytes are read back as an SvgPathBlock.
 * The second works on the slot behind store_font_atlas_texture, which outlives a single call, so
 * it clears the slot before and after use.
 */
#include "base/font_atlas/font_atlas_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/font/shared_font.h"
#include "engine/camera_orthographic.h"
#include "vulkan/font_atlas_texture.h"

namespace core::base {
namespace {

// A texture pointer nobody dereferences: the slot only hands it on.
std::shared_ptr<vulkan::Texture> token() {
    // The aliasing constructor shares ownership of the int but exposes its address as a texture
    // pointer. The last release therefore frees an int and never runs a Texture destructor, and
    // two tokens alive together compare unequal.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<vulkan::Texture>(owner, reinterpret_cast<vulkan::Texture*>(owner.get()));
}

SvgPathBlock block_of(const engine::Entity& e) {
    SvgPathBlock block;
    // A size mismatch is reported without stopping the test, so the copy below is limited to the
    // smaller size and can't run past either buffer.
    EXPECT_EQ(e.uniforms.size(), sizeof block);
    std::memcpy(&block, e.uniforms.data(), std::min(e.uniforms.size(), sizeof block));
    return block;
}

TEST(FontAtlasSceneTest, OneDistanceQuadPerGlyphInItsCell) {
    const Font& font = *shared_font();
    const engine::Scene scene = build_font_atlas_scene(font);

    EXPECT_EQ(scene.id, kFontAtlasSceneId);
    const auto* camera = dynamic_cast<const engine::CameraOrthographic*>(scene.camera.get());
    ASSERT_NE(camera, nullptr);
    // The view covers the atlas one unit per pixel with y growing downwards, so atlas rectangles
    // serve as world coordinates unchanged.
    EXPECT_EQ(camera->left, 0.0f);
    EXPECT_EQ(camera->top, 0.0f);
    EXPECT_EQ(camera->right, 1170.0f);
    EXPECT_EQ(camera->bottom, 1170.0f);
    EXPECT_EQ(camera->znear, -1.0f);
    EXPECT_EQ(camera->zfar, 1.0f);

    ASSERT_EQ(scene.meshes.size(), 1u);
    const engine::Mesh& mesh = scene.meshes.at(kFontAtlasName);
    EXPECT_EQ(mesh.vertex_count, 4u);
    EXPECT_EQ(mesh.vertex_stride, 20u);
    ASSERT_EQ(scene.pipelines.size(), 1u);
    const vulkan::PipelineDesc& desc = scene.pipelines.at(kFontAtlasName);
    ASSERT_TRUE(desc.vertex_spirv && desc.fragment_spirv);
    EXPECT_FALSE(desc.vertex_spirv->empty());
    EXPECT_FALSE(desc.fragment_spirv->empty());
    ASSERT_TRUE(desc.vertex_bindings && desc.vertex_attributes);
    ASSERT_EQ(desc.vertex_bindings->size(), 1u);
    // A stride of 20 bytes with the second attribute at 12 leaves 12 bytes for the first and 8 for
    // the second.
    EXPECT_EQ(desc.vertex_bindings->at(0).stride, 20u);
    ASSERT_EQ(desc.vertex_attributes->size(), 2u);
    EXPECT_EQ(desc.vertex_attributes->at(1).offset, 12u);
    // Without blending or a depth test that rejects anything, a fragment's distance replaces what
    // the target held.
    EXPECT_FALSE(desc.alpha_blend);
    EXPECT_EQ(desc.depth_compare_op, VK_COMPARE_OP_ALWAYS);
    ASSERT_EQ(desc.set_layout_bindings.size(), 2u);
    EXPECT_TRUE(desc.set_layout_bindings[0].empty());
    ASSERT_EQ(desc.set_layout_bindings[1].size(), 1u);
    EXPECT_EQ(desc.set_layout_bindings[1][0].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    EXPECT_EQ(desc.set_layout_bindings[1][0].stageFlags,
              VkShaderStageFlags{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT});

    ASSERT_EQ(scene.entities.size(), font.glyphs.size());
    std::uint64_t id = 0;
    for (const auto& [code, glyph] : font.glyphs) {
        // Entities are made in the font's order, so ids follow it.
        const engine::Entity& e = scene.entities.at(id++);
        const auto [x, y, w, h] = glyph.atlas_rect;
        EXPECT_EQ(e.mesh, kFontAtlasName);
        EXPECT_EQ(e.pipeline, kFontAtlasName);
        // The cell's corner becomes the translation and its size the scale: column 1 of row 2
        // gives translation (90, 260, 0) and scale (90, 130, 1).
        EXPECT_EQ(e.transform.translation, glm::vec3(x, y, 0)) << code;
        EXPECT_EQ(e.transform.scale, glm::vec3(w, h, 1)) << code;
        EXPECT_EQ(e.transform.rotation, glm::quat(1, 0, 0, 0));
        EXPECT_FALSE(e.casts_shadow);
        EXPECT_TRUE(e.visible);
        const SvgPathBlock block = block_of(e);
        EXPECT_EQ(block.dim, glm::vec4(0, 0, w, h)) << code;
        EXPECT_EQ(block.config, glm::vec4(0)) << code;
        EXPECT_EQ(block.svgf, glyph.block.svgf) << code;
        EXPECT_EQ(block.svgd, glyph.block.svgd) << code;
    }

    const engine::Scene again = build_font_atlas_scene(font);
    for (const auto& [entity_id, e] : scene.entities) {
        EXPECT_EQ(again.entities.at(entity_id).transform.translation, e.transform.translation);
    }
}

TEST(FontAtlasSceneTest, RenderedAtlasGoesIntoTheSceneTextures) {
    const Font& font = *shared_font();
    engine::Scene scene(1, engine::CameraOrthographic(0, 0, 1, 1, -1, 1, 0, true));
    const auto older = token();
    scene.textures["font_atlas"] = older;

    // An atlas left in the slot by earlier code would make the first half of this test fail.
    vulkan::store_font_atlas_texture(nullptr);
    font_atlas_texture(font, scene);
    EXPECT_EQ(scene.textures.size(), 1u);
    EXPECT_EQ(scene.textures.at("font_atlas"), older);  // no atlas yet: left alone

    const auto atlas = token();
    vulkan::store_font_atlas_texture(atlas);
    font_atlas_texture(font, scene);
    // The scene holds its own reference, so emptying the slot leaves its texture in place and
    // keeps the token from reaching later tests.
    vulkan::store_font_atlas_texture(nullptr);
    EXPECT_EQ(scene.textures.at("font_atlas"), atlas);
}

}  // namespace
}  // namespace core::base
