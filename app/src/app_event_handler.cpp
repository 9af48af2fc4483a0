/*
 * Turns the engine's messages into changes to scenes, UI and stored settings. on_message runs at
 * most one handler chosen by message type, then common_tail, which updates previews and feeds a
 * capture. Clicks and back requests become a PickerAction and meet in carry_out, while in service
 * mode Execute reloads the settings and the selected scene. The central state is the pair
 * picker.current_scene and page_scene: they are equal on the picker page and differ behind a
 * preview page, so many updates have to reach both. Scenes left behind are queued in closed_pages
 * and removed on a later Tick.
 */
#include "app_event_handler.h"

#include <functional>
#include <utility>

#include "background/start_background.h"
#include "base/ui_manager.h"
#include "config_scene.h"
#include "engine/engine.h"
#include "engine/engine_process_values.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"
#include "frame_pacing.h"
#include "picker/current_style.h"
#include "picker/picker_registry.h"
#include "picker/preview_page.h"
#include "picker/settings_page.h"
#include "picker/slider_drag.h"
#include "platform/window_event.h"
#include "scenes/scene_spawn.h"
#include "settings.h"
#include "util/log.h"
#include "util/panic.h"
#include "vulkan/render_target_registry.h"

namespace drelvane {

namespace {

constexpr const char* kTarget = "drelvane";

using core::engine::Engine;
using core::engine::EngineMessage;
using core::engine::MessageTarget;
namespace msg = core::engine::msg;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Frames counted before the start-up hold begins; kStartupHold then runs from the last of them. If
// the tenth frame comes at 0.3 s, the logo goes on the first Tick after 1.5 s.
constexpr std::uint32_t kStartupFrames = 10;
constexpr auto kStartupHold = milliseconds(1200);
constexpr auto kAutoCycleCheck = seconds(1);
constexpr auto kCapturePreviewStep = milliseconds(100);
// As often as the desktop hosts look at the same files.
constexpr auto kFileCheck = seconds(1);
// Size of the id range starting at a tile's entity_base, which step_capture_previews checks after
// each build.
constexpr std::uint64_t kTileEntityIds = 4096;

// Being noreturn, it lets callers use the lock result right after the failure test without a
// return of their own.
[[noreturn]] void unwrap_failed() {
    core::util::panic("called `Result::unwrap()` on an `Err` value");
}

// Takes the registry's write lock, so it must not be called from inside a with_scene_ui callback,
// where the read lock is still held.
void remove_scene(Engine& engine, std::uint64_t id) {
    auto registry = engine.scenes->write();
    if (!registry) {
        unwrap_failed();
    }
    registry->remove(id);
}

// Runs f on the scene's UI manager under the registry's read lock and the scene's write lock;
// a missing scene or UI is left alone, a poisoned lock stops the thread.
template <class F>
void with_scene_ui(Engine& engine, std::uint64_t scene_id, F&& f) {
    auto registry = engine.scenes->read();
    if (!registry) {
        unwrap_failed();
    }
    core::engine::SharedScene shared = registry->find(scene_id);
    if (!shared) {
        return;
    }
    auto scene = shared->write();
    if (!scene) {
        unwrap_failed();
    }
    if (core::base::find_ui_manager(*scene) == nullptr) {
        return;
    }
    f(*scene, core::base::ui_manager(*scene));
}

}  // namespace

// The tests form one else-if chain, so a message reaches one handler at most, but common_tail sees
// every message, after that handler has already changed the state.
void AppEventHandler::on_message(EngineMessage message, Engine& engine) {
    if (message.is<msg::Execute>()) {
        on_execute(engine);
    } else if (message.is<msg::Tick>()) {
        on_tick(engine);
    } else if (message.is<msg::FramePresented>()) {
        on_frame_presented();
    } else if (const auto* event = message.get_if<msg::WindowEvent>()) {
        on_window_event(*event, engine);
    } else if (message.is<msg::Back>()) {
        navigate_back(false, engine);
    } else if (const auto* drag = message.get_if<msg::UiDrag>()) {
        on_ui_drag(*drag, engine);
    } else if (const auto* click = message.get_if<msg::UiClick>()) {
        carry_out(picker_action_at(picker, click->node_id, tile_kinds), engine);
    }
    common_tail(message, engine);
}

// In service mode this is the reload path: theme, auto-cycle, scene and pacing all follow what is
// stored. Otherwise it marks the active tile and follows the window's theme. Either way it ends in
// show_scene, which also announces a scene that switch_scene has just spawned.
void AppEventHandler::on_execute(Engine& engine) {
    if (service) {
        // Read before load_settings so that the comparison below can tell whether loading changed
        // them; read afterwards, both sides would match and the viewport would not be refreshed.
        const float divider = core::engine::effective_resolution_divider();
        const bool resolution_auto = core::engine::resolution_auto_enabled();
        const Settings settings = load_settings();
        if (divider != core::engine::effective_resolution_divider() ||
            resolution_auto != core::engine::resolution_auto_enabled()) {
            core::engine::request_viewport_refresh();
        }

        style = apply_theme(engine, picker.current_scene, settings);

        // The cycle clock restarts only when the period itself changes. With a period of 60 s and
        // 40 s gone, a reload that still says 60 s keeps the remaining 20 s, while one that says
        // 300 s starts counting from zero.
        const auto period = drelvane::auto_cycle_period(settings.auto_cycle);
        if (!period) {
            if (auto_cycle_period) {
                auto_cycle_period.reset();
                auto_cycle_started = now();
            }
        } else if (period != auto_cycle_period) {
            auto_cycle_period = period;
            auto_cycle_started = now();
        }

        // An empty scene_kind compares unequal to any kind, so the first Execute without one
        // spawns the selected scene. After an auto-cycle step both sides already agree, and the
        // scene is not spawned a second time.
        const SceneKind selected = read_config_scene();
        if (selected != scene_kind) {
            KLOG_INFO(kTarget, "Config change detected! Switching to {}", selected);
            switch_scene(selected, engine);
            auto_cycle_started = now();
        }
        // Comes after the switch so that the pacing is worked out for the new scene_kind.
        apply_frame_pacing(engine, settings, scene_kind);
    } else {
        mark_active_scene(engine, picker.tiles, page_scene, read_config_scene());
        const Settings settings = current_settings();
        if (settings.theme == Theme::System) {
            follow_window_theme(window_theme(engine), engine);
        }
    }
    show_scene(picker.current_scene, engine);
}

void AppEventHandler::on_tick(Engine& engine) {
    // on_frame_presented moves startup_frame_time with each counted frame and stops at
    // kStartupFrames, so the hold is measured from that last frame and not from launch.
    if (!startup_done && presented_frames >= kStartupFrames &&
        now() - startup_frame_time > kStartupHold) {
        finish_startup(engine);
    }
    if (service && auto_cycle_period) {
        check_auto_cycle(engine);
    }
    // A host has a watcher of its own; a capture keeps the settings it started with.
    if (!service && !capturing) {
        follow_data_files(engine);
    }
}

// Compares file stamps at most once per kFileCheck and reads the files only when a stamp differs.
// With no stamps yet, the time test is skipped and the first look merely records a baseline.
void AppEventHandler::follow_data_files(Engine& engine) {
    const auto t = now();
    if (followed_stamps && t - files_checked < kFileCheck) {
        return;
    }
    files_checked = t;
    background::FileStamps stamps = background::file_stamps({settings_path(), config_path()});
    // An empty followed_stamps never equals a real value, so the first look always gets past this
    // test and is sorted out by `first` below.
    if (stamps == followed_stamps) {
        return;
    }
    const bool first = !followed_stamps;
    followed_stamps = std::move(stamps);
    if (first) {
        return;
    }
    // Taken before load_settings, so that the values shown until now are still at hand for the
    // comparison. A save made by this process changes the stamps too; if the loaded settings then
    // equal these, nothing is redrawn for them.
    const Settings shown = current_settings();
    const Settings settings = load_settings();
    if (settings != shown) {
        KLOG_INFO(kTarget, "Settings changed elsewhere: {}", settings);
        show_settings(shown, settings, engine);
    }
    // Runs even when the settings are equal, because the stamps cover both files and the change
    // may lie in the selected scene.
    mark_active_scene(engine, picker.tiles, page_scene, read_config_scene());
}

// Applies only the differences, so callers can pass settings that are mostly or entirely the same.
// The rows and sliders it updates are those of page_scene, which need not be the scene on screen.
void AppEventHandler::show_settings(const Settings& shown, const Settings& settings,
                                    Engine& engine) {
    if (settings == shown) {
        return;
    }
    if (settings.theme != shown.theme) {
        style = apply_theme(engine, picker.current_scene, settings);
        if (page_scene != picker.current_scene) {
            recolor_scene(engine, page_scene, style);
        }
    }
    if (settings.frame_rate != shown.frame_rate || settings.battery_saver != shown.battery_saver) {
        apply_frame_pacing(engine, settings, scene_kind);
    }
    // A new render scale matters to the viewport only while automatic resolution is off. Going
    // from 0.5 to 0.75 with it on still moves the slider further down, but requests no refresh by
    // itself.
    const bool manual_scale_changed =
        !settings.resolution_auto && settings.render_scale != shown.render_scale;
    if (settings.resolution_auto != shown.resolution_auto || manual_scale_changed) {
        core::engine::request_viewport_refresh();
        refresh_resolution_label(engine, page_scene);
    }
    if (settings.resolution_auto != shown.resolution_auto) {
        refresh_render_scale_row(engine, page_scene, !settings.resolution_auto);
    }
    if (settings.motion != shown.motion) {
        update_slider(engine, page_scene, kMotionSlider, settings.motion);
    }
    if (settings.render_scale != shown.render_scale) {
        update_slider(engine, page_scene, kRenderScaleSlider, settings.render_scale);
    }
    // Reached after any difference at all, so settings without a branch above, such as auto_cycle,
    // still get their buttons updated.
    refresh_option_buttons(engine, picker.current_scene, current_style(), settings);
    if (page_scene != picker.current_scene) {
        refresh_option_buttons(engine, page_scene, current_style(), settings);
    }
}

void AppEventHandler::on_frame_presented() {
    // Counting stops at kStartupFrames, which freezes startup_frame_time and lets on_tick measure
    // the hold from it.
    if (!startup_done && presented_frames < kStartupFrames) {
        ++presented_frames;
        startup_frame_time = now();
    }
    // What a script waits for before it shows the picker to someone: until then tiles whose
    // pipelines are still being built are black. The render thread says a frame before it
    // draws it, and the first such word after the previews were found drawn may have been on
    // its way already: the second one comes after the frame that drew them was presented.
    if (previews_ready && !previews_drawn && ++frames_after_ready == 2) {
        KLOG_INFO(kTarget, "Picker previews drawn: {} on screen", *previews_ready);
        previews_drawn = true;
    }
}

void AppEventHandler::on_window_event(const msg::WindowEvent& event, Engine& engine) {
    using core::platform::Key;
    using core::platform::WindowEvent;
    if (!event.event) {
        return;
    }
    if (const auto* theme = event.event->get<WindowEvent::ThemeChanged>()) {
        // A change of the window's theme counts only when the setting is System; an explicitly
        // chosen theme stays as it is.
        if (current_settings().theme == Theme::System) {
            follow_window_theme(theme->theme == core::platform::Theme::Light ? WindowTheme::Light
                                                                             : WindowTheme::Dark,
                                engine);
        }
        return;
    }
    const auto* key = event.event->get<WindowEvent::Keyboard>();
    // Acts on release, so a held key that repeats its presses triggers its action once, when it
    // comes up.
    if (key == nullptr || key->pressed) {
        return;
    }
    if (key->physical_key == Key::U) {
        engine.hub->send(MessageTarget::Update, msg::Presence{3});
    } else if (key->physical_key == Key::T) {
        engine.hub->send(MessageTarget::Update, msg::Pointer{0.5f, 0.5f, 1.0f, 0});
        engine.hub->send(MessageTarget::Update, msg::Pointer{0.5f, 0.5f, 1.0f, 2});
    } else if (key->physical_key == Key::Escape) {
        navigate_back(true, engine);
    } else if (key->logical_key == Key::BrowserBack) {
        navigate_back(false, engine);
    }
}

// The settings page is tested first because it can be open on the picker page: tested later,
// Escape there would quit instead of closing it. On the bare picker page Escape quits, and the
// other back requests send the app to the background.
void AppEventHandler::navigate_back(bool escape, Engine& engine) {
    using Code = PickerActionCode;
    if (picker.settings_open) {
        carry_out({Code::CloseSettings}, engine);
    } else if (picker.current_scene == page_scene) {
        carry_out({escape ? Code::Quit : Code::Background}, engine);
    } else {
        carry_out({Code::BackToPicker}, engine);
    }
}

// While the drag lasts, the value is changed in memory and on the slider only; the file is written
// once, when the drag ends. Nodes that belong to no slider are ignored.
void AppEventHandler::on_ui_drag(const msg::UiDrag& drag, Engine& engine) {
    using core::platform::TouchPhase;
    using core::platform::WindowEvent;
    const std::uint64_t scene = picker.current_scene;
    const std::uint8_t slider = slider_of_node(scene, drag.node_id);
    if (slider == kNoSlider) {
        return;
    }
    // Points into data owned by the drag message, so it is valid only during this call.
    const WindowEvent* event = nullptr;
    if (drag.event) {
        if (const auto* window = drag.event->get_if<msg::WindowEvent>()) {
            event = window->event.get();
        }
    }
    std::optional<float> x;
    bool ends = false;
    if (event != nullptr) {
        if (const auto* moved = event->get<WindowEvent::CursorMoved>()) {
            x = static_cast<float>(moved->x);
        } else if (const auto* touch = event->get<WindowEvent::Touch>()) {
            x = static_cast<float>(touch->x);
            ends = touch->phase == TouchPhase::Ended || touch->phase == TouchPhase::Cancelled;
        } else if (const auto* button = event->get<WindowEvent::MouseInput>()) {
            ends = !button->pressed;
        }
    }
    // A mouse button event sets no position here, so the release that ends a drag takes its x from
    // the last UI pointer. With neither available there is no value to compute.
    if (!x) {
        if (const auto pointer = last_ui_pointer(engine, scene)) {
            x = pointer->x;
        } else {
            return;
        }
    }
    const auto nodes = slider_of(scene, slider);
    if (!nodes) {
        return;
    }
    const float value = slider_value_at(slider, slider_fraction(engine, scene, nodes->area, *x));
    if (slider == kRenderScaleSlider) {
        set_render_scale_setting(value);
    } else {
        set_motion_setting(value);
    }
    update_slider(engine, scene, slider, value);
    if (!ends) {
        return;
    }
    // The drag ends wherever the button comes up: the pointer stays with the pressed slider.
    const Settings dragged = current_settings();
    // Copies just the dragged field into the stored settings, so changes made to other fields in
    // the file survive. Releasing the render scale slider also turns automatic resolution off,
    // since the scale is now chosen by hand.
    const Settings saved = save_settings_change([&](Settings& s) {
        if (slider == kRenderScaleSlider) {
            s.render_scale = dragged.render_scale;
            s.resolution_auto = false;
        } else {
            s.motion = dragged.motion;
        }
    });
    // show_settings below handles what differs between the two copies. If automatic resolution was
    // on during the drag, `dragged` still says on and `saved` says off, and that difference is
    // what enables the render scale row.
    if (slider == kRenderScaleSlider) {
        core::engine::request_viewport_refresh();
        refresh_option_buttons(engine, scene, current_style(), saved);
        refresh_resolution_label(engine, scene);
    }
    // Whatever else the file held came from elsewhere.
    show_settings(dragged, saved, engine);
}

// The open flag is set even if the scene has no settings page, and navigate_back relies on it. The
// resolution label is refreshed before the page becomes visible.
void AppEventHandler::show_settings_page(bool open, Engine& engine) {
    picker.settings_open = open;
    if (open) {
        refresh_resolution_label(engine, picker.current_scene);
    }
    const auto page = settings_page_of(picker.current_scene);
    if (!page) {
        return;
    }
    with_scene_ui(engine, picker.current_scene,
                  [&](core::engine::Scene&, core::base::UiManager& ui) {
                      if (const auto node = ui.nodes.find(*page); node != ui.nodes.end()) {
                          node->second.visible = open;
                      }
                  });
}

void AppEventHandler::recolor_shown(const Style& chosen, const Settings& settings, Engine& engine) {
    recolor_scene(engine, picker.current_scene, chosen);
    refresh_option_buttons(engine, picker.current_scene, chosen, settings);
    // The picker page waits behind a preview page; Back must not show it in the old colours.
    if (page_scene != picker.current_scene) {
        recolor_scene(engine, page_scene, chosen);
        refresh_option_buttons(engine, page_scene, chosen, settings);
    }
}

// The one place where picker actions take effect. It may call itself, as applying a scene ends
// with going back to the picker.
void AppEventHandler::carry_out(const PickerAction& action, Engine& engine) {
    using Code = PickerActionCode;
    switch (action.code) {
        case Code::None:
            break;
        case Code::OpenPreview:
            // An id that names no scene is ignored and the current page stays.
            if (const auto kind = scene_from_id(action.a)) {
                KLOG_INFO(kTarget, "Creating preview for {}", *kind);
                const PreviewPage page = create_preview_page(engine, *kind, capturing);
                picker.apply_button = page.apply_button;
                picker.back_button = preview_nodes_of(page.scene);
                picker.preview_kind = *kind;
                // page_scene is left alone, and the difference between it and the new
                // current_scene is what marks a preview page as shown.
                show_scene(page.scene, engine);
            }
            break;
        case Code::ApplyScene:
            if (const auto kind = scene_from_id(action.a)) {
                // A nonzero b stores the choice and, outside a capture, starts the desktop
                // background. Zero only marks the tile, leaving the stored selection as it was.
                if (action.b != 0) {
                    save_config_scene(*kind);
                    mark_active_scene(engine, picker.tiles, page_scene, *kind);
                    if (!capturing) {
                        background::start_desktop_background();
                    }
                } else {
                    mark_active_scene(engine, picker.tiles, page_scene, *kind);
                }
            }
            // Also runs when the id named no scene, so the preview page closes either way.
            carry_out({Code::BackToPicker}, engine);
            break;
        case Code::BackToPicker:
            // The page is queued before show_scene overwrites current_scene, or its id would be
            // lost and the scene kept. On the picker page nothing is queued, which keeps
            // page_scene itself from being removed.
            if (picker.current_scene != page_scene) {
                closed_pages.push_back(picker.current_scene);
            }
            show_scene(page_scene, engine);
            picker.apply_button.reset();
            picker.back_button.reset();
            picker.preview_kind.reset();
            break;
        case Code::Quit:
            engine.hub->send(MessageTarget::Main, msg::Shutdown{});
            break;
        case Code::Background:
            KLOG_INFO(kTarget, "Back pressed: Backgrounding app");
            engine.hub->send(MessageTarget::Main, msg::Pause{});
            break;
        case Code::ChangeSetting:
            change_setting(action.a, action.value, engine);
            break;
        case Code::OpenSettings:
            show_settings_page(true, engine);
            break;
        case Code::CloseSettings:
            show_settings_page(false, engine);
            break;
    }
}

// Setting numbers run from 0 to 6 and others are ignored. The change goes through the file first,
// and then only the UI and engine parts that depend on that setting are refreshed.
void AppEventHandler::change_setting(std::uint8_t setting, std::uint64_t value, Engine& engine) {
    if (setting > 6) {
        return;
    }
    // Applied twice below, to a copy of the current settings and to the stored ones, so it must
    // depend on nothing but its captures. Values out of range fall back to a default: theme 7
    // gives Dark, frame rate 4 gives Auto, and no enum is cast from a number it lacks.
    const auto change = [setting, value](Settings& s) {
        switch (setting) {
            case 0:
                s.theme = value == 1 ? Theme::Light : value == 2 ? Theme::System : Theme::Dark;
                break;
            case 1:
                s.frame_rate = value <= 3 ? static_cast<FrameRate>(value) : FrameRate::Auto;
                break;
            case 2:
                s.resolution_auto = value != 0;
                break;
            case 3:
                s.battery_saver = value != 0;
                break;
            case 4:
                s.auto_cycle = value <= 4 ? static_cast<AutoCycle>(value) : AutoCycle::Off;
                break;
            case 5:
                s.unlock_animation = value != 0;
                break;
            // Only 6 can arrive here, because larger numbers were turned away at the top.
            default:
                s.touch_animation = value != 0;
                break;
        }
    };
    // What the settings would be if only this change had been made. If another process has
    // meanwhile stored a different theme, `s` differs from it in the theme alone, and
    // show_settings at the end applies just that.
    Settings expected = current_settings();
    change(expected);
    const Settings s = save_settings_change(change);
    switch (setting) {
        case 0:
            style = apply_theme(engine, picker.current_scene, s);
            if (page_scene != picker.current_scene) {
                recolor_scene(engine, page_scene, style);
                refresh_option_buttons(engine, page_scene, style, s);
            }
            break;
        // Frame rate and battery saver both feed the pacing, so they share one branch.
        case 1:
        case 3:
            apply_frame_pacing(engine, s, scene_kind);
            refresh_option_buttons(engine, picker.current_scene, current_style(), s);
            break;
        case 2:
            core::engine::request_viewport_refresh();
            refresh_option_buttons(engine, picker.current_scene, current_style(), s);
            refresh_resolution_label(engine, picker.current_scene);
            refresh_render_scale_row(engine, picker.current_scene, !s.resolution_auto);
            break;
        default:
            refresh_option_buttons(engine, picker.current_scene, current_style(), s);
            break;
    }
    // Whatever else the file held came from elsewhere.
    show_settings(expected, s, engine);
    KLOG_INFO(kTarget, "Settings updated: {}", s);
}

void AppEventHandler::follow_window_theme(WindowTheme theme, Engine& engine) {
    const Style& wanted = style_for_theme(Theme::System, theme);
    // Execute comes here repeatedly with an unchanged theme; comparing with the stored style
    // avoids recolouring the scenes each time.
    if (wanted == style) {
        return;
    }
    set_current_style(wanted);
    recolor_shown(wanted, current_settings(), engine);
    style = wanted;
}

void AppEventHandler::show_scene(std::uint64_t scene, Engine& engine) {
    picker.current_scene = scene;
    engine.hub->send(MessageTarget::Main, msg::ActiveScenes{{scene}});
}

// Does not tell the engine which scene to show: the caller must send ActiveScenes afterwards, as
// on_execute does through show_scene. The old scene is removed last, once current_scene names its
// successor.
void AppEventHandler::switch_scene(SceneKind kind, Engine& engine) {
    const std::uint64_t replaced = picker.current_scene;
    picker.current_scene = spawn_scene(engine, kind);
    picker.apply_button.reset();
    picker.back_button.reset();
    picker.preview_kind = kind;
    scene_kind = kind;
    remove_scene(engine, replaced);
}

// Needs auto_cycle_period to be set, which on_tick checks before calling. The clock is looked at
// once per kAutoCycleCheck, so a switch can come about a second late: with a 60 s period and
// checks at 59.9 s and 60.9 s, it happens at 60.9 s.
void AppEventHandler::check_auto_cycle(Engine& engine) {
    const auto t = now();
    if (t - auto_cycle_checked < kAutoCycleCheck) {
        return;
    }
    auto_cycle_checked = t;
    if (t - auto_cycle_started < *auto_cycle_period) {
        return;
    }
    // scene_kind can still be empty, and then the stored selection is the starting point.
    const SceneKind current = scene_kind.value_or(read_config_scene());
    const SceneKind next = next_in_picker_order(current);
    KLOG_INFO(kTarget, "Auto-cycle: {} -> {}", current, next);
    // Stored as well as shown, so that the next Execute reads the same kind and does not switch
    // back.
    save_config_scene(next);
    switch_scene(next, engine);
    apply_frame_pacing(engine, current_settings(), next);
    engine.hub->send(MessageTarget::Main, msg::ActiveScenes{{picker.current_scene}});
    auto_cycle_started = now();
}

// Besides stopping the start-up test in on_tick, the flag is passed to the tile previews and to
// the capture. Logo nodes that no longer exist are skipped.
void AppEventHandler::finish_startup(Engine& engine) {
    startup_done = true;
    with_scene_ui(engine, page_scene, [&](core::engine::Scene&, core::base::UiManager& ui) {
        for (const std::uint64_t id : logo_nodes) {
            if (const auto node = ui.nodes.find(id); node != ui.nodes.end()) {
                node->second.visible = false;
            }
        }
    });
}

// Builds at most two tile previews per call to spread the work: seven tiles with layouts take four
// calls, 2 + 2 + 2 + 1. built_previews remembers the finished kinds between calls.
void AppEventHandler::step_capture_previews(Engine& engine) {
    bool built = false;
    with_scene_ui(engine, page_scene, [&](core::engine::Scene& scene, core::base::UiManager& ui) {
        int taken = 0;
        for (const PickerTile& tile : picker.tiles) {
            if (taken == 2) {
                break;
            }
            if (built_previews.contains(tile.kind)) {
                continue;
            }
            const auto node = ui.nodes.find(tile.preview);
            // A tile without a laid-out area is passed over without counting towards the two, and
            // is tried again on a later call.
            if (node == ui.nodes.end() || node->second.layout_rect.width <= 0.0f ||
                node->second.layout_rect.height <= 0.0f) {
                continue;
            }
            ++taken;
            // The scene's id counter is moved to the tile's own range for the build and put back
            // afterwards, so entities created later continue from where they would have without
            // the preview.
            const std::uint64_t saved = scene.next_entity_id;
            scene.next_entity_id = tile.entity_base;
            const std::uint64_t widget =
                build_scene(scene, tile.kind, tile.preview, core::base::layout::Fill{});
            // With an entity_base of 10000, a counter of 14096 is still accepted, as ids 10000 to
            // 14095 were used; 14097 is logged. The preview is kept in either case.
            if (scene.next_entity_id > tile.entity_base + kTileEntityIds) {
                KLOG_ERROR(kTarget, "{} preview used more entity ids than reserved", tile.kind);
            }
            scene.next_entity_id = saved;
            core::base::ui_manager(scene).set_interactive(widget, false);
            built_previews.insert(tile.kind);
            built = true;
        }
    });
    // Sent once however many previews were built, after with_scene_ui has returned and released
    // its locks.
    if (built) {
        engine.resend_viewport();
    }
}

void AppEventHandler::drop_closed_pages(Engine& engine) {
    // The live preview of a page is released on the Tick after the page was left; until then
    // the page still names its preview area.
    if (closed_pages.empty() || page_preview.kind) {
        return;
    }
    // Each page leaves the registry and the per-scene entries together; doing only one would leave
    // traces of a scene that is gone.
    for (const std::uint64_t page : closed_pages) {
        remove_scene(engine, page);
        forget_scene_entries(page);
    }
    closed_pages.clear();
}

void AppEventHandler::common_tail(const EngineMessage& message, Engine& engine) {
    // Scene scaling follows the service flag. The viewport is refreshed only when the two
    // disagreed, not on every message.
    if (core::engine::scene_scaling_enabled() != service) {
        core::engine::set_scene_scaling(service);
        core::engine::request_viewport_refresh();
    }
    if (message.is<msg::Tick>()) {
        bool changed = update_settings_preview(engine, picker, settings_preview);
        const bool on_page = picker.current_scene == page_scene;
        if (capturing) {
            // Capture previews are built only while the picker page itself is visible, at least
            // kCapturePreviewStep apart.
            if (on_page && !picker.settings_open &&
                now() - preview_step_time >= kCapturePreviewStep) {
                preview_step_time = now();
                step_capture_previews(engine);
            }
        } else {
            core::vulkan::set_targets_scrolling(on_page && picker_is_scrolling(engine, page_scene));
            // `|=` on bool evaluates its right side even when changed is already true, so every
            // update runs; `||` would skip the later ones.
            changed |= update_tile_previews(engine, picker, live_previews, startup_done);
            // Once found, the count is kept, because on_frame_presented counts its two frames from
            // that moment.
            if (!previews_ready) {
                previews_ready = drawn_tile_previews(engine, picker, live_previews, startup_done);
            }
            changed |= update_preview_page_preview(engine, picker, page_preview, service);
        }
        // Follows the preview page's update, so a page whose live preview was released in this
        // Tick can be removed in the same one.
        drop_closed_pages(engine);
        // One message covers all the preview changes of this Tick.
        if (changed) {
            engine.hub->send(MessageTarget::Main, msg::ActiveScenes{{picker.current_scene}});
        }
    }
    // The capture steps on every message, after normal handling, so its view describes the state
    // the message led to.
    if (capture) {
        const capture::PickerView view{picker.apply_button, tile_kinds, page_scene,
                                       picker.current_scene, startup_done};
        if (capture::capture_step_finished(*capture, message, engine, view)) {
            engine.hub->send(MessageTarget::All, msg::Shutdown{});
        }
    }
}

}  // namespace drelvane
