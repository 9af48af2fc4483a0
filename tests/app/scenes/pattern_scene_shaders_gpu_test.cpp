// The pattern and landscape scene shaders drawn through a Scene with one quad entity, as their
// shader scene widget fills its object block, and read back from an offscreen render.

#include "support/offscreen_scene_render.h"
#include "support/scene_shader_render.h"
#include "support/vulkan_fixture.h"

#include "embedded/app_assets.h"
#include "scenes/object_params.h"
#include "vulkan/offscreen_image_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

namespace {

using drelvane::ObjectParams;
using drelvane::SceneTexture;
using korvel_test::changed_share;
using korvel_test::pixel_difference;
using korvel_test::Pixels;
using korvel_test::QuadShader;
using Size = korvel_test::ShaderSize;

struct PatternScene {
    QuadShader quad;
    glm::vec2 pointer;  // 0..1 over the node: where the scene answers a tap or a held press
    float tap_age;      // seconds after a tap when its answer shows near the pointer
    float unlock_age;   // seconds after an unlock when its answer shows
};

// On the halo's ring at both aspect ratios, below and right of the centre.
constexpr glm::vec2 kOnRing(0.637f, 0.637f);
// Where the valley's trees stand at both aspect ratios.
constexpr glm::vec2 kTreeLine(0.6f, 0.7f);

// Every shader scene's pipeline has the noise texture, read or not.
const std::array<PatternScene, 8> kScenes = {{
    {{"kaleidoscope", embedded::app_assets::kaleidoscope_frag, SceneTexture::Noise},
     kOnRing,
     0.3f,
     0.8f},
    {{"valley", embedded::app_assets::valley_frag, SceneTexture::Noise}, kTreeLine, 0.5f, 0.8f},
    {{"hex_grid", embedded::app_assets::hex_grid_frag, SceneTexture::Noise}, kOnRing, 0.3f, 0.8f},
    {{"papercut", embedded::app_assets::papercut_frag, SceneTexture::Noise}, kOnRing, 0.3f, 0.8f},
    {{"halo", embedded::app_assets::halo_frag, SceneTexture::Noise}, kOnRing, 0.3f, 0.8f},
    {{"vines", embedded::app_assets::vines_frag, SceneTexture::Noise}, kOnRing, 0.8f, 2.0f},
    {{"damask", embedded::app_assets::damask_frag, SceneTexture::Noise}, kOnRing, 0.3f, 0.8f},
    {{"facets", embedded::app_assets::facets_frag, SceneTexture::Noise}, kOnRing, 0.3f, 0.8f},
}};

constexpr std::array<Size, 2> kSizes = {{{320, 180}, {180, 320}}};

class PatternSceneShadersTest : public korvel_test::SceneShaderFixture {
  protected:
    // Each test writes its pictures to a folder of its own: CTest runs the tests side by side.
    Pixels render(const PatternScene& scene, Size size, const ObjectParams& params,
                  const std::string& tag) {
        return SceneShaderFixture::render(
            scene.quad, size, params, tag,
            std::string("pattern_scenes/") +
                testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    ObjectParams idle(Size size, float time) const {
        return korvel_test::idle_params(size, time, glm::vec4(0.0f));
    }
};

TEST_F(PatternSceneShadersTest, EachSceneIsOpaqueVariedMovingAndItsOwn) {
    for (const Size size : kSizes) {
        std::vector<Pixels> pictures;
        std::vector<std::string> names;
        for (const PatternScene& scene : kScenes) {
            SCOPED_TRACE(testing::Message()
                         << scene.quad.slug << " " << size.width << "x" << size.height);
            const Pixels now = render(scene, size, idle(size, 10.0f), "t10");
            const Pixels later = render(scene, size, idle(size, 11.0f), "t11");
            korvel_test::expect_lively(now, later, size);
            pictures.push_back(now);
            names.push_back(scene.quad.slug);
        }
        korvel_test::expect_all_differ(pictures, names);
    }
}

TEST_F(PatternSceneShadersTest, TapsAndHeldPressesChangePixelsNearThePointer) {
    for (const Size size : kSizes) {
        for (const PatternScene& scene : kScenes) {
            SCOPED_TRACE(testing::Message()
                         << scene.quad.slug << " " << size.width << "x" << size.height);
            const ObjectParams still = idle(size, 10.0f);
            const Pixels before = render(scene, size, still, "idle");
            const Pixels tap = render(
                scene, size, korvel_test::tapped(still, scene.pointer, scene.tap_age), "tap");
            ASSERT_EQ(tap.size(), before.size());
            const Pixels hold =
                render(scene, size, korvel_test::held(still, scene.pointer, 1.0f), "held");
            ASSERT_EQ(hold.size(), before.size());
            // The smallest answers, the valley's birds and swaying trees and the vines' flowers,
            // cover about one per cent of the pointer's surroundings.
            EXPECT_GT(korvel_test::changed_near(before, tap, size, scene.pointer, 24), 0.005)
                << "tap";
            EXPECT_GT(korvel_test::changed_near(before, hold, size, scene.pointer, 24), 0.005)
                << "held press";
        }
    }
}

TEST_F(PatternSceneShadersTest, AnUnlockChangesThePicture) {
    const Size size = kSizes[0];
    for (const PatternScene& scene : kScenes) {
        SCOPED_TRACE(scene.quad.slug);
        const ObjectParams still = idle(size, 10.0f);
        const Pixels before = render(scene, size, still, "idle");
        const Pixels after =
            render(scene, size, korvel_test::unlocked(still, scene.unlock_age), "unlock");
        ASSERT_EQ(after.size(), before.size());
        EXPECT_GT(changed_share(before, after, 8), 0.01);
    }
}

// Each answer ends: once its time is over the picture is the idle one again.
TEST_F(PatternSceneShadersTest, AnswersEndWithTheirTime) {
    struct Case {
        std::size_t scene;
        bool tap;  // else an unlock
        float age;
    };
    const std::array<Case, 5> cases = {{
        {0, false, 6.0f},  // the kaleidoscope has made its one full turn
        {1, false, 3.4f},  // the valley's sun is back down
        {3, true, 1.75f},  // the paper scraps are gone
        {4, false, 1.9f},  // the halo's lap is over
        {7, true, 1.8f},   // the facets no longer glint or move for the tap
    }};
    const Size size = kSizes[0];
    for (const Case& c : cases) {
        const PatternScene& scene = kScenes[c.scene];
        SCOPED_TRACE(scene.quad.slug);
        const ObjectParams still = idle(size, 10.0f);
        const ObjectParams late = c.tap ? korvel_test::tapped(still, scene.pointer, c.age)
                                        : korvel_test::unlocked(still, c.age);
        const Pixels before = render(scene, size, still, "idle");
        const Pixels after = render(scene, size, late, "late");
        ASSERT_EQ(after.size(), before.size());
        EXPECT_LT(changed_share(before, after, 8), 0.001);
    }
}

// Steps from the plate at the node's centre to the plate under pixel (x, y) of a landscape node:
// pointy-topped plates ten to a unit of the node's half height, rows sqrt 3 apart, as the grid
// lays them out.
int hex_steps_from_centre(Size size, std::uint32_t x, std::uint32_t y) {
    const float aspect = float(size.width) / float(size.height);
    const glm::vec2 uv(((x + 0.5f) / size.width - 0.5f) * 2.0f * aspect,
                       ((y + 0.5f) / size.height - 0.5f) * 2.0f);
    const glm::vec2 p = 10.0f * uv;
    const glm::vec2 r(1.0f, std::sqrt(3.0f));
    const auto local = [&](glm::vec2 q) { return q - r * glm::floor(q / r) - 0.5f * r; };
    const glm::vec2 a = local(p);
    const glm::vec2 b = local(p - 0.5f * r);
    const glm::vec2 centre = p - (glm::dot(a, a) < glm::dot(b, b) ? a : b);
    const float q = centre.x - centre.y / r.y;
    const float s = 2.0f * centre.y / r.y;
    return int(std::lround((std::abs(q) + std::abs(s) + std::abs(q + s)) * 0.5f));
}

TEST_F(PatternSceneShadersTest, HexGridSurgeReachesEachRingOfPlatesInTurn) {
    const PatternScene& grid = kScenes[2];
    const Size size = kSizes[0];
    constexpr int kRings = 8;
    const ObjectParams still = idle(size, 10.0f);
    const Pixels before = render(grid, size, still, "idle");
    ASSERT_FALSE(before.empty());

    // The mean light a tap at the centre `age` seconds ago adds to the plates of each ring.
    const auto gain = [&](float age) {
        const Pixels after =
            render(grid, size, korvel_test::tapped(still, {0.5f, 0.5f}, age), "surge");
        std::array<double, kRings> sum{};
        std::array<int, kRings> count{};
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const int ring = hex_steps_from_centre(size, x, y);
                if (ring >= kRings) {
                    continue;
                }
                const std::size_t i = (std::size_t(y) * size.width + x) * 4;
                for (std::size_t c = 0; c < 3; ++c) {
                    sum[ring] += double(after[i + c]) - double(before[i + c]);
                }
                ++count[ring];
            }
        }
        std::array<double, kRings> mean{};
        for (int ring = 0; ring < kRings; ++ring) {
            mean[ring] = sum[ring] / std::max(count[ring], 1);
        }
        return mean;
    };

    std::array<double, kRings> arrived{};
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "ring " << n);
        const auto g = gain(float(n) / 7.0f);
        EXPECT_GT(g[n], 2.0 * g[n - 2]);
        EXPECT_GT(g[n], 2.0 * g[n + 2]);
        arrived[n] = g[n];
    }
    EXPECT_GT(arrived[2], arrived[4]) << "the surge fades as it travels";
    EXPECT_LT(gain(6.0f / 7.0f)[6], 0.5) << "six plates away nothing arrives";
}

// The GLSL hash of the pattern shaders, for finding which Vines tiles are mirrored.
float hash21(glm::vec2 p) {
    glm::vec3 p3 = glm::fract(glm::vec3(p.x, p.y, p.x) * 0.1031f);
    p3 += glm::dot(p3, glm::vec3(p3.y, p3.z, p3.x) + 33.33f);
    return glm::fract((p3.x + p3.y) * p3.z);
}

// Where pixel (x, y) of a Vines render at time t lies along a stem of its tile, in degrees from
// the stem's start, when it lies on the stem's inner side 0.03 to 0.09 tile widths off it: there
// only that stem's leaves draw (the flowers at the tile centres stay outside the stems). The
// tiles are laid out as the shader lays them out: 4.4 to a unit, panned, swayed and mirrored.
std::optional<float> degrees_inside_stem(Size size, float t, std::uint32_t x, std::uint32_t y) {
    const float aspect = float(size.width) / float(size.height);
    glm::vec2 uv(((x + 0.5f) / size.width - 0.5f) * 2.0f, ((y + 0.5f) / size.height - 0.5f) * 2.0f);
    if (size.width > size.height) {
        uv.x *= aspect;
    } else {
        uv.y /= aspect;
    }
    const glm::vec2 pan(0.006f * t, 0.03f * std::sin(0.03f * t));
    const glm::vec2 sway =
        0.008f * glm::vec2(std::sin(0.4f * t + 2.0f * uv.y), std::cos(0.33f * t + 1.7f * uv.x));
    const glm::vec2 p = (uv + sway) * 4.4f + pan;
    const glm::vec2 cell = glm::floor(p);
    glm::vec2 f = p - cell;
    const float mirror = hash21(cell + 3.1f);
    if (std::abs(mirror - 0.5f) < 0.01f) {
        return std::nullopt;  // the GPU may round this one the other way
    }
    if (mirror < 0.5f) {
        f.x = 1.0f - f.x;
    }
    for (const float corner : {0.0f, 1.0f}) {
        const glm::vec2 d = f - glm::vec2(corner);
        const float depth = 0.5f - glm::length(d);
        if (depth < 0.03f || depth > 0.09f) {
            continue;
        }
        const float degrees = glm::degrees(std::atan2(d.y, d.x)) + (corner > 0.0f ? 180.0f : 0.0f);
        if (degrees >= 0.0f && degrees <= 90.0f) {
            return degrees;
        }
    }
    return std::nullopt;
}

// Each quarter-circle stem carries its three leaf pairs at 22.5, 45 and 67.5 degrees, leaning
// forwards along the stem: just past each of them the stem's inner side is leafy, before the
// first it is bare.
TEST_F(PatternSceneShadersTest, VinesLeavesSitAtAQuarterHalfAndThreeQuartersOfEachStem) {
    const PatternScene& vines = kScenes[5];
    constexpr Size size{1280, 720};
    struct Span {
        float from;
        float to;  // degrees along the stem
        bool leafy;
    };
    const std::array<Span, 4> spans = {{
        {4.0f, 18.0f, false},
        {23.5f, 29.5f, true},
        {46.0f, 52.0f, true},
        {68.5f, 74.5f, true},
    }};
    for (const float t : {10.0f, 37.0f}) {
        SCOPED_TRACE(testing::Message() << "t = " << t);
        const Pixels picture = render(vines, size, idle(size, t), "t" + std::to_string(int(t)));
        ASSERT_EQ(picture.size(), std::size_t{size.width} * size.height * 4);
        std::array<int, spans.size()> inked{};
        std::array<int, spans.size()> seen{};
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const std::optional<float> along = degrees_inside_stem(size, t, x, y);
                if (!along) {
                    continue;
                }
                for (std::size_t i = 0; i < spans.size(); ++i) {
                    if (*along >= spans[i].from && *along < spans[i].to) {
                        ++seen[i];
                        // The vine's red (0.7) lies well below the linen's (at least 0.82).
                        inked[i] += korvel_test::channel(picture, size, x, y, 0) < 194 ? 1 : 0;
                    }
                }
            }
        }
        for (std::size_t i = 0; i < spans.size(); ++i) {
            SCOPED_TRACE(testing::Message()
                         << spans[i].from << " to " << spans[i].to << " degrees");
            ASSERT_GT(seen[i], 2000);
            const double share = double(inked[i]) / double(seen[i]);
            if (spans[i].leafy) {
                EXPECT_GT(share, 0.4);
            } else {
                EXPECT_LT(share, 0.002);
            }
        }
    }
}

}  // namespace
