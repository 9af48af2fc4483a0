// The scenes that are more than one quad shader, drawn by their own widgets into a float
// target: the Fireflies sprites (instanced, over their background) and the logo's glyph paths.
// A NaN or an infinity survives the write instead of being clamped away. The sizes put pixel
// centres on the exact centre and the edges; the interaction states put the pointer on the
// centre and a corner, press, hold and unlock at age 0, and lock.

#include "support/scene_shader_render.h"

#include "base/ui_node.h"
#include "engine/camera_orthographic.h"
#include "engine/interaction.h"
#include "scenes/fireflies.h"
#include "scenes/korvel_logo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using core::engine::InteractionState;
using core::engine::Scene;
using korvel_test::ShaderSize;

struct InteractionCase {
    const char* name;
    std::function<void(InteractionState&)> apply;
    bool time_zero = false;  // the widget's clocks at their start
};

void hold(InteractionState& s, glm::vec2 at, float seconds) {
    s.position = at;
    s.last_position = at;
    s.pressed = true;
    s.press = 1.0f;
    s.since_press = 0.0f;
    s.hold_time = seconds;
}

const std::array<InteractionCase, 8> kCases = {{
    {"idle", [](InteractionState&) {}},
    {"idle at time 0", [](InteractionState&) {}, true},
    {"tap at the centre",
     [](InteractionState& s) {
         s.on_pointer(core::engine::PointerPhase::Down, 0.5f, 0.5f, 1.0f);
         s.on_pointer(core::engine::PointerPhase::Up, 0.5f, 0.5f, 1.0f);
     }},
    {"held at the centre",
     [](InteractionState& s) {
         hold(s, {0.5f, 0.5f}, 0.0f);
     }},
    {"held long at the centre",
     [](InteractionState& s) {
         hold(s, {0.5f, 0.5f}, 3.0f);
     }},
    {"held at a corner",
     [](InteractionState& s) {
         hold(s, {0.0f, 0.0f}, 1.0f);
     }},
    {"unlock at age 0",
     [](InteractionState& s) {
         s.unlock_age = 0.0f;
         s.wake_age = 0.0f;
     }},
    {"locked",
     [](InteractionState& s) {
         s.unlocked = 0.0f;
         s.lock_age = 0.0f;
     }},
}};

core::base::UiNode whole(ShaderSize size) {
    core::base::UiNode node;
    const core::base::Rect rect{0.0f, 0.0f, float(size.width), float(size.height)};
    node.layout_rect = rect;
    node.visual_rect = rect;
    node.clip_rect = rect;
    node.has_area = true;
    return node;
}

// Builds the scene and runs its widget a few frames from its start with the case's state.
using SceneBuilder = std::function<void(Scene&, const core::base::UiNode&, bool time_zero)>;

template <class Widget, class Clock>
void run_frames(Widget widget, Scene& scene, const core::base::UiNode& node,
                typename Clock::time_point start, bool time_zero) {
    // Enough steps for the sprites to answer the pointer; none at all at time 0.
    const int frames = time_zero ? 1 : 20;
    for (int i = 0; i < frames; ++i) {
        widget.update_at(scene, node, start + std::chrono::milliseconds(16 * i));
    }
}

struct WidgetScene {
    std::string slug;
    SceneBuilder build;
};

const std::array<WidgetScene, 2> kScenes = {{
    {"fireflies",
     [](Scene& scene, const core::base::UiNode& node, bool time_zero) {
         drelvane::FirefliesWidget widget = drelvane::build_fireflies(scene);
         const auto start = widget.last_update;
         run_frames<drelvane::FirefliesWidget, drelvane::FirefliesClock>(std::move(widget), scene,
                                                                         node, start, time_zero);
     }},
    {"korvel",
     [](Scene& scene, const core::base::UiNode& node, bool time_zero) {
         drelvane::LogoWidget widget = drelvane::build_logo(scene);
         const auto created = widget.created;
         run_frames<drelvane::LogoWidget, drelvane::LogoClock>(std::move(widget), scene, node,
                                                               created, time_zero);
     }},
}};

using SceneAndSize = std::tuple<WidgetScene, ShaderSize>;

class WidgetShadersFiniteTest : public korvel_test::SceneShaderFixture,
                                public ::testing::WithParamInterface<SceneAndSize> {};

TEST_P(WidgetShadersFiniteTest, EveryChannelIsFinite) {
    const auto& [scene_case, size] = GetParam();
    for (const InteractionCase& c : kCases) {
        Scene scene(
            1, core::engine::CameraOrthographic(0.0f, 0.0f, float(size.width), float(size.height),
                                                -1.0f, 1.0f, 0.0f, true));
        scene.viewport_rect = {0.0f, 0.0f, float(size.width), float(size.height)};
        c.apply(scene.interaction);
        scene_case.build(scene, whole(size), c.time_zero);
        auto bytes =
            renderer_->render(scene, size.width, size.height, VK_FORMAT_R32G32B32A32_SFLOAT);
        ASSERT_TRUE(bytes.ok()) << bytes.error().name();
        korvel_test::expect_finite_render(*bytes, size, korvel_test::DrawnBy::AnyChannel,
                                          scene_case.slug + " " + c.name);
    }
}

std::string case_name(const ::testing::TestParamInfo<SceneAndSize>& info) {
    const ShaderSize size = std::get<1>(info.param);
    return std::get<0>(info.param).slug + "_" + std::to_string(size.width) + "x" +
           std::to_string(size.height);
}

INSTANTIATE_TEST_SUITE_P(WidgetScenes, WidgetShadersFiniteTest,
                         ::testing::Combine(::testing::ValuesIn(kScenes),
                                            ::testing::ValuesIn(korvel_test::kEdgeSizes)),
                         case_name);

}  // namespace
