/*
 * Starts the run loop with or without a capture and reduces the result to a return value.
 */
#include "app_modes.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "run_app.h"

namespace drelvane {

bool run_picker_app(core::engine::Engine engine) {
    return run_app(std::move(engine));
}

int run_capture_app(core::engine::Engine engine, capture::CaptureOptions options) {
    auto state = std::make_unique<capture::CaptureState>(std::move(options));
    // Taken before the state moves into run_app, because the outcome is read after that call, when
    // this function no longer owns the state.
    const std::shared_ptr<const capture::CaptureOutcome> outcome = state->outcome();
    if (!run_app(std::move(engine), std::move(state))) {
        return 1;
    }
    if (!outcome->finished || outcome->failed) {
        std::fputs(outcome->finished ? "drelvane: the capture did not write everything it was "
                                       "asked for; the log names what failed\n"
                                     : "drelvane: the capture ended before it finished\n",
                   stderr);
        return 1;
    }
    return 0;
}

}  // namespace drelvane
