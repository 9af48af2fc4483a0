// Panels laid out by a UI tree and drawn offscreen on the test device: fill, rounded corners,
// borders and state colours read back as pixels. The panels lie at z = 1 with front faces
// culled under the UI's orthographic camera (y down), so a wrong depth or cull convention
// leaves the picture empty.

#include "support/offscreen_render_test.h"
#include "support/ui_test_hub.h"

#include "base/panel.h"
#include "base/ui_manager.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using core::base::kNodeIdle;
using core::base::kNodePressed;
using core::base::NodeLayout;
using core::base::Panel;
using core::base::Rgba;
using core::base::UiManager;
using namespace core::base::layout;
using Pixels = std::vector<std::uint8_t>;

constexpr std::uint32_t kWidth = 240;
constexpr std::uint32_t kHeight = 160;

constexpr Rgba kBackground{0.1f, 0.1f, 0.12f, 1.0f};
constexpr Rgba kCoral{0.9f, 0.3f, 0.2f, 1.0f};
constexpr Rgba kBlue{0.2f, 0.4f, 1.0f, 1.0f};
constexpr Rgba kGreen{0.2f, 0.8f, 0.3f, 1.0f};
constexpr Rgba kYellow{1.0f, 0.9f, 0.1f, 1.0f};
constexpr Rgba kWhite{0.95f, 0.95f, 0.95f, 1.0f};
constexpr Rgba kGrey{0.5f, 0.5f, 0.5f, 1.0f};
constexpr Rgba kOrange{1.0f, 0.5f, 0.0f, 1.0f};

std::filesystem::path output_dir() {
    const std::filesystem::path dir = std::filesystem::path(KORVEL_BINARY_DIR) / "ui_panels";
    std::filesystem::create_directories(dir);
    return dir;
}

core::engine::msg::ViewportChanged viewport(float width, float height) {
    core::engine::msg::ViewportChanged v;
    v.ui_viewport = {0, 0, width, height};
    v.scale_factor = 1.0f;
    return v;
}

// Four panels on a background panel: a rounded one with a uniform border, one with an idle
// and a pressed fill, a capsule and one with a border on its left side only.
struct PanelScene {
    PanelScene() {
        root = spawn(std::nullopt, Fill{},
                     [](Panel& p) { p.set_color_at_once(kNodeIdle, kBackground); });
        rounded = spawn(root, Inset{20, 20, 120, 80}, [](Panel& p) {
            p.set_color_at_once(kNodeIdle, kCoral);
            p.set_border(kNodeIdle, {3, 3, 3, 3}, kBlue);
            p.set_corner_radius(16);
        });
        stateful = spawn(root, Inset{140, 20, 20, 80}, [](Panel& p) {
            p.set_color_at_once(kNodeIdle, kGreen);
            p.set_color_at_once(kNodePressed, kYellow);
            p.set_corner_radius(6);
        });
        capsule = spawn(root, Inset{20, 100, 100, 20}, [](Panel& p) {
            p.set_color_at_once(kNodeIdle, kWhite);
            p.set_corner_radius(999);
        });
        left_border = spawn(root, Inset{160, 100, 20, 20}, [](Panel& p) {
            p.set_color_at_once(kNodeIdle, kGrey);
            p.set_border(kNodeIdle, {6, 0, 0, 0}, kOrange);
        });
        ui.handle_message(viewport(kWidth, kHeight), scene, test_hub.hub);
    }

    template <class Style>
    std::uint64_t spawn(std::optional<std::uint64_t> parent, NodeLayout layout, Style style) {
        Panel panel(scene);
        style(panel);
        return ui.spawn_widget(std::move(panel), parent, std::move(layout));
    }

    core::engine::Scene scene{
        1, core::engine::CameraOrthographic(0, 0, float(kWidth), float(kHeight), -1, 1, 0, true)};
    korvel_test::UiTestHub test_hub;
    UiManager ui;
    std::uint64_t root = 0;
    std::uint64_t rounded = 0;
    std::uint64_t stateful = 0;
    std::uint64_t capsule = 0;
    std::uint64_t left_border = 0;
};

std::array<int, 4> pixel(const Pixels& p, int x, int y) {
    const std::size_t i = (std::size_t(y) * kWidth + std::size_t(x)) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

// Opaque and within `steps` of the colour in every channel.
testing::AssertionResult shows(const Pixels& p, int x, int y, const Rgba& c, int steps = 3) {
    const auto got = pixel(p, x, y);
    bool near = got[3] == 255;
    for (int i = 0; i < 3; ++i) {
        near = near && std::abs(got[i] - int(c[i] * 255.0f + 0.5f)) <= steps;
    }
    if (near) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << x << ", " << y << ") is " << got[0] << " "
                                       << got[1] << " " << got[2] << " " << got[3];
}

class PanelRenderTest : public korvel_test::OffscreenRenderTest {
  protected:
    Pixels render(const core::engine::Scene& scene, const std::string& name) {
        return render_to_png(scene, kWidth, kHeight, output_dir() / (name + ".png"));
    }
};

TEST_F(PanelRenderTest, FillCornersBordersAndStates) {
    PanelScene ui;
    const Pixels idle = render(ui.scene, "panels_idle");

    EXPECT_TRUE(shows(idle, 230, 150, kBackground));
    // Rounded, bordered panel (20, 20, 100, 60), radius 16, border 3.
    EXPECT_TRUE(shows(idle, 70, 50, kCoral));
    EXPECT_TRUE(shows(idle, 70, 25, kCoral));
    EXPECT_TRUE(shows(idle, 70, 21, kBlue));
    EXPECT_TRUE(shows(idle, 21, 50, kBlue));
    EXPECT_TRUE(shows(idle, 118, 50, kBlue));
    EXPECT_TRUE(shows(idle, 21, 21, kBackground));  // cut off by the corner
    EXPECT_TRUE(shows(idle, 118, 78, kBackground));
    // The border follows the curve, its smoothing a little wider across it.
    EXPECT_TRUE(shows(idle, 22, 32, kBlue, 8));
    // State panel (140, 20, 80, 60).
    EXPECT_TRUE(shows(idle, 180, 50, kGreen));
    // Capsule (20, 100, 120, 40): the ends are half circles of radius 20.
    EXPECT_TRUE(shows(idle, 22, 120, kWhite));
    EXPECT_TRUE(shows(idle, 80, 101, kWhite));
    EXPECT_TRUE(shows(idle, 22, 102, kBackground));
    EXPECT_TRUE(shows(idle, 137, 137, kBackground));
    // Border on the left side only (160, 100, 60, 40).
    EXPECT_TRUE(shows(idle, 161, 120, kOrange));
    EXPECT_TRUE(shows(idle, 164, 101, kOrange));
    EXPECT_TRUE(shows(idle, 168, 120, kGrey));
    EXPECT_TRUE(shows(idle, 218, 120, kGrey));
    EXPECT_TRUE(shows(idle, 190, 101, kGrey));

    ui.ui.nodes.at(ui.stateful).state = kNodePressed;
    ui.ui.layout(ui.test_hub.hub, ui.scene);
    const Pixels pressed = render(ui.scene, "panels_pressed");
    EXPECT_TRUE(shows(pressed, 180, 50, kYellow));
    EXPECT_TRUE(shows(pressed, 70, 50, kCoral));

    // A hidden panel leaves its place to what lies under it.
    ui.ui.nodes.at(ui.rounded).visible = false;
    ui.ui.layout(ui.test_hub.hub, ui.scene);
    const Pixels hidden = render(ui.scene, "panels_hidden");
    EXPECT_TRUE(shows(hidden, 70, 50, kBackground));
}

TEST_F(PanelRenderTest, TranslucentFillBlendsOverWhatLiesBelow) {
    PanelScene ui;
    for (const auto id : {ui.rounded, ui.stateful, ui.capsule, ui.left_border}) {
        ui.ui.widgets.at(id)->set_opacity(0.5f);
    }
    ui.ui.layout(ui.test_hub.hub, ui.scene);
    const Pixels half = render(ui.scene, "panels_half_opacity");
    const auto mixed = pixel(half, 70, 50);
    for (int c = 0; c < 3; ++c) {
        const float expected = 0.5f * kCoral[c] + 0.5f * kBackground[c];
        EXPECT_NEAR(mixed[c], expected * 255.0f, 3.0f) << "channel " << c;
    }
}

}  // namespace
