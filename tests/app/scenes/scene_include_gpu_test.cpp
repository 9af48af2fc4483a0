// The shared scene shader functions evaluated on the GPU for a landscape and a portrait node.

#include "support/offscreen_scene_render.h"
#include "support/vulkan_fixture.h"

#include "embedded/test_shaders.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"
#include "engine/unit_quad.h"
#include "scenes/object_params.h"
#include "scenes/scene_quad.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using drelvane::ObjectParams;

// Column by column, what the probe shader writes (see drelvane_probe.frag).
struct Node {
    const char* name;
    float width;
    float height;
    // Four columns of three colour channels, as fractions of full intensity. Alpha is not
    // compared.
    std::array<std::array<float, 3>, 4> expected;
};

// The first two channels of column 0 equal half the width and half the height over the short side:
// 960 / 1080 = 0.8889 and 540 / 1080 = 0.5 for landscape, swapped for portrait. Columns 1 and 2
// are the same for both nodes.
constexpr std::array<Node, 2> kNodes = {{
    {"landscape 1920x1080",
     1920.0f,
     1080.0f,
     {{{0.8889f, 0.5f, 0.8889f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.75f}, {0.75f, 1.0f, 0.7222f}}}},
    {"portrait 1080x1920",
     1080.0f,
     1920.0f,
     {{{0.5f, 0.8889f, 0.5f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.75f}, {0.75f, 1.0f, 0.625f}}}},
}};

class SceneIncludeTest : public korvel_test::VulkanFixture {};

TEST_F(SceneIncludeTest, SharedFunctionsOnLandscapeAndPortraitNodes) {
    auto renderer = korvel_test::OffscreenSceneRender::create(device(), command_pool(), queue());
    ASSERT_TRUE(renderer.ok()) << renderer.error().name();

    // The camera spans 4 by 2 units and the target is 4 by 2 pixels, so one unit is one pixel and
    // each quad below fills exactly one row.
    core::engine::Scene scene(
        1, core::engine::CameraOrthographic(0.0f, 0.0f, 4.0f, 2.0f, -1.0f, 1.0f, 0.0f, true));
    scene.add_mesh(core::engine::unit_quad_mesh("probe_mesh"));
    scene.add_pipeline(drelvane::scene_quad_pipeline("probe_pipeline",
                                                     embedded::test_shaders::drelvane_probe_frag,
                                                     drelvane::SceneTexture::None));
    // One row per node: the block says how large the node is, the quad covers four pixels.
    for (std::size_t row = 0; row < kNodes.size(); ++row) {
        ObjectParams params;
        params.dim = {kNodes[row].width, kNodes[row].height, 0.0f, 0.0f};
        // Both rows get the same interaction values, so a difference between their results comes
        // from the node size.
        params.interaction.event = {1.5f, 0.0f, 0.4f, 1.0f};
        params.interaction.touch = {0.75f, 0.25f, 0.0f, 0.0f};
        params.interaction.extra = {0.0f, 0.0f, 6.7f, 0.0f};
        auto entity = scene.entity<ObjectParams>("probe_mesh", "probe_pipeline");
        entity.uniform = params;
        entity.transform.translation = {0.0f, float(row), 0.0f};
        entity.transform.scale = {4.0f, 1.0f, 1.0f};
        entity.casts_shadow = false;
        entity.build();
    }

    auto pixels = renderer->render(scene, 4, 2);
    ASSERT_TRUE(pixels.ok()) << pixels.error().name();
    // Guards the indexing below: 4 columns, 2 rows and 4 bytes a pixel make 32 bytes.
    ASSERT_EQ(pixels->size(), 4u * 2u * 4u);
    for (std::size_t row = 0; row < kNodes.size(); ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            for (std::size_t c = 0; c < 3; ++c) {
                // Row 1, column 2, channel 1 is byte (1 * 4 + 2) * 4 + 1 = 25. Storing a value in
                // 8 bits can move it by half a step; the tolerance leaves one step more.
                EXPECT_NEAR((*pixels)[(row * 4 + column) * 4 + c] / 255.0f,
                            kNodes[row].expected[column][c], 1.5f / 255.0f)
                    << kNodes[row].name << ", column " << column << ", channel " << c;
            }
        }
    }
}

}  // namespace
