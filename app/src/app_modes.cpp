#include "app_modes.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "run_app.h"

namespace drelvane {

void run_picker_app(core::engine::Engine engine) {
    run_app(std::move(engine));
}

void run_capture_app(core::engine::Engine, capture::CaptureOptions) {
    std::fputs("drelvane: the capture tool is not built\n", stderr);
    std::exit(1);
}

}  // namespace drelvane
