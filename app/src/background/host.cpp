#include "background/host.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "background/config_watch.h"
#include "background/desktop_display.h"
#include "background/host_window.h"
#include "background/input/stdin_commands.h"
#include "config_scene.h"
#include "engine/engine.h"
#include "engine/window_config.h"
#include "platform/logger.h"
#include "platform/stop_signal.h"
#include "platform/thread.h"
#include "run_app.h"
#include "settings.h"
#include "stop_shutdown.h"
#include "util/log.h"
#include "vulkan/swapchain.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background";

using core::engine::MessageHub;
using core::engine::MessageTarget;
namespace msg = core::engine::msg;

bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Runs the host window; its failure is the host's failure.
void run_host_window_thread(const std::optional<std::string>& output,
                            const std::shared_ptr<const MessageHub>& hub,
                            HostWindowControl& control, std::atomic<bool>& failed) {
    auto ran = run_host_window(output, hub, control);
    if (!ran.ok()) {
        const std::string text = ran.error().description();
        KLOG_ERROR(kTarget, "Desktop background host failed: {}", text);
        const std::string line = fmt::format("Desktop background failed: {}\n", text);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        failed.store(true);
    }
    hub->send(MessageTarget::Main, msg::Shutdown{});
}

}  // namespace

std::string host_log_file_name(const std::optional<std::string>& output) {
    if (!output) {
        return "background.txt";
    }
    std::string name;
    for (std::size_t i = 0; i < output->size(); ++i) {
        const unsigned char c = static_cast<unsigned char>((*output)[i]);
        if (c < 0x80) {
            name += is_ascii_alphanumeric(static_cast<char>(c)) ? static_cast<char>(c) : '_';
        } else if ((c & 0xC0) != 0x80) {
            name += '_';  // the lead byte of a character beyond ASCII; its tail adds nothing
        }
    }
    return fmt::format("background_{}.txt", name);
}

int run_host(const std::optional<std::string>& output, bool child,
             core::platform::StopSignalWatch& stops) {
    std::optional<core::platform::LoggerGuard> log_guard =
        core::platform::init_logger(host_log_file_name(output));
    // Said before any window or device: the driver's first frame would close the connection.
    if (auto shown = check_window_presentation(); !shown.ok()) {
        KLOG_ERROR(kTarget, "Desktop background cannot draw: {}", shown.error().description());
        return 1;
    }
    core::vulkan::set_force_fifo(true);
    core::engine::Engine engine = core::engine::Engine::new_service(core::engine::WindowConfig{});
    const std::shared_ptr<const MessageHub> hub = engine.hub;

    // Interrupt and termination end the host as its window closing would: in order, with the
    // log's tail and the pipeline cache written.
    shut_down_on_stop(stops, engine);

    HostWindowControl window_control;
    std::atomic<bool> failed{false};
    core::platform::Thread window_thread =
        core::platform::Thread::spawn("host-window", [output, hub, &window_control, &failed] {
            run_host_window_thread(output, hub, window_control, failed);
        });
    // Blocks in reading; the end of the input ends it, or the process does.
    core::platform::Thread::spawn("stdin", [hub, child] {
        run_stdin_commands(*hub, child);
    }).detach();
    ConfigWatch watch({config_path(), settings_path()}, std::chrono::seconds(1));
    core::platform::Thread watch_thread =
        core::platform::Thread::spawn("config-watch", [&watch, hub, &window_control] {
            // The application handler reloads the settings and the selected scene on Execute;
            // while the window is covered the Execute that ends the cover does it.
            watch.run([&hub, &window_control] { window_control.draw_gate().reload(*hub); });
        });

    // Any Execute resumes the engine's drawing, whoever sent it; none may while covered.
    const bool ran = run_app(std::move(engine), nullptr,
                             [&window_control](const core::engine::EngineMessage& message,
                                               core::engine::Engine& running) {
                                 if (message.is<msg::Execute>()) {
                                     window_control.draw_gate().after_execute(*running.hub);
                                 }
                             });
    stops.on_stop(nullptr);

    // The engine is done; the window may still show its last frame until it goes.
    window_control.request_end();
    window_thread.join();
    watch.stop();
    watch_thread.join();
    return failed.load() || !ran ? 1 : 0;
}

}  // namespace drelvane::background
