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

// The order matters: the plasma ring test takes its shader by index 1, and the pictures compared
// in pairs are named by their index here. Only tiles has a background other than zero, which
// idle_params passes on to the object block.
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

// One landscape and one portrait size with the same number of pixels, so a shader that mishandles
// the aspect ratio in one orientation is still exercised in the other.
constexpr std::array<Size, 2> kSizes = {{{320, 180}, {180, 320}}};

ObjectParams idle_params(Size size, float time, const SceneShader& shader) {
    return korvel_test::idle_params(size, time, shader.quad.bg);
}

ObjectParams tapped(ObjectParams params, glm::vec2 at, float age) {
    return korvel_test::tapped(params, at, age);
}

class SceneShadersTest : public korvel_test::SceneShaderFixture {
  protected:
    // Hides the fixture's render of the same name so that tests can pass a whole SceneShader; only
    // its quad part reaches the fixture.
    Pixels render(const SceneShader& shader, Size size, const ObjectParams& params,
                  const std::string& tag) {
        return SceneShaderFixture::render(shader.quad, size, params, tag, "scene_shaders");
    }
};

TEST_F(SceneShadersTest, EachSceneIsOpaqueVariedMovingAndItsOwn) {
    for (const Size size : kSizes) {
        std::vector<Pixels> pictures;
        for (const SceneShader& shader : kShaders) {
            SCOPED_TRACE(testing::Message()
                         << shader.quad.slug << " " << size.width << "x" << size.height);
            // The two renders differ only in their time, so a difference between them comes from
            // the animation.
            const Pixels now = render(shader, size, idle_params(size, 10.0f, shader), "t10");
            const Pixels later = render(shader, size, idle_params(size, 11.0f, shader), "t11");
            // Four bytes per pixel. These size checks come first because the loop below reads
            // whole pixels and the comparison needs pictures of equal size.
            ASSERT_EQ(now.size(), std::size_t(size.width) * size.height * 4);
            ASSERT_EQ(later.size(), now.size());

            std::set<std::uint32_t> colours;
            // The extremes start at the opposite ends of the possible range, 765 and 0, so the
            // first pixel replaces both unless it already lies at an end.
            int darkest = 3 * 255;
            int brightest = 0;
            for (std::size_t i = 0; i < now.size(); i += 4) {
                ASSERT_EQ(now[i + 3], 255) << "pixel " << i / 4 << " is not opaque";
                // Packs the three colour bytes into one integer so that the set counts distinct
                // colours; bytes 1, 2 and 3 become 0x010203. Alpha is left out because it was just
                // checked to be 255.
                colours.insert(std::uint32_t(now[i]) << 16 | std::uint32_t(now[i + 1]) << 8 |
                               now[i + 2]);
                const int sum = now[i] + now[i + 1] + now[i + 2];
                darkest = std::min(darkest, sum);
                brightest = std::max(brightest, sum);
            }
            EXPECT_GT(colours.size(), 100u);
            EXPECT_GT(brightest - darkest, 90);
            // The required share is small, 0.002, since a slow scene may change little in a
            // second; two different scenes must reach 0.2 below.
            EXPECT_GT(changed_share(now, later, 2), 0.002) << "a second later looks the same";
            pictures.push_back(now);
        }
        // Compares each pair once, ten pairs for five scenes. Starting b after a keeps a picture
        // from being compared with itself.
        for (std::size_t a = 0; a < pictures.size(); ++a) {
            for (std::size_t b = a + 1; b < pictures.size(); ++b) {
                EXPECT_GT(changed_share(pictures[a], pictures[b], 8), 0.2)
                    << kShaders[a].quad.slug << " and " << kShaders[b].quad.slug << " look alike";
            }
        }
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
        // With an odd side, integer division finds the middle pixel: 321 / 2 is 160, whose centre
        // at 160.5 is exactly half of 321.
        const std::uint32_t cx = size.width / 2;
        const std::uint32_t cy = size.height / 2;
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c);
            // The mean of the four direct neighbours stands for the colour around the centre.
            // Integer division drops less than one level, well inside the tolerance of 3.
            const int around = (channel(p, size, cx - 1, cy, c) + channel(p, size, cx + 1, cy, c) +
                                channel(p, size, cx, cy - 1, c) + channel(p, size, cx, cy + 1, c)) /
                               4;
            EXPECT_NEAR(channel(p, size, cx, cy, c), around, 3);
            EXPECT_NEAR(exact[c], channel(p, size, cx, cy, c), 2);
        }
    }
}

TEST_F(SceneShadersTest, TapChangesPixelsNearItOnly) {
    // The tap is a fraction of the node's size, so it falls at pixel (240, 63) in the landscape
    // picture and at (135, 112) in the portrait one.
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
            // Reuses the idle block with the same time, so that the tap is the only difference and
            // the animation cannot count as a change.
            const Pixels after = render(shader, size, tapped(idle, at, 0.3f), "tap");
            ASSERT_EQ(before.size(), after.size());
            ASSERT_FALSE(before.empty());

            // Distances in units of the node's short side.
            const float short_side = float(std::min(size.width, size.height));
            const glm::vec2 tap = at * glm::vec2(size.width, size.height);
            std::size_t near_changed = 0;
            std::size_t near_count = 0;
            int far_change = 0;
            for (std::uint32_t y = 0; y < size.height; ++y) {
                for (std::uint32_t x = 0; x < size.width; ++x) {
                    // Measures from the pixel's centre, hence the 0.5. With a short side of 180
                    // pixels, near means closer than 36 pixels and far means beyond 135; the band
                    // between them is not judged, as the effect may fade out there.
                    const float d = glm::length(glm::vec2(x + 0.5f, y + 0.5f) - tap) / short_side;
                    const int change =
                        pixel_difference(before, after, std::size_t(y) * size.width + x);
                    if (d < 0.2f) {
                        ++near_count;
                        near_changed += change > 24 ? 1 : 0;
                    } else if (d > 0.75f) {
                        // Keeps the largest change and not a mean, so a single far pixel that
                        // reacts is enough to fail the test.
                        far_change = std::max(far_change, change);
                    }
                }
            }
            // The tap lies inside the node, so near_count cannot be zero. More than 2 percent of
            // the near pixels must change clearly, by over 24.
            EXPECT_GT(double(near_changed) / double(near_count), 0.02);
            EXPECT_LE(far_change, 2);
        }
    }
}

TEST_F(SceneShadersTest, LockedWorkstationDimsTheWholePicture) {
    const Size size = kSizes[0];
    for (const SceneShader& shader : kShaders) {
        SCOPED_TRACE(shader.quad.slug);
        ObjectParams params = idle_params(size, 10.0f, shader);
        const Pixels awake = render(shader, size, params, "awake");
        // Changes this one field and keeps the time, so both pictures show the same moment and
        // their ratio is the dimming alone.
        params.interaction.event.w = 0.0f;
        const Pixels locked = render(shader, size, params, "locked");
        ASSERT_EQ(awake.size(), locked.size());
        ASSERT_FALSE(awake.empty());
        double awake_sum = 0.0;
        double locked_sum = 0.0;
        // Index 3 of each group of four is alpha, which is not dimmed and would pull the ratio
        // towards 1.
        for (std::size_t i = 0; i < awake.size(); ++i) {
            // A channel the target clipped says nothing of the factor.
            if (i % 4 != 3 && awake[i] < 255) {
                awake_sum += awake[i];
                locked_sum += locked[i];
            }
        }
        // The ratio of the sums evens out the rounding of single bytes: a channel of 200 that
        // falls to 132 gives 0.66, but one of 1 could only give 0 or 1.
        EXPECT_NEAR(locked_sum / awake_sum, shader.locked_dim, 0.02);
    }
}

}  // namespace
