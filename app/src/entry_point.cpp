#include "entry_point.h"

#include <cstdio>
#include <utility>

#include "app_icon.h"
#include "app_modes.h"
#include "background/background_args.h"
#include "background/console.h"
#include "background/run_background.h"
#include "capture/capture_args.h"
#include "capture/output_folder.h"
#include "capture/size_limit.h"
#include "capture_window.h"
#include "engine/engine.h"
#include "platform/path_text.h"
#include "stop_shutdown.h"
#include "util/log.h"

namespace drelvane {

namespace {

// Without a window there is nothing to show or capture: say why and end at once.
int refuse_to_start(const core::util::Error& error) {
    std::fprintf(stderr, "drelvane: %s\n", error.description().c_str());
    return 1;
}

}  // namespace

int run_main(std::span<const std::string> args, core::platform::StopSignalWatch& stops) {
    using core::engine::Engine;
    if (args.size() > 1) {
        background::attach_parent_console();
    }
    const std::span<const std::string> options = args.empty() ? args : args.subspan(1);
    if (auto command = background::parse_background_args(options)) {
        return background::run_background(*command, stops);
    }
    auto capture = capture::parse_capture_args(options);
    if (!capture) {
        auto opened = Engine::open_with_window_config(app_icon(), core::engine::WindowConfig{});
        if (!opened.ok()) {
            return refuse_to_start(opened.error());
        }
        Engine engine = std::move(opened).value();
        shut_down_on_stop(stops, engine);
        const bool ran = run_picker_app(std::move(engine));
        stops.on_stop(nullptr);
        return ran ? 0 : 1;
    }
    // Before any window: a folder that cannot take the results would waste the whole run.
    if (auto folder =
            capture::prepare_output_folder(core::platform::path_from_utf8(capture->output_dir));
        !folder.ok()) {
        std::fprintf(stderr, "%s\n", folder.error().message().c_str());
        return 1;
    }
    auto opened = Engine::open_with_window_config(app_icon(), capture_window_config(*capture));
    if (!opened.ok()) {
        return refuse_to_start(opened.error());
    }
    Engine engine = std::move(opened).value();
    // The engine made no window yet; one of a size no GPU renders would cost gigabytes first.
    if (auto sizes = capture::check_sizes_against_gpus(*capture); !sizes.ok()) {
        KLOG_ERROR("drelvane::capture", "{}", sizes.error().message());
        std::fprintf(stderr, "%s\n", sizes.error().message().c_str());
        return 1;
    }
    shut_down_on_stop(stops, engine);
    const int code = run_capture_app(std::move(engine), std::move(*capture));
    stops.on_stop(nullptr);
    return code;
}

}  // namespace drelvane
