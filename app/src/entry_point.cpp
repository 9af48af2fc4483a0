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
#include "capture_window.h"
#include "engine/engine.h"
#include "platform/path_text.h"
#include "platform/stop_signal.h"

namespace drelvane {

int run_main(std::span<const std::string> args) {
    using core::engine::Engine;
    if (args.size() > 1) {
        background::attach_parent_console();
    }
    const std::span<const std::string> options = args.empty() ? args : args.subspan(1);
    if (auto command = background::parse_background_args(options)) {
        return background::run_background(*command);
    }
    auto capture = capture::parse_capture_args(options);
    if (!capture) {
        Engine engine = Engine::create(app_icon());
        // Interrupt and termination end the picker as closing its window does.
        auto signals = core::platform::StopSignalWatch::start([hub = engine.hub] {
            hub->send(core::engine::MessageTarget::All, core::engine::msg::Shutdown{});
        });
        run_picker_app(std::move(engine));
        return 0;
    }
    // Before any window: a folder that cannot take the results would waste the whole run.
    if (auto folder =
            capture::prepare_output_folder(core::platform::path_from_utf8(capture->output_dir));
        !folder.ok()) {
        std::fprintf(stderr, "%s\n", folder.error().message().c_str());
        return 1;
    }
    Engine engine = Engine::with_window_config(app_icon(), capture_window_config(*capture));
    run_capture_app(std::move(engine), std::move(*capture));
    return 0;
}

}  // namespace drelvane
