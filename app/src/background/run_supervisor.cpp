#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

#include "background/autostart.h"
#include "background/background_pid.h"
#include "background/supervisor.h"
#include "platform/executable_path.h"
#include "platform/instance_lock.h"
#include "platform/logger.h"
#include "platform/monitors.h"
#include "platform/stop_signal.h"
#include "util/log.h"
#include "util/panic.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background";

std::vector<std::string> monitor_names() {
    std::vector<std::string> names;
    for (const core::platform::MonitorInfo& monitor : core::platform::list_monitors()) {
        names.push_back(monitor.name);
    }
    return names;
}

}  // namespace

void run_supervisor(core::platform::StopSignalWatch& stops) {
    // The lock comes first: a second supervisor must leave the running one's log alone.
    const std::filesystem::path pid_path = background_pid_path();
    auto locked = core::platform::InstanceLock::try_acquire(pid_path);
    if (locked.ok() && !locked->has_value()) {
        std::fputs("Desktop background already running\n", stdout);
        std::fflush(stdout);
        return;
    }
    std::optional<core::platform::LoggerGuard> log_guard =
        core::platform::init_logger("background_supervisor.txt");
    if (!locked.ok()) {
        // Supervising goes on; stop and the picker just cannot see it.
        KLOG_WARN(kTarget, "Cannot record the desktop background in {}: {}", pid_path.string(),
                  locked.error().description());
    }
    std::optional<core::platform::InstanceLock> lock;
    if (locked.ok()) {
        lock = std::move(locked).value();
    }
    set_autostart(true);
    core::platform::ignore_broken_pipe();

    const auto stop = std::make_shared<std::atomic<bool>>(false);
    stops.on_stop([stop] { stop->store(true); });

    const auto program = core::platform::executable_path();
    if (!program.ok()) {
        core::util::panic("current executable: " + program.error().description());
    }
    SupervisorConfig config;
    config.program = *program;
    config.outputs = &monitor_names;
    config.stop_requested = [&] { return stop->load() || (lock && lock->stop_requested()); };
    // The sending end stays open for the whole supervision, for whoever gets to post events.
    auto [sender, receiver] = core::util::make_channel<SupervisorEvent>();
    supervise(config, receiver);
    stops.on_stop(nullptr);

    if (lock) {
        (void)lock->remove_file();
        lock.reset();
    }
    KLOG_INFO(kTarget, "Desktop background stopped");
}

}  // namespace drelvane::background
