// CPU cost of the UI of one page the size of the picker: about 300 nodes of panels and texts
// (a header, a scrollable grid of tiles with a title, a caption and a button each, a side
// column of settings rows). Reported per call:
//   BM_LayoutAndUpdate  one update step and the layout pass that follows it, nothing moving;
//   BM_Resize           a ViewportChanged of a new size: every rectangle resolved and every
//                       text laid out again;
//   BM_WheelScroll      one wheel notch over the grid and the layout pass after it.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/panel.h"
#include "base/text/text_widget.h"
#include "base/ui_manager.h"
#include "engine/camera_orthographic.h"
#include "engine/engine_message.h"
#include "engine/message_hub.h"
#include "engine/scene.h"
#include "platform/window_event.h"
#include "util/channel.h"

namespace {

using namespace core::base;
using namespace core::base::layout;
using core::engine::EngineMessage;

// The constructor builds the whole tree and lays it out once, so a benchmark that makes its Page
// before the timed loop starts from a settled page. Members are destroyed in reverse order, so the
// UI goes before the scene its widgets were built with.
struct Page {
    Page() {
        auto [update_tx, update_rx] = core::util::make_channel<core::engine::SharedMessage>();
        auto [render_tx, render_rx] = core::util::make_channel<core::engine::SharedMessage>();
        auto [main_tx, main_rx] = core::util::make_channel<core::engine::SharedMessage>();
        hub = core::engine::MessageHub{update_tx, render_tx, main_tx, nullptr};
        // Kept as a member so that the receiving ends outlive the constructor along with the hub,
        // whose senders belong to the same three channels.
        receivers = {update_rx, render_rx, main_rx};

        // Hover differs from idle by 0.1 more red and an alpha fixed at 1: a tile of 0.15, 0.2,
        // 0.25 gets 0.25, 0.2, 0.25.
        const auto panel = [&](Rgba color) {
            Panel p(scene);
            p.set_color_at_once(kNodeIdle, color);
            p.set_color_at_once(kNodeHover, {color[0] + 0.1f, color[1], color[2], 1});
            p.set_corner_radius(8);
            return p;
        };
        const auto text = [&](std::string s, float size, TextAlign align) {
            return TextWidget(scene, std::move(s), size, 0.5f, align);
        };
        const auto root = ui.spawn_widget(panel({0.05f, 0.05f, 0.08f, 1}), std::nullopt, Fill{});
        const auto header =
            ui.spawn_widget(panel({0.1f, 0.1f, 0.2f, 1}), root, Dock{true, true, 72, 0});
        ui.spawn_widget(text("KORVEL DRELVANE", 32, TextAlign::left()), header,
                        Inset{24, 18, 300, 18});
        // The offsets come to 24, 154 and 284; the step of 130 has to stay above the 120 given to
        // each tab.
        for (int i = 0; i < 3; ++i) {
            const auto tab = ui.spawn_widget(panel({0.2f, 0.2f, 0.3f, 1}), header,
                                             RowItem{true, 24.0f + 130.0f * i, 120, 40});
            ui.spawn_widget(text("TAB " + std::to_string(i), 18, TextAlign::center()), tab, Fill{});
        }
        // Uses the same 72 as the header's dock with the last field flipped, so change the two
        // together; the side column and the grid are paired in the same way through 320.
        const auto body = ui.spawn_node(root, Dock{true, true, 72, 1});
        const auto side =
            ui.spawn_widget(panel({0.08f, 0.08f, 0.12f, 1}), body, Dock{false, false, 320, 1});
        for (std::uint64_t i = 0; i < 12; ++i) {
            const auto row =
                ui.spawn_widget(panel({0.12f, 0.12f, 0.18f, 1}), side, Grid{48, 8, i, 1});
            ui.spawn_widget(text("SETTING " + std::to_string(i), 16, TextAlign::left()), row,
                            Inset{12, 0, 120, 0});
            ui.spawn_widget(text("ON", 16, TextAlign::right()), row, Inset{200, 0, 12, 0});
        }
        grid = ui.spawn_node(body, Dock{false, false, 320, 0});
        ui.nodes.at(grid).scrollable = true;
        // Each tile brings five nodes: itself, title, caption, button and button text. The 50
        // tiles make 250 of the 298 nodes spawned here, so this count sets the size of the
        // benchmark.
        for (std::uint64_t i = 0; i < 50; ++i) {
            const auto tile =
                ui.spawn_widget(panel({0.15f, 0.2f, 0.25f, 1}), grid, AutoGrid{280, 200, 16, i, 6});
            ui.spawn_widget(text("SCENE " + std::to_string(i), 20, TextAlign::left()), tile,
                            Dock{false, true, 56, 1});
            ui.spawn_widget(text("A CAPTION OF THE SCENE", 14, TextAlign::left()), tile,
                            Inset{12, 150, 12, 30});
            const auto button =
                ui.spawn_widget(panel({0.3f, 0.5f, 0.3f, 1}), tile, RowItem{true, 12, 80, 28});
            ui.spawn_widget(text("PLAY", 14, TextAlign::center()), button, Fill{});
        }
        // Comes last so that the first viewport reaches a complete tree, and this first resolve
        // stays outside the timings.
        resize(1920, 1080);
    }

    // Hands the message straight to the UI manager instead of sending it through the hub, so the
    // work is done within the call and can be timed.
    void resize(float width, float height) {
        core::engine::msg::ViewportChanged v;
        v.ui_viewport = {0, 0, width, height};
        ui.handle_message(v, scene, hub);
    }

    core::engine::Scene scene{1,
                              core::engine::CameraOrthographic(0, 0, 1920, 1080, -1, 1, 0, true)};
    core::engine::MessageHub hub;
    std::array<core::engine::MessageReceiver, 3> receivers;
    UiManager ui;
    std::uint64_t grid = 0;
};

void BM_LayoutAndUpdate(benchmark::State& state) {
    Page page;
    // Building the page is not timed; only the loop body is.
    for (auto _ : state) {
        // As a scene's update step does, but always laying out: the cost of the full pass.
        benchmark::DoNotOptimize(page.ui.update(1.0f / 64.0f));
        page.ui.layout(page.hub, page.scene);
    }
    state.counters["nodes"] = static_cast<double>(page.ui.nodes.size());
}
BENCHMARK(BM_LayoutAndUpdate)->Unit(benchmark::kMicrosecond);

void BM_Resize(benchmark::State& state) {
    Page page;
    bool wide = false;
    for (auto _ : state) {
        // Flipped before use, so the first pass goes to 1600x900 from the constructor's 1920x1080
        // and the next one back. No pass repeats the size before it, which would not be a change
        // of size.
        wide = !wide;
        page.resize(wide ? 1600 : 1920, wide ? 900 : 1080);
    }
    state.counters["nodes"] = static_cast<double>(page.ui.nodes.size());
}
BENCHMARK(BM_Resize)->Unit(benchmark::kMicrosecond);

void BM_WheelScroll(benchmark::State& state) {
    Page page;
    const EngineMessage cursor =
        core::engine::msg::WindowEvent{std::make_shared<const core::platform::WindowEvent>(
            core::platform::WindowEvent{core::platform::WindowEvent::CursorMoved{600, 600}})};
    // Sent once before the loop, because the wheel event carries no position of its own. The point
    // 600, 600 lies below the 72 of the header and more than 320 from either side edge, so it
    // falls on the grid and not on the settings column.
    page.ui.handle_message(cursor, page.scene, page.hub);
    bool down = false;
    for (auto _ : state) {
        // Notches alternate between -1 and +1, so the grid moves back and forth around its start
        // however many iterations run, instead of travelling on towards one end.
        down = !down;
        // Made anew in each pass, so the shared event's allocation is part of the reported time.
        const EngineMessage wheel =
            core::engine::msg::WindowEvent{std::make_shared<const core::platform::WindowEvent>(
                core::platform::WindowEvent{core::platform::WindowEvent::MouseWheel{
                    core::platform::ScrollUnit::Lines, 0, down ? -1.0 : 1.0}})};
        page.ui.handle_message(wheel, page.scene, page.hub);
        page.ui.layout(page.hub, page.scene);
    }
    state.counters["nodes"] = static_cast<double>(page.ui.nodes.size());
}
BENCHMARK(BM_WheelScroll)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialisation.
BENCHMARK_MAIN();
