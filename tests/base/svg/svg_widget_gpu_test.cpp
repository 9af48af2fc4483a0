// Path widgets laid out by a UI tree over a panel and drawn offscreen on the test device: the
// gear's ink inside its node and none at the node's corners, the disc's pulse, and a glow that
// changes between two moments 0.6 s apart.

#include "support/manual_ui_clock.h"
#include "support/offscreen_render_test.h"
#include "support/ui_test_hub.h"

#include "base/font/shared_font.h"
#include "base/panel.h"
#include "base/svg/svg_widget.h"
#include "base/ui_manager.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using core::base::SvgKind;
using namespace core::base::layout;
using namespace std::chrono_literals;
using Pixels = std::vector<std::uint8_t>;

constexpr std::uint32_t kWidth = 300;
constexpr std::uint32_t kHeight = 130;

// Gear, disc and glowing disc side by side, each in a 90 x 130 node, on a dark panel.
struct PathScene {
    PathScene() {
        const auto& glyphs = core::base::shared_font()->glyphs;
        core::base::Panel background(scene);
        background.set_color_at_once(core::base::kNodeIdle, {0.05f, 0.05f, 0.1f, 1});
        const auto root = ui.spawn_widget(std::move(background), std::nullopt, Fill{});
        gear = ui.spawn_widget(
            core::base::SvgWidget(scene, glyphs.at(0xE000), SvgKind::Pulse, time.clock()), root,
            Inset{0, 0, 210, 0});
        ui.spawn_widget(
            core::base::SvgWidget(scene, glyphs.at(0xE001), SvgKind::Pulse, time.clock()), root,
            Inset{100, 0, 110, 0});
        ui.spawn_widget(
            core::base::SvgWidget(scene, glyphs.at(0xE001), SvgKind::Glow, time.clock()), root,
            Inset{200, 0, 10, 0});
        core::engine::msg::ViewportChanged v;
        v.ui_viewport = {0, 0, float(kWidth), float(kHeight)};
        ui.handle_message(v, scene, test_hub.hub);
    }

    // The tree laid out `later` after the widgets were made.
    void at(std::chrono::milliseconds later) {
        time.advance(later);
        ui.layout(test_hub.hub, scene);
    }

    korvel_test::ManualUiClock time;
    core::engine::Scene scene{
        1, core::engine::CameraOrthographic(0, 0, float(kWidth), float(kHeight), -1, 1, 0, true)};
    korvel_test::UiTestHub test_hub;
    core::base::UiManager ui;
    std::uint64_t gear = 0;
};

int channel(const Pixels& p, int x, int y, int c) {
    return p[(std::size_t(y) * kWidth + std::size_t(x)) * 4 + std::size_t(c)];
}

// Pixels of the column range whose green clearly stands out from the background.
int inked(const Pixels& p, int left, int right) {
    int count = 0;
    for (int y = 0; y < int(kHeight); ++y) {
        for (int x = left; x < right; ++x) {
            count += channel(p, x, y, 1) > 100 && channel(p, x, y, 0) < 40 ? 1 : 0;
        }
    }
    return count;
}

class SvgWidgetRenderTest : public korvel_test::OffscreenRenderTest {
  protected:
    Pixels render(const core::engine::Scene& scene, const std::string& name) {
        return render_to_png(
            scene, kWidth, kHeight,
            std::filesystem::path(KORVEL_BINARY_DIR) / "ui_paths" / (name + ".png"));
    }
};

TEST_F(SvgWidgetRenderTest, InkInsideTheNodePulseAndGlow) {
    PathScene paths;
    paths.at(0ms);
    const Pixels start = render(paths.scene, "paths_0s");
    paths.at(600ms);
    const Pixels peak = render(paths.scene, "paths_0.6s");

    // The gear: ink in its node, the node's corners dark.
    const int gear_ink = inked(peak, 0, 90);
    EXPECT_GT(gear_ink, 90 * 130 / 6);
    EXPECT_LT(gear_ink, 90 * 130 * 9 / 10);
    EXPECT_EQ(inked(peak, 90, 100), 0);  // between the nodes
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{88, 1}, std::pair{1, 128}}) {
        EXPECT_LT(channel(peak, x, y, 1), 40) << x << ", " << y;
    }

    // The disc's centre pulses from half to full green.
    EXPECT_NEAR(channel(start, 145, 65, 1), 128, 3);
    EXPECT_NEAR(channel(peak, 145, 65, 1), 255, 3);
    EXPECT_LT(channel(peak, 101, 5, 1), 40);  // outside its circle

    // The glow is gone at the start and half strong at its peak.
    EXPECT_LT(channel(start, 245, 65, 1), 20);
    EXPECT_GT(channel(peak, 245, 65, 1), 100);
}

}  // namespace
