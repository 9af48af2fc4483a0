// The five quad scene shaders drawn through a Scene with one quad entity, as a scene widget
// fills its object block, and read back from an offscreen render.

#include "support/scene_shader_render.h"

#include "embedded/app_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using drelvane::ObjectParams;
using drelvane::SceneTexture;
using korvel_test::changed_share;
using korvel_test::pixel_difference;
using korvel_test::Pixels;
using korvel_test::QuadShader;
using Size = korvel_test::ShaderSize;

struct SceneShader {
    QuadShader quad;
    bool taps;         // draws something where a tap lands
    float locked_dim;  // what a locked workstation leaves of the picture
};

const std::array<SceneShader, 5> kShaders = {{
    {{"yinyang", embedded::app_assets::yinyang_frag, SceneTexture::None, glm::vec4(0.0f), false},
     true,
     0.66f},
    {{"plasma_ring", embedded::app_assets::plasma_ring_frag, SceneTexture::None, glm::vec4(0.0f),
      false},
     true,
     0.64f},
    {{"love", embedded::app_assets::love_frag, SceneTexture::None, glm::vec4(0.0f), false},
     true,
     0.66f},
    {{"tiles", embedded::app_assets::tiles_frag, SceneTexture::None,
      glm::vec4(0.055f, 0.062f, 0.055f, 1.0f), false},
     true,
     0.66f},
    // The tunnel answers a held press (its widget's speed and phase), not single taps.
    {{"warp", embedded::app_assets::warp_frag, SceneTexture::None, glm::vec4(0.0f), true},
     false,
     0.58f},
}};

constexpr std::array<Size, 2> kSizes = {{{320, 180}, {180, 320}}};

ObjectParams idle_params(Size size, float time, const SceneShader& shader) {
    return korvel_test::idle_params(size, time, shader.quad.bg);
}

ObjectParams tapped(ObjectParams params, glm::vec2 at, float age) {
    return korvel_test::tapped(params, at, age);
}

class SceneShadersTest : public korvel_test::SceneShaderFixture {
  protected:
    Pixels render(const SceneShader& shader, Size size, const ObjectParams& params,
                  const std::string& tag) {
        return SceneShaderFixture::render(shader.quad, size, params, tag, "scene_shaders");
    }
};

TEST_F(SceneShadersTest, EachSceneIsOpaqueVariedMovingAndItsOwn) {
    for (const Size size : kSizes) {
        std::vector<Pixels> pictures;
        std::vector<std::string> names;
        for (const SceneShader& shader : kShaders) {
            SCOPED_TRACE(testing::Message()
                         << shader.quad.slug << " " << size.width << "x" << size.height);
            const Pixels now = render(shader, size, idle_params(size, 10.0f, shader), "t10");
            const Pixels later = render(shader, size, idle_params(size, 11.0f, shader), "t11");
            korvel_test::expect_lively(now, later, size);
            pictures.push_back(now);
            names.push_back(shader.quad.slug);
        }
        korvel_test::expect_all_differ(pictures, names);
    }
}

TEST_F(SceneShadersTest, PlasmaRingCentreIsTheColourAroundIt) {
    // The ring's direction has no length at the node's centre. A one-pixel node puts its only
    // pixel centre exactly there, odd sizes put one within rounding of it; uv is 0 there
    // whatever the node's size, so all of them show the colour around the centre.
    const SceneShader& plasma = kShaders[1];
    const Pixels exact = render(plasma, {1, 1}, idle_params({1, 1}, 10.0f, plasma), "centre");
    ASSERT_EQ(exact.size(), 4u);
    for (const Size size : {Size{321, 181}, Size{181, 321}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const Pixels p = render(plasma, size, idle_params(size, 10.0f, plasma), "centre");
        ASSERT_EQ(p.size(), std::size_t(size.width) * size.height * 4);
        const std::uint32_t cx = size.width / 2;
        const std::uint32_t cy = size.height / 2;
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c);
            const int around = (channel(p, size, cx - 1, cy, c) + channel(p, size, cx + 1, cy, c) +
                                channel(p, size, cx, cy - 1, c) + channel(p, size, cx, cy + 1, c)) /
                               4;
            EXPECT_NEAR(channel(p, size, cx, cy, c), around, 3);
            EXPECT_NEAR(exact[c], channel(p, size, cx, cy, c), 2);
        }
    }
}

TEST_F(SceneShadersTest, TapChangesPixelsNearItOnly) {
    const glm::vec2 at(0.75f, 0.35f);
    for (const Size size : kSizes) {
        for (const SceneShader& shader : kShaders) {
            if (!shader.taps) {
                continue;
            }
            SCOPED_TRACE(testing::Message()
                         << shader.quad.slug << " " << size.width << "x" << size.height);
            const ObjectParams idle = idle_params(size, 10.0f, shader);
            const Pixels before = render(shader, size, idle, "idle");
            const Pixels after = render(shader, size, tapped(idle, at, 0.3f), "tap");
            ASSERT_EQ(before.size(), after.size());
            ASSERT_FALSE(before.empty());

            // Distances in units of the node's short side.
            EXPECT_GT(korvel_test::changed_near(before, after, size, at, 24), 0.02);
            EXPECT_LE(korvel_test::largest_change_beyond(before, after, size, at, 0.75f), 2);
        }
    }
}

TEST_F(SceneShadersTest, LockedWorkstationDimsTheWholePicture) {
    const Size size = kSizes[0];
    for (const SceneShader& shader : kShaders) {
        SCOPED_TRACE(shader.quad.slug);
        ObjectParams params = idle_params(size, 10.0f, shader);
        const Pixels awake = render(shader, size, params, "awake");
        params.interaction.event.w = 0.0f;
        const Pixels locked = render(shader, size, params, "locked");
        ASSERT_EQ(awake.size(), locked.size());
        ASSERT_FALSE(awake.empty());
        EXPECT_NEAR(korvel_test::dimmed_share(awake, locked, 0), shader.locked_dim, 0.02);
    }
}

}  // namespace
