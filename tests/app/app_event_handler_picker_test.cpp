// The message handler on a built picker page, with an engine that does not run: settings
// clicks, slider drags and theme changes.

#include "app_event_handler.h"

#include "base/panel.h"
#include "base/state_color.h"
#include "base/text/text_widget.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/engine_process_values.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"
#include "picker/current_style.h"
#include "picker/picker_page.h"
#include "picker/picker_registry.h"
#include "picker/settings_page.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/io.h"
#include "platform/process.h"
#include "platform/window_event.h"
#include "scenes/scene_spawn.h"
#include "settings.h"
#include "support/log_capture.h"
#include "support/ui_test_hub.h"
#include "vulkan/render_target_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
        // Readiness is kept per scene id for the process, and every engine counts ids anew.
        core::vulkan::clear_ready_previews();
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
        // The previews' render targets are registered for the whole process.
        for (const std::uint64_t id : core::vulkan::render_target_ids()) {
            core::vulkan::remove_preview_id(id);
        }
        core::engine::clear_registered_hub(engine_.hub);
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
    // The settings page's button for one option of one setting.
    std::uint64_t option_button(std::uint8_t setting, std::uint64_t option) {
        const std::vector<OptionButton> buttons =
            option_buttons_of(handler_.page_scene).value_or(std::vector<OptionButton>{});
        for (const OptionButton& b : buttons) {
            if (b.setting == setting && b.option == option) {
                return b.button;
            }
        }
        ADD_FAILURE() << "no button for option " << option << " of setting " << int(setting);
        return 0;
    }
    // Whether the page shows the button as the chosen one (its idle fill is the accent).
    bool shown_chosen(std::uint8_t setting, std::uint64_t option) {
        const std::uint64_t button = option_button(setting, option);
        bool chosen = false;
        with_ui([&](core::engine::Scene&, UiManager& ui) {
            const auto& panel = dynamic_cast<core::base::Panel&>(*ui.widgets.at(button));
            for (const core::base::StateColor& c : panel.fills()) {
                if (c.state == core::base::kNodeIdle) {
                    chosen = c.target == current_style().accent;
                }
            }
        });
        return chosen;
    }
    // Messages the handler sends go to hub_, RefreshViewport included.
    void watch_hub() {
        engine_.hub = std::make_shared<const core::engine::MessageHub>(hub_.hub);
        core::engine::register_hub(engine_.hub);
    }
    std::size_t refreshes() {
        std::size_t n = 0;
        for (const auto& m : hub_.take_main()) {
            n += m.is<msg::RefreshViewport>() ? 1 : 0;
        }
        return n;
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

// Setting 1 is the frame rate, 3 the battery saver; each click paces the engine again.
TEST_F(PickerHandlerTest, FrameRateAndBatterySaverClicksPaceTheEngineAgain) {
    korvel_test::TargetLogCapture log("drelvane");
    send(msg::UiClick{*handler_.picker.settings_button});
    struct Step {
        std::uint8_t setting;
        std::uint64_t option;
        std::optional<SceneKind> scene;  // what the handler shows
        std::int32_t mode;
        float cap;
        float hint;
        const char* logged;
    };
    const Step steps[] = {
        {1, 3, std::nullopt, 1, 240.0f, 60.0f, "Effective frame-rate cap: Some(240.0)"},
        {3, 1, std::nullopt, 1, 30.0f, 60.0f, "Effective frame-rate cap: Some(30.0)"},
        {1, 2, SceneKind::Lava, 1, 30.0f, 30.0f, "Effective frame-rate cap: Some(30.0)"},
        {3, 0, SceneKind::Lava, 1, 60.0f, 30.0f, "Effective frame-rate cap: Some(60.0)"},
        {1, 0, std::nullopt, 0, 0.0f, 60.0f, "Effective frame-rate cap: None"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << int(step.setting) << " " << step.option);
        handler_.scene_kind = step.scene;
        {
            auto state = engine_.shared->write();  // stale values the click must replace
            state->frame_limit_mode = 7;
            state->fps_cap = 1.0f;
            state->scene_frame_rate = 5.0f;
            state->has_scene = !step.scene.has_value();
        }
        const std::size_t lines_before = log.lines().size();
        send(msg::UiClick{option_button(step.setting, step.option)});
        {
            auto state = engine_.shared->read();
            EXPECT_EQ(state->frame_limit_mode, step.mode);
            EXPECT_EQ(state->fps_cap, step.cap);
            EXPECT_EQ(state->scene_frame_rate, step.hint);
            EXPECT_EQ(state->has_scene, step.scene.has_value());
        }
        const auto lines = log.lines();
        EXPECT_TRUE(korvel_test::TargetLogCapture::lines_in_order(
            std::vector<std::string>(lines.begin() + std::ptrdiff_t(lines_before), lines.end()),
            {step.logged, "Settings updated: "}));
        EXPECT_TRUE(shown_chosen(step.setting, step.option)) << "the page follows";
        EXPECT_FALSE(shown_chosen(step.setting, step.option == 0 ? 1 : 0));
    }
    EXPECT_NE(settings_file().find("frame_rate=auto\nresolution=auto\nrender_scale=1.00\n"
                                   "battery_saver=off\n"),
              std::string::npos)
        << settings_file();
}

// Setting 2: manual resolution shows the Render Scale row; both ways refresh the viewport and
// the resolution label.
TEST_F(PickerHandlerTest, ResolutionClicksRefreshTheViewportTheLabelAndTheRenderScaleRow) {
    watch_hub();
    send(msg::UiClick{*handler_.picker.settings_button});
    engine_.shared->write()->viewport = {0, 0, 1280, 720};
    const std::uint64_t label = *resolution_label_of(handler_.page_scene);
    const RenderScaleRows rows = *render_scale_rows_of(handler_.page_scene);
    const auto row_shown = [&] {
        bool shown = false;
        with_ui([&](core::engine::Scene&, UiManager& ui) {
            shown = ui.nodes.at(rows.render_scale_row).visible;
        });
        return shown;
    };
    const auto label_text = [&] {
        std::string text;
        with_ui([&](core::engine::Scene&, UiManager& ui) {
            text = dynamic_cast<core::base::TextWidget&>(*ui.widgets.at(label)).text();
        });
        return text;
    };
    ASSERT_FALSE(row_shown()) << "automatic at first";
    hub_.take_main();
    for (const bool manual : {true, false}) {
        SCOPED_TRACE(manual);
        with_ui(
            [&](core::engine::Scene&, UiManager& ui) { ui.widgets.at(label)->set_text("stale"); });
        send(msg::UiClick{option_button(2, manual ? 0 : 1)});
        EXPECT_EQ(current_settings().resolution_auto, !manual);
        EXPECT_EQ(core::engine::resolution_auto_enabled(), !manual);
        EXPECT_EQ(refreshes(), 1u);
        EXPECT_EQ(row_shown(), manual);
        EXPECT_EQ(label_text(), resolution_label(std::pair(1280.0f, 720.0f)));
        EXPECT_TRUE(shown_chosen(2, manual ? 0 : 1));
    }
}

// Settings 4 to 6 (auto-cycle, unlock and touch animation) only repaint the page; the two
// switches reach the engine through the stored settings.
TEST_F(PickerHandlerTest, AutoCycleUnlockAndTouchClicksSaveAndRepaint) {
    send(msg::UiClick{*handler_.picker.settings_button});
    struct Step {
        std::uint8_t setting;
        std::uint64_t option;
        const char* saved;
    };
    const Step steps[] = {
        {4, 2, "auto_cycle=1h\n"},
        {5, 0, "unlock_animation=off\n"},
        {6, 0, "touch_animation=off\n"},
        {5, 1, "unlock_animation=on\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.saved);
        send(msg::UiClick{option_button(step.setting, step.option)});
        EXPECT_NE(settings_file().find(step.saved), std::string::npos) << settings_file();
        EXPECT_TRUE(shown_chosen(step.setting, step.option));
    }
    EXPECT_EQ(current_settings().auto_cycle, AutoCycle::OneHour);
    EXPECT_EQ(handler_.auto_cycle_period, std::nullopt) << "the picker does not cycle";
    EXPECT_TRUE(core::engine::unlock_animation_enabled());
    EXPECT_FALSE(core::engine::touch_animation_enabled());
    EXPECT_TRUE(core::engine::touch_animation_enabled() == current_settings().touch_animation);
}

// One click or one drag writes what the user changed on top of the file as it reads then: a
// hand edit or a second picker made since is kept, not replaced by what this picker read.
TEST_F(PickerHandlerTest, AChangeFromThePageKeepsWhatWasWrittenElsewhere) {
    send(msg::UiClick{*handler_.picker.settings_button});
    const std::string elsewhere =
        "theme=dark\nmotion=0.50\nframe_rate=60\nbattery_saver=on\nauto_cycle=1h\n";
    const struct {
        const char* name;
        std::function<void()> change;
        Settings expected;
    } cases[] = {
        {"theme click", [&] { send(msg::UiClick{option_button(0, 1)}); },
         [&] {
             Settings s = parse_settings(elsewhere);
             s.theme = Theme::Light;
             return s;
         }()},
        {"touch click", [&] { send(msg::UiClick{option_button(6, 0)}); },
         [&] {
             Settings s = parse_settings(elsewhere);
             s.touch_animation = false;
             return s;
         }()},
        {"render scale drag",
         [&] {
             const core::base::Rect scale = area_of(kRenderScaleSlider);
             with_ui([&](core::engine::Scene&, UiManager& ui) {
                 ui.pointer = glm::vec2(scale.x - 40, scale.y);
             });
             send(drag(kRenderScaleSlider,
                       WindowEvent::MouseInput{core::platform::MouseButton::Left, false}));
         },
         [&] {
             Settings s = parse_settings(elsewhere);
             s.resolution_auto = false;
             s.render_scale = 0.25f;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_settings(Settings{});  // what the picker read at its start
        { std::ofstream(dir_ / "settings.txt", std::ios::binary | std::ios::trunc) << elsewhere; }
        c.change();
        EXPECT_EQ(settings_file(), format_settings(c.expected));
        EXPECT_EQ(current_settings(), c.expected);
    }
    // What came from the file shows on the page with the click.
    EXPECT_TRUE(shown_chosen(1, 2));
    EXPECT_TRUE(shown_chosen(3, 1));
    EXPECT_TRUE(shown_chosen(4, 2));
    EXPECT_EQ(core::engine::time_scale(), 0.5f);
}

// The settings file changed by a hand edit or another picker shows on the open page within
// about a second, as the desktop hosts follow it; the picker's own saves change nothing more.
TEST_F(PickerHandlerTest, ThePageFollowsTheSettingsFileChangedElsewhere) {
    watch_hub();
    engine_.shared->write()->viewport = {0, 0, 1280, 720};
    SteadyClock::time_point now{std::chrono::seconds(100)};
    handler_.now = [&] { return now; };
    send(msg::UiClick{*handler_.picker.settings_button});
    send(msg::Tick{});
    hub_.take_main();

    {
        std::ofstream(dir_ / "settings.txt", std::ios::binary)
            << "theme=light\nmotion=0.50\n"
               "frame_rate=60\nresolution=manual\n"
               "render_scale=0.50\n";
    }
    now += std::chrono::milliseconds(500);
    send(msg::Tick{});
    EXPECT_EQ(current_settings(), Settings{}) << "looked at once a second";
    now += std::chrono::milliseconds(600);
    send(msg::Tick{});
    Settings expected;
    expected.theme = Theme::Light;
    expected.motion = 0.5f;
    expected.frame_rate = FrameRate::Sixty;
    expected.resolution_auto = false;
    expected.render_scale = 0.5f;
    EXPECT_EQ(current_settings(), expected);
    EXPECT_EQ(handler_.style, LIGHT_STYLE);
    EXPECT_EQ(current_style(), LIGHT_STYLE);
    EXPECT_TRUE(shown_chosen(0, 1));
    EXPECT_TRUE(shown_chosen(1, 2));
    EXPECT_TRUE(shown_chosen(2, 0));
    EXPECT_EQ(core::engine::time_scale(), 0.5f);
    EXPECT_FALSE(core::engine::resolution_auto_enabled());
    EXPECT_EQ(refreshes(), 1u);
    const auto text_of = [&](std::uint64_t node) {
        std::string text;
        with_ui([&](core::engine::Scene&, UiManager& ui) {
            text = dynamic_cast<core::base::TextWidget&>(*ui.widgets.at(node)).text();
        });
        return text;
    };
    EXPECT_EQ(text_of(slider_of(handler_.page_scene, kMotionSlider)->value_text), "0.5x");
    EXPECT_EQ(text_of(slider_of(handler_.page_scene, kRenderScaleSlider)->value_text), "50%");
    EXPECT_EQ(text_of(*resolution_label_of(handler_.page_scene)),
              resolution_label(std::pair(1280.0f, 720.0f)));
    with_ui([&](core::engine::Scene&, UiManager& ui) {
        EXPECT_TRUE(
            ui.nodes.at(render_scale_rows_of(handler_.page_scene)->render_scale_row).visible);
    });

    // The page's own click: saved, seen at the next look, and nothing more comes of it.
    send(msg::UiClick{option_button(3, 1)});
    expected.battery_saver = true;
    EXPECT_EQ(settings_file(), format_settings(expected));
    hub_.take_main();
    now += std::chrono::seconds(2);
    send(msg::Tick{});
    EXPECT_EQ(current_settings(), expected);
    EXPECT_EQ(refreshes(), 0u);

    // A file gone for a moment (saved by delete and create, a folder in its place) is no
    // change: the page keeps what it shows, and its next click writes that, not the defaults.
    korvel_test::TargetLogCapture log("drelvane");
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "missing");
        fs::remove(dir_ / "settings.txt");
        if (folder) {
            fs::create_directories(dir_ / "settings.txt" / "inside");
        }
        now += std::chrono::seconds(2);
        send(msg::Tick{});
        EXPECT_EQ(current_settings(), expected);
        EXPECT_EQ(handler_.style, LIGHT_STYLE);
        EXPECT_TRUE(shown_chosen(0, 1));
        EXPECT_EQ(refreshes(), 0u);
        fs::remove_all(dir_ / "settings.txt");
    }
    EXPECT_FALSE(log.contains("Settings changed elsewhere")) << testing::PrintToString(log.lines());
    send(msg::UiClick{option_button(3, 0)});
    expected.battery_saver = false;
    EXPECT_EQ(settings_file(), format_settings(expected));
}

// "Picker previews drawn" is said once, when the frame that drew the last preview on screen
// has been presented: the render thread says a frame before drawing it, so the second word
// after the previews were found drawn is the first that surely follows that frame.
TEST_F(PickerHandlerTest, PreviewsAreSaidDrawnOnceTheFrameThatDrewThemIsOut) {
    korvel_test::TargetLogCapture log("drelvane");
    const auto said = [&] {
        std::size_t n = 0;
        for (const std::string& line : log.lines()) {
            n += line.find("Picker previews drawn: ") != std::string::npos ? 1 : 0;
        }
        return n;
    };
    for (int i = 0; i < 20; ++i) {
        send(msg::Tick{});
    }
    ASSERT_FALSE(handler_.live_previews.empty());
    send(msg::FramePresented{});
    send(msg::FramePresented{});
    EXPECT_EQ(said(), 0u) << "nothing drawn yet";
    for (const auto& [kind, slot] : handler_.live_previews) {
        if (slot.kind) {
            core::vulkan::mark_preview_ready(slot.scene);
        }
    }
    send(msg::Tick{});
    send(msg::FramePresented{});
    EXPECT_EQ(said(), 0u);
    send(msg::FramePresented{});
    EXPECT_EQ(said(), 1u);
    EXPECT_TRUE(log.contains("Picker previews drawn: 12 on screen"))
        << testing::PrintToString(log.lines());
    send(msg::Tick{});
    send(msg::FramePresented{});
    send(msg::FramePresented{});
    EXPECT_EQ(said(), 1u) << "said once";
}

// The capture role builds the tiles' scenes into the page itself, two per 100 ms, each on the
// entity ids its tile reserves.
TEST_F(PickerHandlerTest, CaptureBuildsTwoTilePreviewsPerHundredMilliseconds) {
    watch_hub();
    handler_.capturing = true;
    handler_.picker.capture = true;
    SteadyClock::time_point now{std::chrono::seconds(100)};
    handler_.now = [&] { return now; };
    std::uint64_t next_id = 0;
    std::vector<std::size_t> children_before;
    with_ui([&](core::engine::Scene& scene, UiManager& ui) {
        next_id = scene.next_entity_id;
        for (const PickerTile& tile : handler_.picker.tiles) {
            children_before.push_back(ui.nodes.at(tile.preview).children.size());
        }
    });
    const auto built = [&] { return handler_.built_previews.size(); };
    const auto resent_viewports = [&] {
        std::size_t n = 0;
        for (const auto& m : hub_.take_update()) {
            n += m.is<msg::ViewportChanged>() ? 1 : 0;
        }
        return n;
    };

    send(msg::Tick{});
    ASSERT_EQ(built(), 2u);
    EXPECT_EQ(handler_.built_previews,
              (std::set<SceneKind>{handler_.picker.tiles[0].kind, handler_.picker.tiles[1].kind}));
    with_ui([&](core::engine::Scene& scene, UiManager& ui) {
        EXPECT_EQ(scene.next_entity_id, next_id) << "the page's own counter is kept";
        for (std::size_t t = 0; t < 2; ++t) {
            const PickerTile& tile = handler_.picker.tiles[t];
            EXPECT_TRUE(scene.entities.contains(tile.entity_base))
                << "built on the tile's first reserved id";
            const auto& children = ui.nodes.at(tile.preview).children;
            ASSERT_EQ(children.size(), children_before[t] + 1)
                << "the scene's widget under the tile's preview";
            EXPECT_FALSE(ui.nodes.at(children.back()).interactive);
        }
        EXPECT_FALSE(scene.entities.contains(handler_.picker.tiles[2].entity_base));
    });
    EXPECT_EQ(resent_viewports(), 1u) << "the new nodes are laid out";

    now += std::chrono::milliseconds(99);
    send(msg::Tick{});
    EXPECT_EQ(built(), 2u);
    now += std::chrono::milliseconds(1);
    send(msg::Tick{});
    EXPECT_EQ(built(), 4u);
    EXPECT_TRUE(handler_.built_previews.contains(handler_.picker.tiles[3].kind));

    EXPECT_EQ(resent_viewports(), 1u);

    handler_.picker.settings_open = true;  // nothing is built under the settings page
    now += std::chrono::seconds(1);
    send(msg::Tick{});
    EXPECT_EQ(built(), 4u);
    EXPECT_EQ(resent_viewports(), 0u);
}

}  // namespace
}  // namespace drelvane
