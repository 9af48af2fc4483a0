#include "background/stop_background.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "background/autostart.h"
#include "background/background_pid.h"
#include "platform/instance_lock.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "util/log.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background";

using namespace std::chrono_literals;

// Long enough for the supervisor's own shutdown, which gives its children five seconds.
constexpr auto kPoliteWait = 8s;
constexpr auto kForcedWait = 5s;
constexpr auto kExitGrace = 2s;

// Whether the supervisor went within `limit`. Its lock goes last, just before the process
// ends; once the lock is gone the id is no proof any more (the system may give it to another
// process), so the wait ends then too, after a short grace for the process to finish. With no
// id (0) the lock alone tells.
bool wait_gone(const std::filesystem::path& pid_path, std::uint32_t pid,
               std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (pid != 0 && !core::platform::process_alive(pid)) {
            return true;
        }
        if (!core::platform::InstanceLock::is_held(pid_path)) {
            const auto grace = std::chrono::steady_clock::now() + kExitGrace;
            while (pid != 0 && core::platform::process_alive(pid) &&
                   std::chrono::steady_clock::now() < grace) {
                std::this_thread::sleep_for(10ms);
            }
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

int cannot_stop(const std::string& why) {
    const std::string text = "The desktop background " + why + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return 1;
}

// The lock is held, but the system does not name its holder to this process: a supervisor in
// a pid namespace this one does not see (a sandbox, a container), or one of an older version.
// The file's id proves nothing then (inside a sandbox it is often 1).
int cannot_name(const std::filesystem::path& pid_path,
                const std::optional<std::uint32_t>& recorded) {
    const std::string file = core::platform::path_to_utf8(pid_path.filename());
    const std::string found =
        recorded ? fmt::format(
                       "{} says {}, but the system does not name that process as the "
                       "holder of its lock (it may run in another process namespace)",
                       file, *recorded)
                 : fmt::format(
                       "its lock is held, but by a process the system does not name here, "
                       "and {} names none",
                       file);
    return cannot_stop("runs, but its process cannot be verified: " + found +
                       "; nothing was signalled");
}

}  // namespace

int stop_background() {
    (void)set_autostart(false);
    const std::filesystem::path pid_path = background_pid_path();
    const BackgroundPid running = read_background_pid(pid_path);
    if (!running.alive) {
        std::fputs("No desktop background is running\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    if (running.pid == 0) {
        return cannot_name(pid_path, running.recorded);
    }
    KLOG_INFO(kTarget, "Stopping desktop background, pid {}", running.pid);
    // Each request is sent only to the lock's holder as found at that moment.
    const bool asked = core::platform::InstanceLock::request_stop(pid_path, running.pid);
    if (!asked || !wait_gone(pid_path, running.pid, kPoliteWait)) {
        const bool forced = core::platform::InstanceLock::force_end(pid_path, running.pid);
        if (!forced && core::platform::InstanceLock::is_held(pid_path)) {
            const char* why = "it is not the holder of its lock any more, or may not be signalled";
            return cannot_stop(
                asked ? fmt::format("(pid {}) did not end when asked and could not be ended: {}",
                                    running.pid, why)
                      : fmt::format("(pid {}) could not be stopped: {}; nothing was signalled",
                                    running.pid, why));
        }
        if (forced && !wait_gone(pid_path, running.pid, kForcedWait)) {
            return cannot_stop(fmt::format("(pid {}) could not be stopped", running.pid));
        }
    }
    // A supervisor that ended in order removed the file itself; a killed one could not. A
    // supervisor started since holds the lock again and keeps its file.
    if (!core::platform::InstanceLock::is_held(pid_path)) {
        std::error_code ignored;
        std::filesystem::remove(pid_path, ignored);
    }
    return 0;
}

}  // namespace drelvane::background
