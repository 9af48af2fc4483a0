/*
 * Builds scenes into a fresh Scene and checks what the builders leave there: a quad mesh and a
 * pipeline keyed by the scene's name, and an entity that refers to both by key. A table reduces
 * the differently typed widgets to an entity id, so one test can walk the builders with the same
 * expectations. The remaining tests cover what that walk does not: a repeated build in one Scene,
 * the noise texture, which is looked up without a Scene, the range of the clouds' seeds, and the
 * names in the shader scene table. Nothing is drawn, so the checks read descriptions and not
 * pixels.
 */
#include "scenes/scene_builders.h"

#include "engine/camera_orthographic.h"
#include "engine/scene.h"
#include "scenes/noise.h"
#include "vulkan/procedural_texture.h"

#include <gtest/gtest.h>
#include <vulkan/vulkan_core.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace drelvane {
namespace {

using core::engine::Scene;

// No test here renders, so the camera is just what the constructor asks for and its extent affects
// no expectation.
Scene empty_scene() {
    return Scene(
        1, core::engine::CameraOrthographic(-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 0.0f, true));
}

// One row of the builder table. The name is also the prefix of the keys the test looks up: "lava"
// leads to "lava_mesh" and "lava_pipeline".
struct Built {
    const char* name;
    // Returns the id of the new entity. The widget itself is dropped when the callable returns,
    // while its entity stays in the scene for the checks.
    std::function<std::uint64_t(Scene&)> build;
    // Decides whether a second descriptor binding and a texture name on the entity are expected.
    bool noise;
};

const std::vector<Built>& named_builders() {
    static const std::vector<Built> all = {
        {"yinyang", [](Scene& s) { return build_yinyang(s).entity; }, false},
        {"plasma_ring", [](Scene& s) { return build_plasma_ring(s).entity; }, false},
        {"love", [](Scene& s) { return build_love(s).entity; }, false},
        {"lava", [](Scene& s) { return build_lava(s).entity; }, false},
        {"lava_lamp", [](Scene& s) { return build_lava_lamp(s).entity; }, true},
        {"tiles", [](Scene& s) { return build_tiles(s).entity; }, false},
        {"fire", [](Scene& s) { return build_fire(s).entity; }, false},
        {"clouds", [](Scene& s) { return build_clouds(s).entity; }, true},
        {"warp", [](Scene& s) { return build_warp(s).entity; }, false},
        {"aurora",
         [](Scene& s) {
             // The lookup gives null for kinds without an entry, such as Warp, so using the result
             // directly depends on Aurora having one.
             const ShaderSceneSource* src = shader_scene_source(SceneKind::Aurora);
             return build_shader_scene(s, src->name, scene_quad_vertex_shader(), src->fragment)
                 .entity;
         },
         true},
    };
    return all;
}

TEST(SceneBuildersTest, EachBuildsItsQuadPipelineAndEntity) {
    for (const Built& b : named_builders()) {
        SCOPED_TRACE(b.name);
        Scene scene = empty_scene();
        const std::uint64_t id = b.build(scene);
        const std::string mesh = std::string(b.name) + "_mesh";
        const std::string pipeline = std::string(b.name) + "_pipeline";

        // The lookups that follow use at(), which throws on a missing key, so presence is asserted
        // first. A failed assertion ends the whole test, and the rows after it are not tried.
        ASSERT_TRUE(scene.meshes.contains(mesh));
        EXPECT_EQ(scene.meshes.at(mesh).vertex_count, 4u);
        EXPECT_EQ(scene.meshes.at(mesh).vertex_stride, 20u);
        ASSERT_TRUE(scene.meshes.at(mesh).indices);
        // The two triangles share the edge between vertices 1 and 2 and run along it in opposite
        // directions, so both have the same winding and one cull mode treats them alike.
        EXPECT_EQ(*scene.meshes.at(mesh).indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));

        ASSERT_TRUE(scene.pipelines.contains(pipeline));
        const core::vulkan::PipelineDesc& desc = scene.pipelines.at(pipeline);
        EXPECT_EQ(desc.cull_mode, VK_CULL_MODE_FRONT_BIT);
        EXPECT_FALSE(desc.alpha_blend);
        EXPECT_FALSE(desc.depth_test);
        ASSERT_EQ(desc.set_layout_bindings.size(), 2u);
        EXPECT_TRUE(desc.set_layout_bindings[0].empty());
        // Asserted, not just expected, because the checks below index into this set; entry 1
        // exists only for noise scenes.
        ASSERT_EQ(desc.set_layout_bindings[1].size(), b.noise ? 2u : 1u);
        EXPECT_EQ(desc.set_layout_bindings[1][0].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        if (b.noise) {
            EXPECT_EQ(desc.set_layout_bindings[1][1].descriptorType,
                      VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
            EXPECT_EQ(desc.set_layout_bindings[1][1].stageFlags, VK_SHADER_STAGE_FRAGMENT_BIT);
        }

        const core::engine::Entity* e = scene.find_entity(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mesh, mesh);
        EXPECT_EQ(e->pipeline, pipeline);
        // A scene without noise must hold no texture name at all; an empty string would fail here.
        EXPECT_EQ(e->texture, b.noise ? std::optional<std::string>(kNoiseTexture) : std::nullopt);
        EXPECT_FALSE(e->casts_shadow || e->receives_shadow);
        EXPECT_TRUE(e->visible);
    }
}

TEST(SceneBuildersTest, BuildingTwiceSharesMeshAndPipeline) {
    Scene scene = empty_scene();
    const std::uint64_t first = build_plasma_ring(scene).entity;
    // The size checks below cannot tell reuse from overwriting under the same key, since both
    // leave one entry. The changed flag can.
    scene.pipelines.at("plasma_ring_pipeline").depth_write = true;  // marks the first one
    const std::uint64_t second = build_plasma_ring(scene).entity;
    EXPECT_NE(first, second);
    EXPECT_EQ(scene.meshes.size(), 1u);
    EXPECT_EQ(scene.pipelines.size(), 1u);
    EXPECT_EQ(scene.entities.size(), 2u);
    EXPECT_TRUE(scene.pipelines.at("plasma_ring_pipeline").depth_write) << "never replaced";
}

TEST(SceneBuildersTest, NoiseScenesRegisterTheNoiseTexture) {
    Scene scene = empty_scene();
    build_lava_lamp(scene);
    const auto texture = core::vulkan::find_procedural_texture(kNoiseTexture);
    ASSERT_TRUE(texture.has_value());
    EXPECT_EQ(texture->width, 256u);
    EXPECT_EQ(texture->format, std::uint32_t{VK_FORMAT_R8G8_UNORM});
}

TEST(SceneBuildersTest, CloudsSeedsLieInTheirRanges) {
    Scene scene = empty_scene();
    // A single draw would say little about a range, so many are taken. The upper bounds are
    // exclusive: a seed of exactly 256, or 1 for the last one, fails.
    for (int i = 0; i < 200; ++i) {
        const CloudsWidget w = build_clouds(scene);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_GE(w.seeds[k], 0.0f);
            EXPECT_LT(w.seeds[k], 256.0f);
        }
        EXPECT_GE(w.seeds[3], 0.0f);
        EXPECT_LT(w.seeds[3], 1.0f);
    }
}

TEST(SceneBuildersTest, ShaderScenesHaveTheirNamesInIdOrder) {
    EXPECT_EQ(shader_scene_source(SceneKind::Warp), nullptr);
    EXPECT_EQ(shader_scene_source(SceneKind::Korvel), nullptr);
    EXPECT_EQ(shader_scene_source(SceneKind::Aurora)->name, "aurora");
    EXPECT_EQ(shader_scene_source(SceneKind::EventHorizon)->name, "event_horizon");
    EXPECT_EQ(shader_scene_source(SceneKind::DuskTide)->name, "dusk_tide");
    EXPECT_EQ(shader_scene_source(SceneKind::Facets)->name, "facets");
    // Each name is the slug with underscores.
    for (std::uint8_t id = scene_id(SceneKind::Aurora); id <= scene_id(SceneKind::Facets); ++id) {
        // Dereferencing relies on the ids from Aurora to Facets having no gap.
        const SceneKind kind = *scene_from_id(id);
        std::string expected(slug(kind));
        std::replace(expected.begin(), expected.end(), '-', '_');
        EXPECT_EQ(shader_scene_source(kind)->name, expected);
    }
}

}  // namespace
}  // namespace drelvane
