#include "entry_point.h"

#include <utility>

#include "app_icon.h"
#include "app_modes.h"
#include "background/background_args.h"
#include "background/console.h"
#include "background/run_background.h"
#include "capture/capture_args.h"
#include "capture_window.h"
#include "engine/engine.h"

namespace drelvane {

int run_main(std::span<const std::string> args) {
    using core::engine::Engine;
    if (args.size() > 1) {
        background::attach_parent_console();
    }
    const std::span<const std::string> options = args.empty() ? args : args.subspan(1);
    if (auto command = background::parse_background_args(options)) {
        background::run_background(*command);
        return 0;
    }
    auto capture = capture::parse_capture_args(options);
    if (!capture) {
        run_picker_app(Engine::create(app_icon()));
        return 0;
    }
    Engine engine = Engine::with_window_config(app_icon(), capture_window_config(*capture));
    run_capture_app(std::move(engine), std::move(*capture));
    return 0;
}

}  // namespace drelvane
