// Every scene shader drawn into a float target, where a NaN or an infinity survives the write
// instead of being clamped away, at sizes whose pixel centres land on the exact centre and the
// edges, and with the interaction blocks that put a radius or a distance at zero.

#include "support/scene_shader_render.h"

#include "embedded/app_assets.h"
#include "scenes/interaction_uniforms.h"
#include "scenes/object_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace assets = embedded::app_assets;
using drelvane::ObjectParams;
using drelvane::SceneTexture;
using korvel_test::QuadShader;
using korvel_test::ShaderSize;

// Background colour for the lava lamp and the tiles, whose blocks carry one.
const glm::vec4 kSceneColour(0.0f, 0.02f, 0.0f, 1.0f);
// Fixed values inside the ranges the clouds builder draws from, three in [0, 256) and the last in
// [0, 1), so that a failure can be repeated.
const glm::vec4 kCloudSeeds(17.0f, 101.0f, 230.0f, 0.37f);

// Rows give only the fields that differ from the defaults of QuadShader. The array length must
// follow the number of rows: too many do not compile, but too few would leave default entries at
// the end that are still run as tests.
const std::array<QuadShader, 29> kShaders = {{
    {"yinyang", assets::yinyang_frag},
    {"plasma_ring", assets::plasma_ring_frag},
    {"love", assets::love_frag},
    {"lava", assets::lava_frag},
    {"lava_lamp", assets::lava_lamp_frag, SceneTexture::Noise, kSceneColour},
    {"tiles", assets::tiles_frag, SceneTexture::None, kSceneColour},
    {"fire", assets::fire_frag},
    {"clouds", assets::clouds_frag, SceneTexture::Noise, kCloudSeeds},
    {"warp", assets::warp_frag, SceneTexture::None, glm::vec4(0.0f), true},
    {"fireflies_bg", assets::fireflies_bg_frag},
    {"aurora", assets::aurora_frag, SceneTexture::Noise},
    {"caustics", assets::caustics_frag, SceneTexture::Noise},
    {"snowfall", assets::snowfall_frag, SceneTexture::Noise},
    {"nebula", assets::nebula_frag, SceneTexture::Noise},
    {"event_horizon", assets::event_horizon_frag, SceneTexture::Noise},
    {"kaleidoscope", assets::kaleidoscope_frag, SceneTexture::Noise},
    {"meteor_shower", assets::meteor_shower_frag, SceneTexture::Noise},
    {"fireworks", assets::fireworks_frag, SceneTexture::Noise},
    {"ink", assets::ink_frag, SceneTexture::Noise},
    {"jellyfish", assets::jellyfish_frag, SceneTexture::Noise},
    {"valley", assets::valley_frag, SceneTexture::Noise},
    {"dusk_tide", assets::dusk_tide_frag, SceneTexture::Noise},
    {"hex_grid", assets::hex_grid_frag, SceneTexture::Noise},
    {"rain", assets::rain_frag, SceneTexture::Noise},
    {"papercut", assets::papercut_frag, SceneTexture::Noise},
    {"halo", assets::halo_frag, SceneTexture::Noise},
    {"vines", assets::vines_frag, SceneTexture::Noise},
    {"damask", assets::damask_frag, SceneTexture::Noise},
    {"facets", assets::facets_frag, SceneTexture::Noise},
}};

// In fractions of the node, so it is the middle at whatever size is drawn.
constexpr glm::vec2 kCentre(0.5f, 0.5f);
constexpr float kTime = 12.5f;

// A change applied to the idle parameters before a render. They are passed by value, so one case
// cannot leak into the next.
struct InteractionCase {
    const char* name;
    std::function<ObjectParams(ObjectParams)> apply;
    // Used by the cases that do not name a time. The exception runs at 0, where a division by the
    // time itself would give an infinity or a NaN.
    float time = kTime;
};

const std::array<InteractionCase, 9> kCases = {{
    {"idle", [](ObjectParams p) { return p; }},
    {"idle at time 0", [](ObjectParams p) { return p; }, 0.0f},
    {"tap at the centre", [](ObjectParams p) { return korvel_test::tapped(p, kCentre, 0.0f); }},
    {"held at the centre", [](ObjectParams p) { return korvel_test::held(p, kCentre, 0.0f); }},
    {"held long at the centre", [](ObjectParams p) { return korvel_test::held(p, kCentre, 3.0f); }},
    {"held at a corner",
     [](ObjectParams p) {
         // Puts the zero distance on the node's corner instead of its middle.
         return korvel_test::held(p, {0.0f, 0.0f}, 1.0f);
     }},
    {"unlock at age 0", [](ObjectParams p) { return korvel_test::unlocked(p, 0.0f); }},
    {"locked",
     [](ObjectParams p) {
         // A locked workstation is event.w at 0; extra.x is cleared along with it.
         p.interaction.event.w = 0.0f;
         p.interaction.extra.x = 0.0f;
         return p;
     }},
    {"motion off",
     [](ObjectParams p) {
         // Replaces the whole interaction block, where the locked case changes two of its values.
         p.interaction = drelvane::motion_off_interaction();
         return p;
     }},
}};

// One shader at one size per test: the slowest shaders at the largest sizes stay well inside the
// time-out.
using ShaderAndSize = std::tuple<QuadShader, ShaderSize>;

class SceneShadersFiniteTest : public korvel_test::SceneShaderFixture,
                               public ::testing::WithParamInterface<ShaderAndSize> {};

// Renders one shader at one size once per interaction case. The parameters are made afresh each
// time, first idle for this size, time and background, then changed by the case.
TEST_P(SceneShadersFiniteTest, EveryChannelIsFinite) {
    const auto& [shader, size] = GetParam();
    for (const InteractionCase& c : kCases) {
        const ObjectParams params = c.apply(korvel_test::idle_params(size, c.time, shader.bg));
        // The quad and the target get the same size, so the positions of the pixel centres follow
        // from that size alone.
        auto bytes = renderer_->render(korvel_test::quad_scene(shader, size, params), size.width,
                                       size.height, VK_FORMAT_R32G32B32A32_SFLOAT);
        // The bytes are dereferenced next, so a failed render ends this test, and its remaining
        // cases are not drawn.
        ASSERT_TRUE(bytes.ok()) << bytes.error().name();
        korvel_test::expect_finite_render(*bytes, size, korvel_test::DrawnBy::Alpha,
                                          shader.slug + " " + c.name);
    }
}

// GoogleTest needs unique names without spaces or hyphens, which is why the slugs use underscores.
// The plasma ring at 320 by 180 would be plasma_ring_320x180.
std::string case_name(const ::testing::TestParamInfo<ShaderAndSize>& info) {
    const ShaderSize size = std::get<1>(info.param);
    return std::get<0>(info.param).slug + "_" + std::to_string(size.width) + "x" +
           std::to_string(size.height);
}

// Every shader is paired with every edge size, so one more size adds 29 tests.
INSTANTIATE_TEST_SUITE_P(AllScenes, SceneShadersFiniteTest,
                         ::testing::Combine(::testing::ValuesIn(kShaders),
                                            ::testing::ValuesIn(korvel_test::kEdgeSizes)),
                         case_name);

}  // namespace
