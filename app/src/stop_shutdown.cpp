/*
 * Turns a stop request into a Shutdown message for all targets; the callback holds its own copy of
 * `engine.hub`, not `engine`.
 */
#include "stop_shutdown.h"

#include <memory>

#include "util/log.h"

namespace drelvane {

void shut_down_on_stop(core::platform::StopSignalWatch& stops, const core::engine::Engine& engine) {
    stops.on_stop([hub = engine.hub] {
        KLOG_INFO("drelvane", "Stop requested: shutting down.");
        hub->send(core::engine::MessageTarget::All, core::engine::msg::Shutdown{});
    });
}

}  // namespace drelvane
