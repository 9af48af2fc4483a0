// The water, ink, rain, lava, fire and cloud scene shaders drawn offscreen as their widgets
// fill the object block: each is a picture of its own that moves, and answers the pointer and
// the unlock pulse where its steps say it does.

#include "support/scene_shader_render.h"

#include "embedded/app_assets.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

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
namespace assets = embedded::app_assets;
using PixelSize = korvel_test::ShaderSize;

// Where an answer to the pointer shows.
enum class Reach { None, Near, Anywhere };

struct NatureShader {
    QuadShader quad;
    Reach tap;
    Reach hold;
    float locked_dim;  // what a locked workstation leaves of the picture
};

const glm::vec4 kLampColour(0.055f, 0.062f, 0.055f, 1.0f);
const glm::vec4 kCloudSeeds(17.0f, 101.0f, 230.0f, 0.37f);

const std::array<NatureShader, 9> kShaders = {{
    {{"caustics", assets::caustics_frag, SceneTexture::Noise, glm::vec4(0.0f), false},
     Reach::Near,
     Reach::None,
     0.6f},
    {{"ink", assets::ink_frag, SceneTexture::Noise, glm::vec4(0.0f), false},
     Reach::Near,
     Reach::Near,
     0.64f},
    // A held press lights the jellyfish nearest to it, wherever that one swims.
    {{"jellyfish", assets::jellyfish_frag, SceneTexture::Noise, glm::vec4(0.0f), false},
     Reach::Near,
     Reach::Anywhere,
     0.6f},
    {{"dusk_tide", assets::dusk_tide_frag, SceneTexture::Noise, glm::vec4(0.0f), false},
     Reach::Near,
     Reach::Near,
     0.62f},
    // The held pointer lights the falling drops in its column, not the sky between them.
    {{"rain", assets::rain_frag, SceneTexture::Noise, glm::vec4(0.0f), false},
     Reach::Near,
     Reach::Anywhere,
     0.62f},
    // Dimmed before its gamma, so the lock leaves 0.64 to the power 1 / 2.2.
    {{"lava", assets::lava_frag, SceneTexture::None, glm::vec4(0.0f), false},
     Reach::Near,
     Reach::Near,
     0.816f},
    {{"lava_lamp", assets::lava_lamp_frag, SceneTexture::Noise, kLampColour, false},
     Reach::None,
     Reach::Near,
     0.62f},
    {{"fire", assets::fire_frag, SceneTexture::None, glm::vec4(0.0f), false},
     Reach::Near,
     Reach::Near,
     0.6f},
    // A release lights the whole deck with lightning; the pointer's place plays no part.
    {{"clouds", assets::clouds_frag, SceneTexture::Noise, kCloudSeeds, false},
     Reach::Anywhere,
     Reach::None,
     0.7f},
}};

constexpr std::array<PixelSize, 2> kSizes = {{{320, 180}, {180, 320}}};
const glm::vec2 kTapAt(0.7f, 0.4f);
const glm::vec2 kHoldAt(0.3f, 0.62f);

class NatureSceneShadersTest : public korvel_test::SceneShaderFixture {
  protected:
    // Each test writes its pictures to a folder of its own: CTest runs the tests side by side.
    Pixels render(const NatureShader& shader, PixelSize size, const ObjectParams& params,
                  const std::string& tag) {
        return SceneShaderFixture::render(
            shader.quad, size, params, tag,
            std::string("nature_scenes/") +
                testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    ObjectParams idle(const NatureShader& shader, PixelSize size, float time = 10.0f) {
        return korvel_test::idle_params(size, time, shader.quad.bg);
    }
};

void expect_answer(Reach reach, const Pixels& before, const Pixels& after, PixelSize size,
                   glm::vec2 at) {
    switch (reach) {
        case Reach::None:
            return;
        case Reach::Near:
            EXPECT_GT(korvel_test::changed_near(before, after, size, at, 8), 0.02)
                << "nothing changed near it";
            return;
        case Reach::Anywhere:
            EXPECT_GT(changed_share(before, after, 2), 0.002) << "nothing changed";
            return;
    }
}

TEST_F(NatureSceneShadersTest, EachSceneIsOpaqueVariedMovingAndItsOwn) {
    for (const PixelSize size : kSizes) {
        std::vector<Pixels> pictures;
        std::vector<std::string> names;
        for (const NatureShader& shader : kShaders) {
            SCOPED_TRACE(testing::Message()
                         << shader.quad.slug << " " << size.width << "x" << size.height);
            const Pixels now = render(shader, size, idle(shader, size, 10.0f), "t10");
            const Pixels later = render(shader, size, idle(shader, size, 11.0f), "t11");
            korvel_test::expect_lively(now, later, size);
            pictures.push_back(now);
            names.push_back(shader.quad.slug);
        }
        korvel_test::expect_all_differ(pictures, names);
    }
}

TEST_F(NatureSceneShadersTest, TapsAndHeldPressesShowWhereTheStepsSay) {
    for (const PixelSize size : kSizes) {
        for (const NatureShader& shader : kShaders) {
            SCOPED_TRACE(testing::Message()
                         << shader.quad.slug << " " << size.width << "x" << size.height);
            const ObjectParams still = idle(shader, size);
            const Pixels before = render(shader, size, still, "idle");
            ASSERT_FALSE(before.empty());
            if (shader.tap != Reach::None) {
                SCOPED_TRACE("tap");
                const Pixels after =
                    render(shader, size, korvel_test::tapped(still, kTapAt, 0.3f), "tap");
                expect_answer(shader.tap, before, after, size, kTapAt);
            }
            if (shader.hold != Reach::None) {
                SCOPED_TRACE("held press");
                const Pixels after =
                    render(shader, size, korvel_test::held(still, kHoldAt, 1.0f), "held");
                expect_answer(shader.hold, before, after, size, kHoldAt);
            }
        }
    }
}

TEST_F(NatureSceneShadersTest, UnlockPulseChangesThePicture) {
    const PixelSize size = kSizes[0];
    for (const NatureShader& shader : kShaders) {
        SCOPED_TRACE(shader.quad.slug);
        const ObjectParams params = idle(shader, size);
        const Pixels before = render(shader, size, params, "idle");
        // As the widget writes it 0.6 s into the pulse: the unlock age, and the scene time
        // pushed on by about 0.6 s.
        ObjectParams pulse = korvel_test::unlocked(params, 0.6f);
        pulse.dim.z = 0.6f;
        const Pixels unlocked = render(shader, size, pulse, "unlock");
        ASSERT_FALSE(before.empty());
        EXPECT_GT(changed_share(before, unlocked, 8), 0.01);
    }
}

TEST_F(NatureSceneShadersTest, LockedWorkstationDimsTheWholePicture) {
    const PixelSize size = kSizes[0];
    for (const NatureShader& shader : kShaders) {
        SCOPED_TRACE(shader.quad.slug);
        ObjectParams params = idle(shader, size);
        const Pixels awake = render(shader, size, params, "awake");
        params.interaction.event.w = 0.0f;
        const Pixels locked = render(shader, size, params, "locked");
        ASSERT_EQ(awake.size(), locked.size());
        ASSERT_FALSE(awake.empty());
        EXPECT_NEAR(korvel_test::dimmed_share(awake, locked, 24), shader.locked_dim, 0.02);
    }
}

}  // namespace
