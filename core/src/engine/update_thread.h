#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/engine_shared.h"
#include "engine/message_hub.h"
#include "engine/renderer_sync.h"
#include "engine/scene_registry.h"
#include "engine/update_clock.h"

namespace core::engine {

// Length of one fixed step: 1 / rate seconds with the rate clamped to [16, 1000].
std::chrono::nanoseconds fixed_step_length(float rate);

// Offers `message` to the active scenes from the top one down through `handle` (the scene's
// answer: true when it took the message); a taken message goes no further down, except
// ViewportChanged, which every active scene receives. Missing and poisoned scenes are skipped.
void offer_to_scenes(const SceneRegistry& registry, const EngineMessage& message,
                     const std::function<bool(Scene&)>& handle);

// The update thread's loop with its state: time, the scenes' behaviour and the renderer
// synchronisation. One object per thread.
class UpdateLoop {
  public:
    UpdateLoop(MessageReceiver receiver, std::shared_ptr<const MessageHub> hub,
               SharedEngineState shared, SharedSceneRegistry registry,
               std::shared_ptr<UpdateClock> clock);

    // One iteration: drain and offer the messages, run the fixed steps that the elapsed time
    // calls for, synchronise the renderer, report and sleep the rest of the step; while paused
    // (marked so and told so by a Pause), wait for the next message instead. False once
    // Shutdown arrived; the loop must not be run again then.
    bool run_once();

    // Iterations until Shutdown.
    void run();

    const RendererSyncState& sync_state() const { return sync_; }

  private:
    // False for Shutdown.
    bool handle_own(const EngineMessage& message);

    MessageReceiver receiver_;
    std::shared_ptr<const MessageHub> hub_;
    SharedEngineState shared_;
    SharedSceneRegistry registry_;
    std::shared_ptr<UpdateClock> clock_;
    RendererSyncState sync_;
    std::chrono::nanoseconds accumulator_{0};
    UpdateClock::TimePoint last_sample_;
    std::uint32_t steps_since_report_ = 0;
    bool told_to_pause_ = false;  // the last of Pause and Execute received was a Pause
    UpdateClock::TimePoint report_start_;
};

// Body of the update thread; returns after Shutdown.
void update_thread_main(MessageReceiver receiver, std::shared_ptr<const MessageHub> hub,
                        SharedEngineState shared, SharedSceneRegistry registry);

}  // namespace core::engine
