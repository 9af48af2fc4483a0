// The picker's cost. Per size (1280x720 and 1920x1080), through the running engine in a window
// of its own: the frame of the picker grid with every visible tile preview live and ready,
// beside the frame of one scene (PlasmaRing) over the whole window; both uncapped by pacing
// (240). Then the CPU time of one update step of the picker scene with its whole tree (the UI
// update, the layout pass and the widgets), without a renderer.
//
// Run under xvfb-run with a screen of at least 1920x1080; VK_ICD_FILENAMES picks the driver.
// Build it in the release preset for figures worth comparing. Reported: the whole process's CPU
// time per frame (which also holds a software driver's rasteriser threads), the wall time per
// frame, and the frames counted.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app_icon.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "frame_pacing.h"
#include "picker/picker_page.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "run_app.h"
#include "scenes/scene_spawn.h"
#include "settings.h"
#include "vulkan/render_target_registry.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace msg = core::engine::msg;
using core::engine::Engine;

constexpr int kMinFrames = 60;
constexpr auto kMinTime = std::chrono::seconds(4);
// Previews that are ready still need a few frames before every one shows its picture.
constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kGiveUp = std::chrono::seconds(120);

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Cost {
    double cpu_ms = 0.0;
    double wall_ms = 0.0;
    int frames = 0;
    std::size_t previews = 0;
};

// Counts frames from the first one after `ready` held for kSettle, until kMinFrames and kMinTime.
class Meter {
  public:
    // True once the measurement is done.
    bool frame(bool ready) {
        const auto now = Clock::now();
        if (!started_) {
            if (!ready) {
                ready_since_.reset();
                return false;
            }
            if (!ready_since_) {
                ready_since_ = now;
            }
            if (now - *ready_since_ < kSettle) {
                return false;
            }
            started_ = true;
            start_ = now;
            start_cpu_ = process_cpu_ms();
            return false;
        }
        ++cost_.frames;
        if (cost_.frames < kMinFrames || now - start_ < kMinTime) {
            return false;
        }
        finish();
        return true;
    }
    // The figures of the frames counted so far.
    void finish() {
        if (!started_ || cost_.frames == 0) {
            return;
        }
        cost_.cpu_ms = (process_cpu_ms() - start_cpu_) / cost_.frames;
        cost_.wall_ms =
            std::chrono::duration<double, std::milli>(Clock::now() - start_).count() / cost_.frames;
    }
    Cost& cost() { return cost_; }

  private:
    bool started_ = false;
    std::optional<Clock::time_point> ready_since_;
    Clock::time_point start_;
    double start_cpu_ = 0.0;
    Cost cost_;
};

// The previews that show a picture now and are ready.
std::size_t ready_shown_previews() {
    std::size_t shown = 0;
    for (const auto& spec : core::vulkan::snapshot_render_targets()) {
        if (spec.clip[2] >= 1.0f && spec.clip[3] >= 1.0f &&
            core::vulkan::is_preview_ready(spec.id)) {
            ++shown;
        }
    }
    return shown;
}

core::engine::WindowConfig window(unsigned width, unsigned height) {
    core::engine::WindowConfig config;
    config.width = width;
    config.height = height;
    return config;
}

template <class OnMessage>
Cost run_measured(Engine engine, OnMessage on_message, std::size_t wanted_previews) {
    Meter meter;
    bool done = false;
    const auto deadline = Clock::now() + kGiveUp;
    const auto result =
        std::move(engine).run([&](core::engine::EngineMessage message, Engine& running) {
            const bool presented = message.is<msg::FramePresented>();
            on_message(std::move(message), running);
            if (!presented || done) {
                return;
            }
            const std::size_t previews = ready_shown_previews();
            if (meter.frame(previews >= wanted_previews)) {
                meter.cost().previews = previews;
                done = true;
            } else if (Clock::now() > deadline) {
                meter.finish();
                meter.cost().previews = previews;
                done = true;
                std::fprintf(stderr, "picker_bench: time is up; %d frames counted\n",
                             meter.cost().frames);
            }
            if (done) {
                running.hub->send(core::engine::MessageTarget::All, msg::Shutdown{});
            }
        });
    if (!result.ok() || meter.cost().frames == 0) {
        throw std::runtime_error("the engine stopped before the measurement ended");
    }
    return meter.cost();
}

// The picker as the program shows it, once the grid's visible previews are all ready.
Cost picker_cost(unsigned width, unsigned height) {
    Engine engine = Engine::with_window_config(drelvane::app_icon(), window(width, height));
    drelvane::AppEventHandler handler = drelvane::prepare_app(engine);
    // Four columns and at least two full rows of tiles fit either size.
    const Cost cost = run_measured(
        std::move(engine),
        [&](core::engine::EngineMessage message, Engine& running) {
            handler.on_message(std::move(message), running);
        },
        8);
    for (const std::uint64_t id : core::vulkan::render_target_ids()) {
        core::vulkan::remove_preview_id(id);
    }
    return cost;
}

// One scene over the whole window, as a desktop background shows it.
Cost scene_cost(unsigned width, unsigned height) {
    Engine engine = Engine::with_window_config(drelvane::app_icon(), window(width, height));
    const std::uint64_t scene = drelvane::spawn_scene(engine, drelvane::SceneKind::PlasmaRing);
    drelvane::apply_frame_pacing(engine, drelvane::current_settings(),
                                 drelvane::SceneKind::PlasmaRing);
    return run_measured(
        std::move(engine),
        [&](core::engine::EngineMessage message, Engine& running) {
            if (message.is<msg::Execute>()) {
                running.hub->send(core::engine::MessageTarget::Main, msg::ActiveScenes{{scene}});
            }
        },
        0);
}

// Mean CPU time of one update step of the whole picker tree, laid out at 1280x720.
double update_step_us() {
    Engine engine = Engine::new_service({});
    const drelvane::PickerPage page = drelvane::build_picker_page(engine, std::nullopt);
    auto registry = engine.scenes->read();
    auto scene = registry->find(page.page_scene)->write();
    msg::ViewportChanged viewport;
    viewport.ui_viewport = {0, 0, 1280, 720};
    viewport.scene_viewport = viewport.ui_viewport;
    scene->handle_message(*engine.hub, viewport);
    for (int i = 0; i < 200; ++i) {
        scene->update(*engine.hub, 1.0f / 64.0f);
    }
    constexpr int kSteps = 2000;
    timespec a{};
    timespec b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    for (int i = 0; i < kSteps; ++i) {
        scene->update(*engine.hub, 1.0f / 64.0f);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    const double us = (double(b.tv_sec - a.tv_sec) * 1e9 + double(b.tv_nsec - a.tv_nsec)) / 1e3;
    return us / kSteps;
}

}  // namespace

int main() {
    // A data directory of its own, with pacing out of the way.
    const auto data = core::platform::temp_dir() / "korvel_picker_bench";
    std::filesystem::create_directories(data);
    std::ofstream(data / "settings.txt") << "frame_rate=unlimited\n";
    core::platform::set_env_var("KORVEL_DATA_DIR", data.string());

    std::printf("%-10s %-14s %10s %10s %7s %9s\n", "size", "what", "cpu ms", "wall ms", "frames",
                "previews");
    try {
        for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{1920u, 1080u}}) {
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            const Cost picker = picker_cost(w, h);
            std::printf("%-10s %-14s %10.2f %10.2f %7d %9zu\n", size.c_str(), "picker",
                        picker.cpu_ms, picker.wall_ms, picker.frames, picker.previews);
            const Cost scene = scene_cost(w, h);
            std::printf("%-10s %-14s %10.2f %10.2f %7d %9s\n", size.c_str(), "one scene",
                        scene.cpu_ms, scene.wall_ms, scene.frames, "-");
            std::fflush(stdout);
        }
        std::printf("picker update step: %.1f us CPU\n", update_step_us());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picker_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
