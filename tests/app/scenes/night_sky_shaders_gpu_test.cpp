// The six night-sky scene shaders drawn through a Scene with one quad entity and the noise
// texture, as their scene widget fills the object block, and read back from offscreen renders.

#include "support/scene_shader_render.h"

#include "embedded/app_assets.h"
#include "scenes/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

enum class Reaction { Tap, Hold };

struct NightSky {
    QuadShader quad;
    Reaction reaction;
    float when;        // tap age or hold time at the render
    bool only_near;    // leaves pixels far from the pointer alone
    float near_share;  // of the pixels near the pointer, at least this many change clearly
    float locked_dim;  // what a locked workstation leaves of the picture
};

const std::array<NightSky, 6> kScenes = {{
    // A held press folds the curtains along a vertical band, so far pixels change too.
    {{"aurora", embedded::app_assets::aurora_frag, SceneTexture::Noise, glm::vec4(0.0f), false},
     Reaction::Hold,
     1.0f,
     false,
     0.02f,
     0.58f},
    // The gust moves only the few flakes around the pointer.
    {{"snowfall", embedded::app_assets::snowfall_frag, SceneTexture::Noise, glm::vec4(0.0f), false},
     Reaction::Hold,
     1.0f,
     false,
     0.008f,
     0.6f},
    {{"nebula", embedded::app_assets::nebula_frag, SceneTexture::Noise, glm::vec4(0.0f), false},
     Reaction::Tap,
     0.3f,
     true,
     0.02f,
     0.6f},
    // The press also brightens the whole corona; its sparkles are small.
    {{"event_horizon", embedded::app_assets::event_horizon_frag, SceneTexture::Noise,
      glm::vec4(0.0f), false},
     Reaction::Hold,
     1.0f,
     false,
     0.008f,
     0.56f},
    // The summoned meteor reaches the tapped point near the end of its second.
    {{"meteor_shower", embedded::app_assets::meteor_shower_frag, SceneTexture::Noise,
      glm::vec4(0.0f), false},
     Reaction::Tap,
     0.8f,
     true,
     0.02f,
     0.58f},
    {{"fireworks", embedded::app_assets::fireworks_frag, SceneTexture::Noise, glm::vec4(0.0f),
      false},
     Reaction::Tap,
     0.3f,
     true,
     0.02f,
     0.62f},
}};

constexpr std::array<Size, 2> kSizes = {{{320, 180}, {180, 320}}};

class NightSkyShadersTest : public korvel_test::SceneShaderFixture {
  protected:
    void SetUp() override {
        drelvane::create_noise_texture();
        SceneShaderFixture::SetUp();
    }

    // Each test writes its pictures to a folder of its own: CTest runs the tests side by side,
    // and two of them name a picture "idle".
    Pixels render(const NightSky& scene, Size size, const ObjectParams& params,
                  const std::string& tag) {
        return SceneShaderFixture::render(
            scene.quad, size, params, tag,
            std::string("night_sky_shaders/") +
                testing::UnitTest::GetInstance()->current_test_info()->name());
    }
};

TEST_F(NightSkyShadersTest, EachSceneIsOpaqueVariedMovingAndItsOwn) {
    for (const Size size : kSizes) {
        std::vector<Pixels> pictures;
        std::vector<std::string> names;
        for (const NightSky& scene : kScenes) {
            SCOPED_TRACE(testing::Message()
                         << scene.quad.slug << " " << size.width << "x" << size.height);
            const Pixels now =
                render(scene, size, korvel_test::idle_params(size, 10.0f, {}), "t10");
            const Pixels later =
                render(scene, size, korvel_test::idle_params(size, 11.0f, {}), "t11");
            korvel_test::expect_lively(now, later, size);
            pictures.push_back(now);
            names.push_back(scene.quad.slug);
        }
        korvel_test::expect_all_differ(pictures, names);
    }
}

TEST_F(NightSkyShadersTest, PointerChangesPixelsNearIt) {
    const glm::vec2 at(0.75f, 0.35f);
    for (const Size size : kSizes) {
        for (const NightSky& scene : kScenes) {
            SCOPED_TRACE(testing::Message()
                         << scene.quad.slug << " " << size.width << "x" << size.height);
            const ObjectParams idle = korvel_test::idle_params(size, 10.0f, {});
            const ObjectParams touched = scene.reaction == Reaction::Tap
                                             ? korvel_test::tapped(idle, at, scene.when)
                                             : korvel_test::held(idle, at, scene.when);
            const Pixels before = render(scene, size, idle, "idle");
            const Pixels after = render(scene, size, touched, "touched");
            ASSERT_EQ(before.size(), after.size());
            ASSERT_FALSE(before.empty());

            // Distances in units of the node's short side.
            EXPECT_GT(korvel_test::changed_near(before, after, size, at, 24), scene.near_share);
            if (scene.only_near) {
                EXPECT_LE(korvel_test::largest_change_beyond(before, after, size, at, 0.75f), 2);
            }
        }
    }
}

TEST_F(NightSkyShadersTest, UnlockChangesThePicture) {
    const Size size = kSizes[0];
    for (const NightSky& scene : kScenes) {
        SCOPED_TRACE(scene.quad.slug);
        ObjectParams idle = korvel_test::idle_params(size, 10.0f, {});
        ObjectParams unlocked = idle;
        unlocked.interaction.event.z = 0.9f;
        const Pixels before = render(scene, size, idle, "idle");
        const Pixels after = render(scene, size, unlocked, "unlocked");
        EXPECT_GT(changed_share(before, after, 8), 0.02);
    }
}

TEST_F(NightSkyShadersTest, LockedWorkstationDimsTheWholePicture) {
    const Size size = kSizes[0];
    for (const NightSky& scene : kScenes) {
        SCOPED_TRACE(scene.quad.slug);
        ObjectParams params = korvel_test::idle_params(size, 10.0f, {});
        const Pixels awake = render(scene, size, params, "awake");
        params.interaction.event.w = 0.0f;
        const Pixels locked = render(scene, size, params, "locked");
        ASSERT_EQ(awake.size(), locked.size());
        ASSERT_FALSE(awake.empty());
        // The dither is added after the dimming, so very dark pictures stray a little further.
        EXPECT_NEAR(korvel_test::dimmed_share(awake, locked, 0), scene.locked_dim, 0.03);
    }
}

}  // namespace
