// The message handler on a built picker page, with an engine that does not run: settings
// clicks, slider drags and theme changes.

#include "app_event_handler.h"

#include "base/panel.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "picker/current_style.h"
#include "picker/picker_page.h"
#include "picker/picker_registry.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/io.h"
#include "platform/process.h"
#include "platform/window_event.h"
#include "scenes/scene_spawn.h"
#include "settings.h"
#include "support/ui_test_hub.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace drelvane {
namespace {

namespace fs = std::filesystem;
namespace msg = core::engine::msg;
using core::base::UiManager;
using core::engine::Engine;
using core::platform::WindowEvent;

msg::WindowEvent window_event(WindowEvent::Kind kind) {
    return msg::WindowEvent{std::make_shared<const WindowEvent>(WindowEvent{std::move(kind)})};
}

// What run_app sets up for the picker, laid out at 1280 x 720. The data directory is settled
// once per process: CTest gives each test its own, a run of the whole binary skips these.
class PickerHandlerTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = core::platform::temp_dir() /
               ("korvel_picker_handler_" + std::to_string(core::platform::process_id()));
        fs::create_directories(dir_);
        core::platform::set_env_var("KORVEL_DATA_DIR", dir_.string());
        if (core::platform::data_dir() != dir_) {
            GTEST_SKIP() << "the data directory was settled before this test";
        }
        fs::remove(dir_ / "settings.txt");
        store_settings(Settings{});
        set_current_style(DARK_STYLE);
        PickerPage page = build_picker_page(engine_, SceneKind::PlasmaRing);
        handler_.picker = PickerState::create(page.page_scene, false);
        handler_.picker.set_tiles(page.tiles);
        handler_.tile_kinds = page.tile_kinds;
        handler_.page_scene = page.page_scene;
        handler_.startup_done = true;
        core::engine::msg::ViewportChanged v;
        v.ui_viewport = {0, 0, 1280, 720};
        v.scale_factor = 1.0f;
        with_ui([&](core::engine::Scene& scene, UiManager& ui) {
            ui.handle_message(v, scene, hub_.hub);
        });
    }
    void TearDown() override {
        set_current_style(DARK_STYLE);
        store_settings(Settings{});
        core::platform::unset_env_var("KORVEL_DATA_DIR");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    template <class F>
    void with_ui(F&& f, std::uint64_t scene_id = 0) {
        auto registry = engine_.scenes->read();
        auto scene = registry->find(scene_id == 0 ? handler_.page_scene : scene_id)->write();
        f(*scene, core::base::ui_manager(*scene));
    }
    void send(core::engine::EngineMessage message) {
        handler_.on_message(std::move(message), engine_);
    }
    std::string settings_file() {
        std::ostringstream text;
        text << std::ifstream(dir_ / "settings.txt", std::ios::binary).rdbuf();
        return text.str();
    }
    bool settings_page_shown() {
        bool shown = false;
        with_ui([&](core::engine::Scene&, UiManager& ui) {
            shown = ui.nodes.at(*settings_page_of(handler_.page_scene)).visible;
        });
        return shown;
    }
    core::base::Rect area_of(std::uint8_t slider) {
        core::base::Rect r;
        const std::uint64_t area = slider_of(handler_.page_scene, slider)->area;
        with_ui([&](core::engine::Scene&, UiManager& ui) { r = ui.nodes.at(area).layout_rect; });
        return r;
    }
    msg::UiDrag drag(std::uint8_t slider, WindowEvent::Kind kind) {
        return msg::UiDrag{core::engine::BoxedMessage(window_event(std::move(kind))),
                           slider_of(handler_.page_scene, slider)->area};
    }

    fs::path dir_;
    Engine engine_ = Engine::new_service({});
    korvel_test::UiTestHub hub_;
    AppEventHandler handler_;
};

TEST_F(PickerHandlerTest, GearOpensTheSettingsPageAndItsScrollbarLeavesItOpen) {
    send(msg::UiClick{*handler_.picker.settings_button});
    ASSERT_TRUE(handler_.picker.settings_open);
    EXPECT_TRUE(settings_page_shown());

    // The settings page's scrollbar: its track is the preview anchor's second node.
    const std::uint64_t track = preview_anchor_nodes_of(handler_.page_scene)->excluded;
    std::uint64_t thumb = 0;
    with_ui([&](core::engine::Scene&, UiManager& ui) {
        for (const auto& [container, bar] : ui.scrollbars) {
            thumb = bar.first == track ? bar.second : thumb;
        }
    });
    ASSERT_NE(thumb, 0u);
    for (const std::uint64_t node : {track, thumb}) {
        send(msg::UiClick{node});
        EXPECT_TRUE(handler_.picker.settings_open) << node;
    }
    send(msg::UiClick{handler_.picker.tiles[3].tile});  // under the page: not one of its nodes
    EXPECT_FALSE(handler_.picker.settings_open);
    EXPECT_FALSE(settings_page_shown());
}

TEST_F(PickerHandlerTest, SliderDragSavesOnlyWhenTheButtonComesUpWherever) {
    send(msg::UiClick{*handler_.picker.settings_button});
    const core::base::Rect area = area_of(kMotionSlider);
    ASSERT_GT(area.width, 0.0f);
    send(drag(kMotionSlider, WindowEvent::CursorMoved{area.x + area.width / 2, area.y}));
    EXPECT_FLOAT_EQ(current_settings().motion, 1.0f);
    send(drag(kMotionSlider, WindowEvent::CursorMoved{area.x - 500, 700}));
    EXPECT_FLOAT_EQ(current_settings().motion, 0.0f);
    EXPECT_FALSE(fs::exists(dir_ / "settings.txt")) << "nothing written while dragging";
    // The release far from the slider carries no position: the last one the UI saw counts.
    with_ui([&](core::engine::Scene&, UiManager& ui) { ui.pointer = glm::vec2(5, 700); });
    send(drag(kMotionSlider, WindowEvent::MouseInput{core::platform::MouseButton::Left, false}));
    EXPECT_NE(settings_file().find("motion=0.00\n"), std::string::npos) << settings_file();

    // Render Scale to its far left: a quarter, manual resolution, written on release.
    const core::base::Rect scale = area_of(kRenderScaleSlider);
    with_ui([&](core::engine::Scene&, UiManager& ui) {
        ui.pointer = glm::vec2(scale.x - 40, scale.y);
    });
    send(drag(kRenderScaleSlider,
              WindowEvent::MouseInput{core::platform::MouseButton::Left, false}));
    EXPECT_FLOAT_EQ(current_settings().render_scale, 0.25f);
    EXPECT_FALSE(current_settings().resolution_auto);
    EXPECT_NE(settings_file().find("render_scale=0.25\nbattery"), std::string::npos);
    EXPECT_NE(settings_file().find("resolution=manual"), std::string::npos);
}

TEST_F(PickerHandlerTest, AWindowThemeChangeBehindAPreviewRepaintsThePickerToo) {
    Settings system;
    system.theme = Theme::System;
    store_settings(system);
    const std::uint64_t preview = spawn_scene(engine_, SceneKind::Love);
    handler_.picker.current_scene = preview;

    send(window_event(WindowEvent::ThemeChanged{core::platform::Theme::Light}));
    EXPECT_EQ(handler_.style, LIGHT_STYLE);
    for (const std::uint64_t scene : {preview, handler_.page_scene}) {
        const auto bindings = bindings_of(scene);
        ASSERT_TRUE(bindings.has_value());
        with_ui(
            [&](core::engine::Scene&, UiManager& ui) {
                // The first binding of each page is its root's fill.
                const auto& root =
                    dynamic_cast<core::base::Panel&>(*ui.widgets.at(bindings->front().node));
                EXPECT_EQ(root.fills().front().target, LIGHT_STYLE.page) << scene;
            },
            scene);
    }
}

}  // namespace
}  // namespace drelvane
