#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "background/autostart.h"
#include "background/background_pid.h"
#include "background/desktop_display.h"
#include "background/supervisor.h"
#include "platform/environment.h"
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

// The end-to-end tests' way to children that fail many times over in a short test:
// KORVEL_TEST_RESTART_DELAY_MS replaces the first wait before a restart.
std::chrono::milliseconds first_restart_delay() {
    const std::optional<std::string> text = core::platform::env_var("KORVEL_TEST_RESTART_DELAY_MS");
    unsigned value = 0;
    if (text &&
        std::from_chars(text->data(), text->data() + text->size(), value).ec == std::errc()) {
        return std::chrono::milliseconds(value);
    }
    return kFirstRestartDelay;
}

// A supervisor that cannot start says why on standard error and in its log.
int refuse(const std::string& why) {
    KLOG_ERROR(kTarget, "{}", why);
    const std::string line = why + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
}

}  // namespace

int run_supervisor(core::platform::StopSignalWatch& stops) {
    // The lock comes first: a second supervisor must leave the running one's log alone.
    const std::filesystem::path pid_path = background_pid_path();
    auto locked = core::platform::InstanceLock::try_acquire(pid_path);
    if (locked.ok() && !locked->has_value()) {
        std::fputs("Desktop background already running\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    std::optional<core::platform::LoggerGuard> log_guard =
        core::platform::init_logger("background_supervisor.txt");
    if (!locked.ok()) {
        // Unrecorded, neither stop nor a second supervisor would ever find this one.
        return refuse("Desktop background cannot start: cannot record it: " +
                      locked.error().description());
    }
    core::platform::InstanceLock lock = std::move(**locked);
    if (!lock.weakness().empty()) {
        KLOG_WARN(kTarget, "Desktop background runs without its lock's name: {}", lock.weakness());
    }
    // Held open to the end: the session's end takes the display, and then this supervisor.
    auto display = DesktopDisplayWatch::open();
    if (!display.ok()) {
        (void)lock.remove_file();
        return refuse("Desktop background cannot start: " + display.error().description());
    }
    // A child would only fail there, again and again.
    if (auto shown = check_window_presentation(); !shown.ok()) {
        (void)lock.remove_file();
        return refuse("Desktop background cannot start: " + shown.error().description());
    }
    if (auto autostart = set_autostart(true); !autostart.ok()) {
        // The background runs all the same; only the next login will not start it.
        KLOG_WARN(kTarget, "Autostart not switched on: {}", autostart.error().description());
    }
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
    config.stop_requested = [&] { return stop->load() || lock.stop_requested(); };
    config.display_lost = [&] { return display->lost(); };
    config.first_restart_delay = first_restart_delay();
    // The sending end stays open for the whole supervision, for whoever gets to post events.
    auto [sender, receiver] = core::util::make_channel<SupervisorEvent>();
    const SupervisionEnd end = supervise(config, receiver);
    stops.on_stop(nullptr);

    (void)lock.remove_file();
    if (end == SupervisionEnd::GaveUp) {
        // The next login would only fail the same way.
        (void)set_autostart(false);
        KLOG_ERROR(kTarget,
                   "Desktop background gave up: no output could be kept running; it no longer "
                   "starts at login");
        return 1;
    }
    if (end == SupervisionEnd::DisplayLost) {
        // Autostart stays: the next session has a display again.
        const std::string why = "Desktop background stopped: the display connection was lost";
        KLOG_ERROR(kTarget, "{}", why);
        std::fputs((why + "\n").c_str(), stderr);
        std::fflush(stderr);
        return 1;
    }
    KLOG_INFO(kTarget, "Desktop background stopped");
    return 0;
}

}  // namespace drelvane::background
