#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "background/config_watch.h"
#include "capture/capture_state.h"
#include "engine/engine_message.h"
#include "picker/picker_state.h"
#include "picker/previews.h"
#include "picker/style.h"
#include "picker/theme.h"
#include "scenes/scene_kind.h"

namespace core::engine {
class Engine;
}  // namespace core::engine

namespace drelvane {

using SteadyClock = std::chrono::steady_clock;

// The application's reaction to the engine's main-thread messages, in every mode: the desktop
// background's reloads and auto-cycling (service), the picker's keys, clicks and start-up, and
// the capture driver on top.
struct AppEventHandler {
    Style style = DARK_STYLE;
    std::unordered_map<std::uint64_t, SceneKind> tile_kinds;
    std::set<SceneKind> built_previews;
    LivePreviews live_previews;
    PreviewSlot settings_preview;
    PreviewSlot page_preview;
    // Preview pages left behind, removed once their live preview is gone.
    std::vector<std::uint64_t> closed_pages;
    std::optional<std::chrono::seconds> auto_cycle_period;
    SteadyClock::time_point auto_cycle_started;
    SteadyClock::time_point startup_frame_time;
    SteadyClock::time_point auto_cycle_checked;
    SteadyClock::time_point preview_step_time;
    // The picker follows the settings and selected-scene files, which a hand edit, a second
    // picker or another tool may change while it runs: their stamps when last looked at.
    std::optional<background::FileStamps> followed_stamps;
    SteadyClock::time_point files_checked;
    std::uint64_t page_scene = 0;
    std::unique_ptr<capture::CaptureState> capture;
    std::vector<std::uint64_t> logo_nodes;
    PickerState picker;
    std::uint32_t presented_frames = 0;
    std::optional<SceneKind> scene_kind;
    bool service = false;
    bool startup_done = false;
    bool capturing = false;
    // The tile previews on screen once all of them were found drawn, and the frames begun
    // since: "Picker previews drawn" is said once, when the frame that drew them is out.
    std::optional<std::size_t> previews_ready;
    std::uint32_t frames_after_ready = 0;
    bool previews_drawn = false;
    // What the handler takes the time from.
    std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };

    void on_message(core::engine::EngineMessage message, core::engine::Engine& engine);

    // Carries out what a click, a key or a back request means.
    void carry_out(const PickerAction& action, core::engine::Engine& engine);

  private:
    void on_execute(core::engine::Engine& engine);
    void on_tick(core::engine::Engine& engine);
    void on_frame_presented();
    void on_window_event(const core::engine::msg::WindowEvent& event, core::engine::Engine& engine);
    void on_ui_drag(const core::engine::msg::UiDrag& drag, core::engine::Engine& engine);
    void common_tail(const core::engine::EngineMessage& message, core::engine::Engine& engine);

    // Escape (or any back request without a key) and the browser-back key.
    void navigate_back(bool escape, core::engine::Engine& engine);
    void follow_window_theme(WindowTheme theme, core::engine::Engine& engine);
    void show_settings_page(bool open, core::engine::Engine& engine);
    // The shown scene and, behind a preview page, the picker page in `chosen`.
    void recolor_shown(const Style& chosen, const Settings& settings, core::engine::Engine& engine);
    // Makes `scene` the one scene of the window.
    void show_scene(std::uint64_t scene, core::engine::Engine& engine);
    // Spawns `kind` as the shown scene and releases the scene it replaces.
    void switch_scene(SceneKind kind, core::engine::Engine& engine);
    void check_auto_cycle(core::engine::Engine& engine);
    void finish_startup(core::engine::Engine& engine);
    void step_capture_previews(core::engine::Engine& engine);
    void drop_closed_pages(core::engine::Engine& engine);
    void change_setting(std::uint8_t setting, std::uint64_t value, core::engine::Engine& engine);
    // Once a second: what the files say now, shown when they changed.
    void follow_data_files(core::engine::Engine& engine);
    // Brings the style, the pacing and the settings page from `shown` to `settings`, which are
    // stored already.
    void show_settings(const Settings& shown, const Settings& settings,
                       core::engine::Engine& engine);
};

}  // namespace drelvane
