#pragma once

#include <functional>
#include <memory>

#include "app_event_handler.h"
#include "capture/capture_state.h"
#include "engine/engine.h"

namespace drelvane {

// Sees every main-thread message just before the application's handler does.
using MessageHook =
    std::function<void(const core::engine::EngineMessage& message, core::engine::Engine& engine)>;

// The application's one run loop. With a service engine (a desktop-host child) it shows the
// selected scene over the whole window; otherwise the picker, with the capture driver on top
// when `capture` is given, and `hook` sees every main-thread message before the handler.
// Returns once the engine has shut down: false when it failed (a worker thread stopped, or
// the event loop failed), which the caller turns into its exit code.
bool run_app(core::engine::Engine engine, std::unique_ptr<capture::CaptureState> capture = nullptr,
             MessageHook hook = nullptr);

// Everything run_app does before the engine runs: the settings, style and pacing, the first
// screen, and the message handler that drives them.
AppEventHandler prepare_app(core::engine::Engine& engine,
                            std::unique_ptr<capture::CaptureState> capture = nullptr);

}  // namespace drelvane
