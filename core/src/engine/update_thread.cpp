/*
 * Runs the update thread as a fixed-step loop. Each iteration drains the message queue, offering a
 * message to the scenes before the loop acts on it itself, then turns the elapsed time into equal
 * steps and hands the result to the renderer. Time is carried between iterations in accumulator_
 * and last_sample_, while the paused flag, render readiness and pointer come from the state shared
 * with other threads. Locks are taken registry first, then scene, and the registry must be free
 * again before handle_own runs, because that may lock it for writing.
 */
#include "engine/update_thread.h"

#include "vulkan/render_target_registry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "engine/animation_clock.h"
#include "engine/engine_process_values.h"
#include "util/log.h"
#include "util/overloaded.h"
#include "util/panic.h"

namespace core::engine {

namespace {

constexpr const char* kTarget = "core::engine::update_thread";

// A backlog longer than this is dropped, not caught up.
constexpr std::chrono::nanoseconds kMaxBacklog{100'000'000};
// How long a paused loop that cannot wait for its next message sleeps instead.
constexpr std::chrono::milliseconds kPausedSleep{16};
constexpr std::chrono::seconds kReportWindow{1};

// Runs f(scene) for every scene of the registry, active or not, skipping poisoned ones.
template <class F>
void for_every_scene(const util::RwLock<SceneRegistry>& registry_lock, F&& f) {
    // The registry stays locked for reading during the whole walk, so f must not lock it for
    // writing. A poisoned registry means that no scene is visited.
    const auto registry = registry_lock.read();
    if (!registry) {
        return;
    }
    for (const auto& [id, shared] : registry->scenes) {
        if (auto scene = shared->write()) {
            f(*scene);
        }
    }
}

}  // namespace

std::chrono::nanoseconds fixed_step_length(float rate) {
    // NaN needs its own case because std::clamp would pass it through, and it has no meaningful
    // rounding to an integer.
    const float r = std::isnan(rate) ? 64.0f : std::clamp(rate, 16.0f, 1000.0f);
    const double seconds = static_cast<double>(1.0f / r);
    // A rate of 64 gives 0.015625 s, so 15,625,000 ns; the limits 16 and 1000 give 62.5 ms and
    // about 1 ms.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

void offer_to_scenes(const SceneRegistry& registry, const EngineMessage& message,
                     const std::function<bool(Scene&)>& handle) {
    const bool to_all = message.is<msg::ViewportChanged>();
    // order lists the bottom scene first, so walking it backwards starts at the top.
    for (auto it = registry.order.rbegin(); it != registry.order.rend(); ++it) {
        const SharedScene shared = registry.find(*it);
        if (!shared) {
            continue;
        }
        auto scene = shared->write();
        if (!scene) {
            continue;
        }
        if (handle(*scene) && !to_all) {
            return;
        }
    }
}

// The members are initialised in the order of their declaration: clock_ must be declared before
// last_sample_, and last_sample_ before report_start_, since each is read by the next.
UpdateLoop::UpdateLoop(MessageReceiver receiver, std::shared_ptr<const MessageHub> hub,
                       SharedEngineState shared, SharedSceneRegistry registry,
                       std::shared_ptr<UpdateClock> clock)
    : receiver_(std::move(receiver)),
      hub_(std::move(hub)),
      shared_(std::move(shared)),
      registry_(std::move(registry)),
      clock_(std::move(clock)),
      last_sample_(clock_->now()),
      report_start_(last_sample_) {}

// Called with no registry lock held: several cases below lock it for reading and ActiveScenes
// locks it for writing, which would deadlock under the caller's own read lock.
bool UpdateLoop::handle_own(const EngineMessage& message) {
    return std::visit(util::Overloaded{
                          [&](const msg::Init&) {
                              KLOG_INFO(kTarget, "Update thread: Resetting caches for new context");
                              // What was synchronised so far belonged to the previous context, so
                              // the renderer state starts over.
                              sync_.reset();
                              // Textures belong to the device that made them; the new context must
                              // not see them.
                              for_every_scene(*registry_,
                                              [](Scene& scene) { scene.drop_textures(); });
                              return true;
                          },
                          [&](const msg::Pause&) {
                              told_to_pause_ = true;
                              return true;
                          },
                          [&](const msg::Execute&) {
                              told_to_pause_ = false;
                              return true;
                          },
                          [](const msg::Shutdown&) {
                              KLOG_INFO(kTarget, "Update thread: Shutdown signal received.");
                              return false;
                          },
                          [&](const msg::ViewportChanged& viewport) {
                              for_every_scene(*registry_, [&](Scene& scene) {
                                  // A scene with a fixed viewport keeps its rectangle but still
                                  // follows the rotation below.
                                  if (!scene.fixed_viewport) {
                                      const auto& [x, y, w, h] = viewport.scene_viewport;
                                      scene.camera->resize(x, y, w, h);
                                  }
                                  scene.camera->set_rotation(viewport.rotation);
                              });
                              return true;
                          },
                          [&](const msg::ActiveScenes& active) {
                              auto registry = registry_->write();
                              if (!registry) {
                                  util::panic("Scene registry lock poisoned");
                              }
                              // Preview scenes are stepped and synchronised with
                              // the scenes they are shown in.
                              registry->order = vulkan::ids_with_render_targets(active.scene_ids);
                              return true;
                          },
                          [&](const msg::TextureReady& ready) {
                              for_every_scene(*registry_, [&](Scene& scene) {
                                  // A texture that arrives again under the same name replaces the
                                  // earlier one in each scene.
                                  scene.textures.insert_or_assign(ready.name, ready.texture);
                              });
                              return true;
                          },
                          [](const auto&) { return true; },
                      },
                      message.value);
}

bool UpdateLoop::run_once() {
    const auto t0 = clock_->now();
    // Read anew in each iteration, so a changed update rate takes effect without a restart; it
    // stays constant within the iteration.
    const std::chrono::nanoseconds p = fixed_step_length(update_rate());
    const MessageHub& hub = *hub_;

    for (;;) {
        auto next = receiver_.try_recv();
        if (!next.ok()) {
            break;  // empty, or closed
        }
        const EngineMessage& message = **next.value;
        // The guard ends with this if, which releases the registry before handle_own may need to
        // write to it.
        if (const auto registry = registry_->read()) {
            offer_to_scenes(*registry, message,
                            [&](Scene& scene) { return scene.handle_message(hub, message); });
        }
        // Shutdown leaves at once: messages still queued behind it are not handled and no further
        // step runs.
        if (!handle_own(message)) {
            return false;
        }
    }

    const auto sample = clock_->now();
    // Adds the time since the previous sample to the remainder that was too short for a step last
    // time.
    accumulator_ += sample - last_sample_;

    bool paused = false;
    bool render_ready = false;
    std::optional<std::pair<float, float>> pointer;
    {
        // The values are copied out in this block so that the shared state is not locked while
        // scenes update.
        const auto state = read_shared(*shared_);
        paused = state->paused;
        render_ready = state->render_ready;
        pointer = state->pointer;
    }

    if (paused) {
        // The time spent paused is dropped, so the scenes resume without a jump.
        last_sample_ = clock_->now();
        accumulator_ = std::chrono::nanoseconds::zero();
    } else {
        if (accumulator_ > kMaxBacklog) {
            // The backlog shrinks to exactly one step: after a 150 ms stall at 64 steps a second,
            // one step of 15.625 ms runs instead of nine.
            accumulator_ = p;
        }
        // With 40 ms gathered and steps of 15.625 ms, two steps run and 8.75 ms stay for the next
        // iteration.
        while (accumulator_ >= p) {
            const float dt = std::chrono::duration<float>(p).count();
            // The shared animation time moves before the scenes do, so their update sees the time
            // of this step.
            advance_animation_clock(dt);
            hub.send(MessageTarget::Main, msg::Tick{});
            if (const auto registry = registry_->read()) {
                for (const std::uint64_t id : registry->order) {
                    const SharedScene shared = registry->find(id);
                    if (!shared) {
                        continue;
                    }
                    if (auto scene = shared->write()) {
                        scene->update(hub, dt);
                    }
                }
            }
            accumulator_ -= p;
            ++steps_since_report_;
        }
        // Runs once per iteration, after all its steps, and also when the time was too short for
        // any step.
        if (render_ready) {
            synchronise_renderer(sync_, *registry_, hub, pointer);
        }
        // Uses the sample from before the steps, not the present time, so the time spent stepping
        // counts towards the next iteration.
        last_sample_ = sample;
    }

    const auto now = clock_->now();
    if (now - report_start_ >= kReportWindow) {
        // Logs the plain count of steps since the last report, which covers one second or slightly
        // more.
        KLOG_INFO(kTarget, "UPS: {}", steps_since_report_);
        steps_since_report_ = 0;
        report_start_ = now;
    }

    // The render thread marks the pause; until this thread had its own Pause too, an Execute
    // may already be on its way that the render thread has seen and this one has not.
    if (paused && told_to_pause_ && receiver_.wait()) {
        // The time waited is dropped like the rest of the pause.
        last_sample_ = clock_->now();
        // No message is taken here; the next iteration drains the queue.
        return true;
    }
    // Measured from the start of the iteration, so work shortens the sleep: 5 ms of work in a
    // 15.625 ms step leaves 10.625 ms.
    const auto elapsed = clock_->now() - t0;
    if (elapsed < p) {
        clock_->sleep_for(p - elapsed);
    } else if (paused) {
        // Reached when a paused iteration itself took a full step or longer; without this sleep
        // such a loop would spin.
        clock_->sleep_for(kPausedSleep);
    }
    return true;
}

void UpdateLoop::run() {
    while (run_once()) {
    }
}

void update_thread_main(MessageReceiver receiver, std::shared_ptr<const MessageHub> hub,
                        SharedEngineState shared, SharedSceneRegistry registry) {
    UpdateLoop loop(std::move(receiver), std::move(hub), std::move(shared), std::move(registry),
                    std::make_shared<SteadyUpdateClock>());
    loop.run();
}

}  // namespace core::engine
