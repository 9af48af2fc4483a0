// CPU cost of one frame of the gradient scene: the render messages of one update step (the
// quad's new time), applied the way the render thread applies them, then draw_frame. Needs an
// X display (run under xvfb-run) and a Vulkan driver; set VK_ICD_FILENAMES to pick one.
//
// Reported per size: the benchmark's own wall and CPU time per frame, and the medians over
// every frame of the calling thread's CPU time (what the render thread spends) and of the whole
// process's (which also holds a software driver's rasteriser threads).

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "embedded/test_shaders.h"
#include "engine/animation_clock.h"
#include "engine/engine_message.h"
#include "engine/engine_shared.h"
#include "engine/message_hub.h"
#include "engine/render_message_handler.h"
#include "engine/renderer_sync.h"
#include "engine/scene_registry.h"
#include "support/gradient_scene.h"
#include "support/x11_window.h"
#include "util/channel.h"
#include "vulkan/vulkan_context.h"

namespace {

using core::engine::EngineMessage;
using core::engine::SharedMessage;

constexpr float kStep = 1.0f / 64.0f;
constexpr int kWarmFrames = 30;

double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Everything one frame needs: the scene on the update side, the context on the render side,
// the render channel between them.
class GradientFrames {
  public:
    GradientFrames(unsigned width, unsigned height)
        : window_(width, height),
          rect_{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)},
          shared_(core::engine::make_engine_shared()),
          registry_(core::engine::make_scene_registry()) {
        auto [update_tx, update_rx] = core::util::make_channel<SharedMessage>();
        auto [render_tx, render_rx] = core::util::make_channel<SharedMessage>();
        update_rx_.emplace(std::move(update_rx));
        render_rx_.emplace(std::move(render_rx));
        hub_.update_sender = std::move(update_tx);
        hub_.render_sender = std::move(render_tx);
        if (!window_.ok()) {
            error_ = "no X display";
            return;
        }

        const korvel_test::GradientShaders shaders{embedded::test_shaders::gradient_vert.bytes(),
                                                   embedded::test_shaders::gradient_frag.bytes()};
        {
            auto registry = registry_->write();
            scene_id_ = korvel_test::add_gradient_scene(*registry, shaders, rect_[2], rect_[3]);
            registry->order = {scene_id_};
        }
        {
            auto state = core::engine::write_shared(*shared_);
            state->viewport = state->render_rect = state->scene_viewport = rect_;
            state->active_scene_ids = {scene_id_};
        }

        auto created = core::vulkan::VulkanContext::create(
            window_, rect_, rect_, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
            core::vulkan::current_renderer_settings(), core::vulkan::process_preview_registry());
        if (!created.ok()) {
            error_ = "no Vulkan context: " + created.error().name();
            return;
        }
        context_ = std::move(created).value();
        apply(EngineMessage(core::engine::msg::ActiveScenes{{scene_id_}}));
    }

    ~GradientFrames() {
        if (context_) {
            (void)context_->wait_idle();
        }
    }
    GradientFrames(const GradientFrames&) = delete;
    GradientFrames& operator=(const GradientFrames&) = delete;

    const std::string& error() const { return error_; }

    // The quad reached the renderer: the frames measured draw it, not an empty screen.
    bool draws_the_quad() const {
        const auto objects = context_->render_objects().read();
        return objects && objects->contains(core::engine::object_id(scene_id_, 0));
    }

    // One update step's render messages, then one frame. False when the frame failed for any
    // reason but a swapchain that has to follow the window.
    bool frame() {
        core::engine::advance_animation_clock(kStep);
        if (auto registry = registry_->read()) {
            if (auto scene = registry->find(scene_id_)) {
                korvel_test::advance_gradient(*scene->write());
            }
        }
        core::engine::synchronise_renderer(sync_, *registry_, hub_, std::nullopt);
        for (auto received = render_rx_->try_recv(); received.ok();
             received = render_rx_->try_recv()) {
            apply(**received.value);
        }
        // The update side never reads its channel here; keep it from growing.
        while (update_rx_->try_recv().ok()) {
        }

        const auto state = core::engine::read_shared(*shared_);
        const auto drawn = context_->draw_frame(state->active_scene_ids, state->viewport,
                                                state->render_rect, state->insets);
        if (drawn.ok()) {
            return true;
        }
        if (drawn.error().is_vk() && drawn.error().vk_code() == VK_ERROR_OUT_OF_DATE_KHR) {
            return context_
                ->recreate_swapchain(state->viewport, state->render_rect,
                                     VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                .ok();
        }
        error_ = "draw_frame: " + drawn.error().name();
        return false;
    }

  private:
    void apply(const EngineMessage& message) {
        core::engine::handle_render_message(message, hub_, context_, *shared_);
    }

    korvel_test::X11Window window_;
    core::engine::Rect4 rect_;
    core::engine::SharedEngineState shared_;
    core::engine::SharedSceneRegistry registry_;
    core::engine::MessageHub hub_;
    std::optional<core::engine::MessageReceiver> update_rx_;
    std::optional<core::engine::MessageReceiver> render_rx_;
    core::engine::RendererSyncState sync_;
    core::engine::ContextSlot context_;
    std::uint64_t scene_id_ = 0;
    std::string error_;
};

void BM_GradientFrame(benchmark::State& state) {
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    GradientFrames frames(width, height);
    for (int i = 0; i < kWarmFrames && frames.error().empty(); ++i) {
        frames.frame();
    }
    if (!frames.error().empty()) {
        state.SkipWithError(frames.error().c_str());
        return;
    }
    if (!frames.draws_the_quad()) {
        state.SkipWithError("the gradient quad never became a render object");
        return;
    }

    std::vector<double> thread_ms;
    std::vector<double> process_ms;
    for (auto _ : state) {
        const double thread_start = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        const double process_start = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
        if (!frames.frame()) {
            state.SkipWithError(frames.error().c_str());
            break;
        }
        thread_ms.push_back(cpu_ms(CLOCK_THREAD_CPUTIME_ID) - thread_start);
        process_ms.push_back(cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process_start);
    }
    state.counters["median_thread_cpu_ms"] = median(thread_ms);
    state.counters["median_process_cpu_ms"] = median(process_ms);
    state.counters["frames"] = static_cast<double>(thread_ms.size());
}

BENCHMARK(BM_GradientFrame)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
