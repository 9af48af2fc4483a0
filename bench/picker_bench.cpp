// The picker's cost. Per size (1280x720 and 1920x1080), through the running engine in a window
// of its own: the frame of the picker grid with every visible tile preview live and ready,
// beside the frame of one scene (PlasmaRing) over the whole window; both uncapped by pacing
// (240). Then the update thread's CPU per second at 1280x720 with the picker showing the grid
// (start-up done, previews ready), beside that of a window whose one scene is empty, with the
// picker UI's layout passes per second. Last, the CPU time of one update step of the picker
// scene with its whole tree (the UI update, the layout pass and the widgets), without a
// renderer, with the start-up overlay shown and hidden.
//
// Run under xvfb-run with a screen of at least 1920x1080; VK_ICD_FILENAMES picks the driver.
// Build it in the release preset for figures worth comparing. Reported: the whole process's CPU
// time per frame (which also holds a software driver's rasteriser threads), the wall time per
// frame, and the frames counted. With the argument "update" only the update thread's figures
// are measured.

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app_icon.h"
#include "base/ui_manager.h"
#include "base/widget.h"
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

// The thread that steps the scenes, met by a widget that draws nothing: the UI's step asks it
// whether it animates, and each layout pass updates it twice (node pass and widget pass). The
// main thread asks it too, when it makes scenes active, so the last one to ask counts.
struct UpdateThreadProbe {
    std::atomic<pthread_t> asked_by{};
    std::atomic<bool> seen{false};
    std::atomic<long> updates{0};
};

class ProbeWidget final : public core::base::Widget {
  public:
    explicit ProbeWidget(std::shared_ptr<UpdateThreadProbe> probe) : probe_(std::move(probe)) {}

    std::uint64_t entity_id() const override { return 0; }
    void update(core::engine::Scene&, const core::base::UiNode&) override {
        probe_->updates.fetch_add(1, std::memory_order_relaxed);
    }
    std::unique_ptr<core::base::Widget> box_clone() const override {
        return std::make_unique<ProbeWidget>(*this);
    }
    bool is_animating() const override {
        probe_->asked_by.store(pthread_self());
        probe_->seen.store(true);
        return false;
    }

  private:
    std::shared_ptr<UpdateThreadProbe> probe_;
};

// Adds the probe to the scene's UI as a root of no size.
void add_probe(Engine& engine, std::uint64_t scene_id,
               const std::shared_ptr<UpdateThreadProbe>& probe) {
    auto registry = engine.scenes->read();
    auto scene = registry->find(scene_id)->write();
    core::base::ui_manager(*scene).spawn_widget(ProbeWidget(probe), std::nullopt,
                                                core::base::layout::Empty{});
}

double thread_cpu_ms(pthread_t thread) {
    clockid_t clock{};
    if (pthread_getcpuclockid(thread, &clock) != 0) {
        throw std::runtime_error("no CPU clock for the update thread");
    }
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct UpdateCost {
    double cpu_ms_per_second = 0.0;
    double passes_per_second = 0.0;
};

constexpr auto kUpdateWindow = std::chrono::seconds(6);

// The update thread's CPU over kUpdateWindow, from kSettle after `ready` first holds.
template <class OnMessage, class Ready>
UpdateCost run_update_measured(Engine engine, const std::shared_ptr<UpdateThreadProbe>& probe,
                               OnMessage on_message, Ready ready) {
    std::optional<Clock::time_point> ready_since;
    std::optional<Clock::time_point> start;
    pthread_t update_thread{};
    double start_cpu = 0.0;
    long start_updates = 0;
    UpdateCost cost;
    bool done = false;
    const auto deadline = Clock::now() + kGiveUp;
    const auto result =
        std::move(engine).run([&](core::engine::EngineMessage message, Engine& running) {
            const bool presented = message.is<msg::FramePresented>();
            on_message(std::move(message), running);
            if (!presented || done) {
                return;
            }
            const auto now = Clock::now();
            if (!start) {
                // This callback runs on the main thread.
                const pthread_t asked_by = probe->asked_by.load();
                if (!ready() || !probe->seen.load() || pthread_equal(asked_by, pthread_self())) {
                    ready_since.reset();
                } else if (!ready_since) {
                    ready_since = now;
                } else if (now - *ready_since >= kSettle) {
                    start = now;
                    update_thread = asked_by;
                    start_cpu = thread_cpu_ms(update_thread);
                    start_updates = probe->updates.load();
                }
            } else if (now - *start >= kUpdateWindow) {
                const double seconds = std::chrono::duration<double>(now - *start).count();
                cost.cpu_ms_per_second = (thread_cpu_ms(update_thread) - start_cpu) / seconds;
                cost.passes_per_second =
                    double(probe->updates.load() - start_updates) / 2.0 / seconds;
                done = true;
            }
            if (!done && now > deadline) {
                std::fprintf(stderr, "picker_bench: time is up before the update measurement\n");
                done = true;
            }
            if (done) {
                running.hub->send(core::engine::MessageTarget::All, msg::Shutdown{});
            }
        });
    if (!result.ok() || !start) {
        throw std::runtime_error("the engine stopped before the update measurement ended");
    }
    return cost;
}

// The picker once start-up is done and the grid's visible previews are ready.
UpdateCost picker_update_cost(unsigned width, unsigned height) {
    Engine engine = Engine::with_window_config(drelvane::app_icon(), window(width, height));
    drelvane::AppEventHandler handler = drelvane::prepare_app(engine);
    const auto probe = std::make_shared<UpdateThreadProbe>();
    add_probe(engine, handler.page_scene, probe);
    const UpdateCost cost = run_update_measured(
        std::move(engine), probe,
        [&](core::engine::EngineMessage message, Engine& running) {
            handler.on_message(std::move(message), running);
        },
        [&] { return handler.startup_done && ready_shown_previews() >= 8; });
    for (const std::uint64_t id : core::vulkan::render_target_ids()) {
        core::vulkan::remove_preview_id(id);
    }
    return cost;
}

// A window whose one scene holds nothing but the probe.
UpdateCost empty_update_cost(unsigned width, unsigned height) {
    Engine engine = Engine::with_window_config(drelvane::app_icon(), window(width, height));
    std::uint64_t scene = 0;
    {
        auto registry = engine.scenes->write();
        scene = drelvane::register_scene_with_camera(*registry, drelvane::app_scene_camera());
    }
    const auto probe = std::make_shared<UpdateThreadProbe>();
    add_probe(engine, scene, probe);
    return run_update_measured(
        std::move(engine), probe,
        [&](core::engine::EngineMessage message, Engine& running) {
            if (message.is<msg::Execute>()) {
                running.hub->send(core::engine::MessageTarget::Main, msg::ActiveScenes{{scene}});
            }
        },
        [] { return true; });
}

// Mean CPU time of one update step of the whole picker tree, laid out at 1280x720, with the
// start-up overlay shown or, as once start-up is done, hidden.
double update_step_us(bool overlay_hidden) {
    Engine engine = Engine::new_service({});
    const drelvane::PickerPage page = drelvane::build_picker_page(engine, std::nullopt);
    auto registry = engine.scenes->read();
    auto scene = registry->find(page.page_scene)->write();
    msg::ViewportChanged viewport;
    viewport.ui_viewport = {0, 0, 1280, 720};
    viewport.scene_viewport = viewport.ui_viewport;
    scene->handle_message(*engine.hub, viewport);
    if (overlay_hidden) {
        auto& ui = core::base::ui_manager(*scene);
        for (const std::uint64_t id : page.logo_nodes) {
            ui.nodes.at(id).visible = false;
        }
    }
    // The colours the build gave the page fade in over 0.18 s of the steady clock.
    const auto warm = Clock::now() + std::chrono::milliseconds(500);
    for (int i = 0; i < 200 || Clock::now() < warm; ++i) {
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

int main(int argc, char** argv) {
    const bool update_only = argc > 1 && std::string(argv[1]) == "update";
    // A data directory of its own, with pacing out of the way.
    const auto data = core::platform::temp_dir() / "korvel_picker_bench";
    std::filesystem::create_directories(data);
    std::ofstream(data / "settings.txt") << "frame_rate=unlimited\n";
    core::platform::set_env_var("KORVEL_DATA_DIR", data.string());

    try {
        if (!update_only) {
            std::printf("%-10s %-14s %10s %10s %7s %9s\n", "size", "what", "cpu ms", "wall ms",
                        "frames", "previews");
        }
        for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{1920u, 1080u}}) {
            if (update_only) {
                break;
            }
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            const Cost picker = picker_cost(w, h);
            std::printf("%-10s %-14s %10.2f %10.2f %7d %9zu\n", size.c_str(), "picker",
                        picker.cpu_ms, picker.wall_ms, picker.frames, picker.previews);
            const Cost scene = scene_cost(w, h);
            std::printf("%-10s %-14s %10.2f %10.2f %7d %9s\n", size.c_str(), "one scene",
                        scene.cpu_ms, scene.wall_ms, scene.frames, "-");
            std::fflush(stdout);
        }
        const UpdateCost picker = picker_update_cost(1280, 720);
        const UpdateCost empty = empty_update_cost(1280, 720);
        std::printf("update thread at 1280x720  %12s %16s\n", "cpu ms/s", "UI passes/s");
        std::printf("%-26s %12.2f %16.1f\n", "picker, grid shown", picker.cpu_ms_per_second,
                    picker.passes_per_second);
        std::printf("%-26s %12.2f %16.1f\n", "empty scene", empty.cpu_ms_per_second,
                    empty.passes_per_second);
        std::printf("\npicker update step, start-up overlay shown:  %8.1f us CPU\n",
                    update_step_us(false));
        std::printf("picker update step, start-up overlay hidden: %8.1f us CPU\n",
                    update_step_us(true));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picker_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
