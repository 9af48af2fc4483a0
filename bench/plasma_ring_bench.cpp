// CPU cost of one frame of PlasmaRing through the running engine (its main, update and render
// threads, the scene's widget and the renderer), beside the same fragment shader drawn by the
// thin loop of thin_quad_loop.cpp, at 1280x720 and 1920x1080. Both present to an X window of
// that size: run under xvfb-run with a screen of at least 1920x1080; VK_ICD_FILENAMES picks the
// driver. Build it in the release preset.
//
// Then both again presenting with FIFO, as a desktop-host child does, at 640x360, 1280x720 and
// 1920x1080: frames per second and CPU per frame, the engine once with its frame rate
// uncapped by pacing and once paced automatically (frame-limit mode 0, as a host's default
// frame-rate setting has it: the load governor chooses 60 or 30 and may lower the
// resolution). `--fifo` measures only these.
//
// Per size and loop: the whole process's CPU time per frame (which also holds a software
// driver's rasteriser threads) and the wall time per frame, over at least three seconds after
// a warm-up; the thin loop also with each part of the engine's frame it leaves out (a cleared
// depth attachment, a target of its own blitted to the swapchain); and the engine's figures as
// ratios of the thin loop's, with and without the full-window panel the scene lies on. The
// renderer leaves that panel's draw out while the opaque scene covers it, so the two engine
// figures should agree.

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "base/ui_manager.h"
#include "embedded/app_assets.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "platform/folders.h"
#include "scenes/interaction_uniforms.h"
#include "scenes/object_params.h"
#include "scenes/scene_spawn.h"
#include "support/x11_window.h"
#include "thin_quad_loop.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/swapchain.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace msg = core::engine::msg;

constexpr int kWarmFrames = 30;
constexpr int kMinFrames = 20;
constexpr auto kMinTime = std::chrono::seconds(3);

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Cost {
    double cpu_ms = 0.0;   // process CPU per frame
    double wall_ms = 0.0;  // wall time per frame
    int frames = 0;
};

// Measures from the first call after the warm-up until at least kMinFrames frames and kMinTime
// have passed; `frame` returns true once it is done.
class Meter {
  public:
    bool frame() {
        ++seen_;
        if (seen_ == kWarmFrames) {
            start_ = Clock::now();
            start_cpu_ = process_cpu_ms();
            return false;
        }
        if (seen_ < kWarmFrames) {
            return false;
        }
        const int counted = seen_ - kWarmFrames;
        const auto elapsed = Clock::now() - start_;
        if (counted < kMinFrames || elapsed < kMinTime) {
            return false;
        }
        cost_.frames = counted;
        cost_.cpu_ms = (process_cpu_ms() - start_cpu_) / counted;
        cost_.wall_ms = std::chrono::duration<double, std::milli>(elapsed).count() / counted;
        return true;
    }
    const Cost& cost() const { return cost_; }

  private:
    int seen_ = 0;
    Clock::time_point start_;
    double start_cpu_ = 0.0;
    Cost cost_;
};

// The engine as a desktop-host child runs it, with the scene spawned as the application does,
// the frame rate left uncapped by pacing (240) unless `automatic` (the host's default pacing)
// and every frame counted on the main thread. `without_root_panel` removes the entity of the
// full-window panel the spawned scene lies on, which the opaque scene covers entirely, to show
// what drawing it costs.
Cost engine_cost(unsigned width, unsigned height, bool without_root_panel, bool automatic = false) {
    korvel_test::X11Window window(width, height);
    if (!window.ok()) {
        throw std::runtime_error("no X display");
    }
    core::engine::Engine engine = core::engine::Engine::new_service({});
    const std::uint64_t scene = drelvane::spawn_scene(engine, drelvane::SceneKind::PlasmaRing);
    if (without_root_panel) {
        auto registry = engine.scenes->read();
        auto locked = registry->find(scene)->write();
        const core::base::UiManager* ui = core::base::find_ui_manager(*locked);
        locked->remove_entity(ui->widgets.at(ui->roots.front())->entity_id());
    }
    engine.set_frame_limit(automatic ? 0 : 1, automatic ? 0.0f : 240.0f);
    engine.set_scene_frame_rate(60.0f);
    engine.set_scene_active(true);
    const auto source = std::shared_ptr<const core::platform::WindowHandleSource>(
        &window, [](const core::platform::WindowHandleSource*) {});
    const float w = float(width);
    const float h = float(height);
    const auto& hub = engine.hub;
    hub->send(core::engine::MessageTarget::Main, msg::Init{source});
    hub->send(core::engine::MessageTarget::Main, msg::Resize{w, h, w / h, 1.0f, 0.0f});
    hub->send(core::engine::MessageTarget::Main, msg::Execute{});
    hub->send(core::engine::MessageTarget::Main, msg::ActiveScenes{{scene}});

    Meter meter;
    bool done = false;
    const auto result = std::move(engine).run(
        [&](core::engine::EngineMessage message, core::engine::Engine& running) {
            if (message.is<msg::FramePresented>() && !done && meter.frame()) {
                done = true;
                running.hub->send(core::engine::MessageTarget::Main, msg::Shutdown{});
            }
        });
    if (!result.ok() || !done) {
        throw std::runtime_error("the engine stopped before the measurement ended");
    }
    return meter.cost();
}

// What the PlasmaRing widget writes for an idle node covering the window.
void plasma_ring_block(std::uint8_t* bytes, float width, float height, float time) {
    const core::base::Rect node{0.0f, 0.0f, width, height};
    drelvane::ObjectParams params;
    params.dim = {width, height, 0.0f, time};
    params.interaction =
        drelvane::compute_interaction_uniforms(core::engine::InteractionState{}, node, node, {});
    std::memcpy(bytes, &params, sizeof(params));
}

Cost thin_cost(unsigned width, unsigned height, bench::ThinLoopOptions options) {
    korvel_test::X11Window window(width, height);
    if (!window.ok()) {
        throw std::runtime_error("no X display");
    }
    const bench::ThinLoopShaders shaders{embedded::app_assets::scene_quad_vert.bytes(),
                                         embedded::app_assets::plasma_ring_frag.bytes()};
    bench::ThinQuadLoop loop(reinterpret_cast<void*>(window.display_handle()),
                             static_cast<unsigned long>(window.window_handle()), width, height,
                             shaders, plasma_ring_block, sizeof(drelvane::ObjectParams), options);
    Meter meter;
    const auto start = Clock::now();
    do {
        loop.frame(std::chrono::duration<float>(Clock::now() - start).count());
    } while (!meter.frame());
    return meter.cost();
}

void print(const std::string& size, const char* loop, const Cost& c) {
    std::printf("%-10s %-14s %10.2f %10.2f %7d\n", size.c_str(), loop, c.cpu_ms, c.wall_ms,
                c.frames);
}

void print_rate(const std::string& size, const char* loop, const Cost& c, const Cost& thin) {
    std::printf("%-10s %-16s %8.1f %10.2f %10.3f\n", size.c_str(), loop, 1000.0 / c.wall_ms,
                c.cpu_ms, thin.wall_ms / c.wall_ms);
}

void print_ratio(const std::string& size, const char* what, const Cost& a, const Cost& b) {
    std::printf("%-10s %-14s %10.3f %10.3f\n", size.c_str(), what, a.cpu_ms / b.cpu_ms,
                a.wall_ms / b.wall_ms);
}

}  // namespace

int main(int argc, char** argv) {
    const bool fifo_only = argc > 1 && std::string(argv[1]) == "--fifo";
    core::vulkan::configure_pipeline_cache(
        core::platform::temp_dir() / "korvel_plasma_ring_bench_cache.bin", true);
    std::printf("%-10s %-14s %10s %10s %7s\n", "size", "loop", "cpu ms", "wall ms", "frames");
    try {
        for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{1920u, 1080u}}) {
            if (fifo_only) {
                break;
            }
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            const Cost thin = thin_cost(w, h, {});
            print(size, "thin", thin);
            // The parts of the engine's frame the thin loop leaves out, one by one.
            print(size, "thin+depth", thin_cost(w, h, {.depth = true}));
            print(size, "thin+blit", thin_cost(w, h, {.offscreen = true}));
            const Cost both = thin_cost(w, h, {.depth = true, .offscreen = true});
            print(size, "thin+both", both);
            const Cost engine = engine_cost(w, h, false);
            print(size, "engine", engine);
            const Cost bare = engine_cost(w, h, true);
            print(size, "engine-panel", bare);
            print_ratio(size, "engine/thin", engine, thin);
            print_ratio(size, "engine/both", engine, both);
            print_ratio(size, "-panel/both", bare, both);
            std::fflush(stdout);
        }
        // Every swapchain made from here on presents with FIFO.
        core::vulkan::set_force_fifo(true);
        std::printf("\nFIFO\n%-10s %-16s %8s %10s %10s\n", "size", "loop", "fps", "cpu ms",
                    "fps/thin");
        for (const auto& [w, h] :
             {std::pair{640u, 360u}, std::pair{1280u, 720u}, std::pair{1920u, 1080u}}) {
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            const Cost thin = thin_cost(w, h, {.fifo = true});
            print_rate(size, "thin", thin, thin);
            print_rate(size, "thin+both",
                       thin_cost(w, h, {.depth = true, .offscreen = true, .fifo = true}), thin);
            print_rate(size, "engine", engine_cost(w, h, false), thin);
            print_rate(size, "engine auto", engine_cost(w, h, false, true), thin);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plasma_ring_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
