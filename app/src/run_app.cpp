/*
 * Sets the application up and runs it until the engine stops. prepare_app loads the settings,
 * fixes style and pacing, and builds either the service's scene or the picker page into a message
 * handler. run_app then hands that handler to the engine's loop and turns the result into a bool.
 * Three modes share this path: service, capture and plain picker.
 */
#include "run_app.h"

#include <cstdio>
#include <utility>

#include "app_event_handler.h"
#include "background/config_watch.h"
#include "base/font_atlas/font_atlas_scene.h"
#include "config_scene.h"
#include "engine/engine_settings.h"
#include "frame_pacing.h"
#include "picker/current_style.h"
#include "picker/picker_page.h"
#include "picker/theme.h"
#include "platform/io.h"
#include "scenes/scene_spawn.h"
#include "settings.h"
#include "util/log.h"
#include "vulkan/pipeline_cache.h"

namespace drelvane {

namespace {

constexpr const char* kTarget = "drelvane";

}  // namespace

AppEventHandler prepare_app(core::engine::Engine& engine,
                            std::unique_ptr<capture::CaptureState> capture) {
    const bool service = engine.hub->service_sender.has_value();
    // Read now because capture is moved into the handler further down and is null from then on.
    const bool capturing = capture != nullptr;
    // The data directory needs the executable path that creating the engine recorded.
    core::vulkan::configure_pipeline_cache(
        core::platform::data_dir() / (service ? core::vulkan::kServicePipelineCacheFile
                                              : core::vulkan::kAppPipelineCacheFile),
        !capturing);

    // Taken before the read: a change in between is read again, not missed.
    const background::FileStamps stamps = background::file_stamps({settings_path(), config_path()});
    const Settings settings = load_settings();
    // The style must be current before the picker page is built below.
    const Style style = style_for_theme(settings.theme, window_theme(engine));
    set_current_style(style);

    if (capturing) {
        // Captures always run at full speed and unpaced, whatever the settings say.
        core::engine::set_time_scale(1.0f);
    } else {
        // A service passes its configured scene to the pacing as well; the picker passes none.
        apply_frame_pacing(engine, settings,
                           service ? std::optional(read_config_scene()) : std::nullopt);
    }

    AppEventHandler handler;
    handler.style = style;
    handler.auto_cycle_period = auto_cycle_period(settings.auto_cycle);
    // One reading of the clock starts the cycle, its check and the preview step, so the three
    // begin level.
    handler.auto_cycle_started = handler.now();
    handler.auto_cycle_checked = handler.auto_cycle_started;
    handler.preview_step_time = handler.auto_cycle_started;
    handler.startup_frame_time = handler.now();

    PickerPage page;
    std::optional<SceneKind> selected;
    if (service) {
        selected = read_config_scene();
        KLOG_INFO(kTarget, "Service started with drelvane: {}", *selected);
    } else {
        KLOG_INFO(kTarget, "Starting with the {} theme", style_name(style));
        // Only this branch fills page. In a service it keeps its default values, and the handler
        // below receives those.
        page = build_picker_page(engine, read_config_scene());
        // Taken again once the page is built, so that building it does not count towards the
        // startup frame's time.
        handler.startup_frame_time = handler.now();
    }

    handler.picker = PickerState::create(page.page_scene, capturing);
    handler.picker.set_tiles(page.tiles);
    if (service) {
        // selected has a value exactly when service is true, which makes the dereference valid
        // here.
        handler.picker.current_scene = spawn_scene(engine, *selected);
        handler.picker.preview_kind = selected;
        handler.scene_kind = selected;
    }
    // The page's vectors are moved out from here on, so page must not be read for them afterwards.
    handler.tile_kinds = std::move(page.tile_kinds);
    handler.page_scene = page.page_scene;
    handler.logo_nodes = std::move(page.logo_nodes);
    handler.capture = std::move(capture);
    handler.service = service;
    // A service has no picker startup to go through and begins with it marked done.
    handler.startup_done = service;
    handler.capturing = capturing;
    // Only the plain picker records the stamps to follow; a service or a capture leaves these
    // fields at their defaults.
    if (!service && !capturing) {
        handler.followed_stamps = stamps;
        handler.files_checked = handler.now();
    }

    engine.set_font_atlas_scene(core::base::shared_font_atlas_scene);
    return handler;
}

bool run_app(core::engine::Engine engine, std::unique_ptr<capture::CaptureState> capture,
             MessageHook hook) {
    // Must come before the run, which consumes the engine; engine is not to be used after
    // std::move(engine).run.
    AppEventHandler handler = prepare_app(engine, std::move(capture));
    const core::util::Result<void> result = std::move(engine).run(
        [h = std::move(handler), hook = std::move(hook)](core::engine::EngineMessage message,
                                                         core::engine::Engine& running) mutable {
            // The hook is optional, and calling an empty std::function would throw.
            if (hook) {
                // Runs before on_message, which takes the message by move and may leave it empty.
                hook(message, running);
            }
            h.on_message(std::move(message), running);
        });
    if (!result.ok()) {
        const std::string error = result.error().description();
        KLOG_ERROR(kTarget, "Engine failed to execute. {}", error);
        // Reported on stderr as well as in the log; the text is passed as an argument, so a
        // percent sign in it is printed as it stands.
        std::fprintf(stderr, "Engine failed to execute. %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace drelvane
