// The six night-sky scene shaders drawn through a Scene with one quad entity and the noise
// texture, as their scene widget fills the object block, and read back from offscreen renders.

#include "support/scene_shader_render.h"

#include "embedded/app_assets.h"
#include "noise.h"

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

    Pixels render(const NightSky& scene, Size size, const ObjectParams& params,
                  const std::string& tag) {
        return SceneShaderFixture::render(scene.quad, size, params, tag, "night_sky_shaders");
    }
};

TEST_F(NightSkyShadersTest, EachSceneIsOpaqueVariedMovingAndItsOwn) {
    for (const Size size : kSizes) {
        std::vector<Pixels> pictures;
        for (const NightSky& scene : kScenes) {
            SCOPED_TRACE(testing::Message()
                         << scene.quad.slug << " " << size.width << "x" << size.height);
            const Pixels now =
                render(scene, size, korvel_test::idle_params(size, 10.0f, {}), "t10");
            const Pixels later =
                render(scene, size, korvel_test::idle_params(size, 11.0f, {}), "t11");
            ASSERT_EQ(now.size(), std::size_t(size.width) * size.height * 4);
            ASSERT_EQ(later.size(), now.size());

            std::set<std::uint32_t> colours;
            int darkest = 3 * 255;
            int brightest = 0;
            for (std::size_t i = 0; i < now.size(); i += 4) {
                ASSERT_EQ(now[i + 3], 255) << "pixel " << i / 4 << " is not opaque";
                colours.insert(std::uint32_t(now[i]) << 16 | std::uint32_t(now[i + 1]) << 8 |
                               now[i + 2]);
                const int sum = now[i] + now[i + 1] + now[i + 2];
                darkest = std::min(darkest, sum);
                brightest = std::max(brightest, sum);
            }
            EXPECT_GT(colours.size(), 100u);
            EXPECT_GT(brightest - darkest, 90);
            EXPECT_GT(changed_share(now, later, 2), 0.002) << "a second later looks the same";
            pictures.push_back(now);
        }
        for (std::size_t a = 0; a < pictures.size(); ++a) {
            for (std::size_t b = a + 1; b < pictures.size(); ++b) {
                EXPECT_GT(changed_share(pictures[a], pictures[b], 8), 0.2)
                    << kScenes[a].quad.slug << " and " << kScenes[b].quad.slug << " look alike";
            }
        }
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
            const float short_side = float(std::min(size.width, size.height));
            const glm::vec2 point = at * glm::vec2(size.width, size.height);
            std::size_t near_changed = 0;
            std::size_t near_count = 0;
            int far_change = 0;
            for (std::uint32_t y = 0; y < size.height; ++y) {
                for (std::uint32_t x = 0; x < size.width; ++x) {
                    const float d = glm::length(glm::vec2(x + 0.5f, y + 0.5f) - point) / short_side;
                    const int change =
                        pixel_difference(before, after, std::size_t(y) * size.width + x);
                    if (d < 0.2f) {
                        ++near_count;
                        near_changed += change > 24 ? 1 : 0;
                    } else if (d > 0.75f) {
                        far_change = std::max(far_change, change);
                    }
                }
            }
            EXPECT_GT(double(near_changed) / double(near_count), scene.near_share);
            if (scene.only_near) {
                EXPECT_LE(far_change, 2);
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
        double awake_sum = 0.0;
        double locked_sum = 0.0;
        for (std::size_t i = 0; i < awake.size(); ++i) {
            // A channel the target clipped says nothing of the factor.
            if (i % 4 != 3 && awake[i] < 255) {
                awake_sum += awake[i];
                locked_sum += locked[i];
            }
        }
        // The dither is added after the dimming, so very dark pictures stray a little further.
        EXPECT_NEAR(locked_sum / awake_sum, scene.locked_dim, 0.03);
    }
}

}  // namespace
