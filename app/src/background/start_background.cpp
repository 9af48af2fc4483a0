/*
 * Launches the background as a detached process; failures reach the log only, as nothing is
 * returned.
 */
#include "background/start_background.h"

#include "background/autostart.h"
#include "background/background_pid.h"
#include "platform/executable_path.h"
#include "platform/process.h"
#include "util/log.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background";

}  // namespace

void start_desktop_background() {
    // The supervisor switches it on again at its start and says there why it could not.
    (void)set_autostart(true);
    // This only spares a needless process: if two starts both get past it, the supervisor's lock
    // lets one run and the other exits with 0.
    if (read_background_pid().alive) {
        KLOG_INFO(kTarget, "Desktop background already running");
        return;
    }
    const auto exe = core::platform::executable_path();
    if (!exe.ok()) {
        KLOG_ERROR(kTarget, "Cannot locate the drelvane executable");
        return;
    }
    const auto started = core::platform::spawn_detached(*exe, {"--background"});
    if (!started.ok()) {
        KLOG_ERROR(kTarget, "Failed to start the desktop background: {}",
                   started.error().description());
        return;
    }
    // The pid proves only that the process was created; the supervisor can still refuse to start.
    KLOG_INFO(kTarget, "Desktop background started, pid {}", *started);
}

}  // namespace drelvane::background
