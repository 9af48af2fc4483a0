/*
 * Runs the render thread: it handles queued messages, draws a frame, and sleeps for what is left
 * of the frame's period. Each iteration first drains the queue, then copies the shared values it
 * needs, chooses a pacing target, adjusts the resolution, draws, and checks for failures that end
 * the run. The context slot may be empty, and a handled message or a surface rebuild may change
 * it, so it is tested again before each use. Captured frames travel to a detached read-back thread
 * over one channel, and their slot numbers come back over another. Teardown runs however the loop
 * ends and closes those channels before it drops the context.
 */
#include "engine/render_thread.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "engine/draw_outcome.h"
#include "engine/engine_process_values.h"
#include "engine/engine_settings.h"
#include "engine/frame_pacing.h"
#include "engine/recreate_surface.h"
#include "engine/render_controllers.h"
#include "engine/render_message_handler.h"
#include "engine/render_terrain_messages.h"
#include "engine/render_thread_state.h"
#include "engine/stalled_device.h"
#include "engine/unbuildable_pipelines.h"
#include "util/log.h"
#include "util/panic.h"
#include "util/progress_signs.h"
#include "vulkan/capture_readback.h"
#include "vulkan/capture_slot.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/vulkan_context.h"

namespace core::engine {

namespace {

constexpr const char* kTarget = "core::engine::render_thread";
// The frame count of a window is logged directly as FPS, which is right only while the window is
// one second.
constexpr std::chrono::seconds kFpsReportWindow{1};

// The part of EngineShared one iteration works from, copied under one read lock.
struct FrameValues {
    std::vector<std::uint64_t> active_scene_ids;
    Rect4 viewport{};
    Rect4 render_rect{};
    Rect4 insets{};
    std::int32_t frame_limit_mode = 0;
    float fps_cap = 0.0f;
    float scene_frame_rate = 60.0f;
    bool render_ready = false;
    bool paused = false;
    bool frame_capture = false;
    bool has_scene = false;
};

// The read guard ends with this function, so the rest of the iteration works on the copy and
// drawing does not hold the lock.
FrameValues read_frame_values(const EngineSharedLock& shared) {
    auto state = read_shared(shared);
    FrameValues v;
    v.active_scene_ids = state->active_scene_ids;
    v.viewport = state->viewport;
    v.render_rect = state->render_rect;
    v.insets = state->insets;
    v.frame_limit_mode = state->frame_limit_mode;
    v.fps_cap = state->fps_cap;
    v.scene_frame_rate = state->scene_frame_rate;
    v.render_ready = state->render_ready;
    v.paused = state->paused;
    v.frame_capture = state->frame_capture;
    v.has_scene = state->has_scene;
    return v;
}

float seconds_between(RenderClock::time_point from, RenderClock::time_point to) {
    return std::chrono::duration<float>(to - from).count();
}

// Holds references only, so the receiver, hub, shared state, counter and thread state must all
// outlive the loop. It keeps no state of its own: what lasts between iterations lives in
// RenderThreadState.
class RenderLoop {
  public:
    RenderLoop(const MessageReceiver& receiver, const MessageHub& hub, EngineSharedLock& shared,
               std::atomic<std::size_t>& captures_in_flight, RenderThreadState& state)
        : receiver_(receiver),
          hub_(hub),
          shared_(shared),
          captures_in_flight_(captures_in_flight),
          state_(state) {}

    // One frame; false once a Shutdown was handled.
    bool iterate() {
        // Taken before the queue is drained, so time spent on messages counts towards this frame's
        // period and shortens the sleep at the end.
        const RenderClock::time_point iteration_start = RenderClock::now();
        bool viewport_changed = false;
        if (!drain(viewport_changed)) {
            return false;
        }
        // Any number of viewport changes in one drain cost one rebuild.
        if (viewport_changed) {
            recreate_surface(hub_, state_.context, shared_);
        }

        // Read after the drain and the rebuild, so this frame already sees what they changed in
        // the shared state.
        const FrameValues values = read_frame_values(shared_);
        const bool scene_scaling = scene_scaling_enabled();
        const PacingInputs inputs{values.frame_limit_mode, values.fps_cap, values.scene_frame_rate,
                                  values.has_scene,        scene_scaling,  resolution_divider(),
                                  frame_rate_cap()};
        const FrameTarget target = state_.pacer.choose(inputs, state_.governor);
        if (target.pacing_changed) {
            drop_auto_divider_factor(hub_);
        }

        // Measured from start to start, so it includes the previous iteration's sleep: starts at
        // 2.000 s and 2.020 s give 0.02.
        const float dt = seconds_between(state_.previous_iteration_start, iteration_start);
        const bool auto_flag = resolution_auto_enabled();
        // Switching automatic resolution on or off starts its state afresh, so measurements from
        // before the switch do not steer it.
        if (auto_flag != state_.auto_resolution.seen_auto_flag) {
            state_.auto_resolution.reset(auto_flag);
        }
        // A stalled frame says nothing about the normal load, so it is kept from both the
        // automatic resolution step and the load governor.
        const bool stall = is_stall_frame(state_.gpu_ms, dt, target.period);
        const bool blocked = !values.render_ready || values.paused;
        if (auto_flag && !stall && !blocked && scene_scaling) {
            run_auto_resolution_step(state_.auto_resolution, target.period, dt, state_.gpu_ms,
                                     hub_);
        }

        if (!blocked && state_.context) {
            draw(values, target, dt, stall, auto_flag);
        }
        // Builds fail in the messages handled above and in the frame's collection of builds.
        if (state_.context) {
            (void)end_run_if_pipelines_unbuildable(hub_, *state_.context, shared_);
            (void)end_run_if_device_stalled(hub_, *state_.context, shared_,
                                            state_.device_stall_reported);
        }

        report_frame_rate();
        util::note_progress();
        // After a completed wait the start time is already set, so the return skips both the sleep
        // and the assignment below. If the channel is disconnected, the iteration goes on to the
        // timed sleep instead.
        if (values.paused && wait_while_paused()) {
            return true;
        }
        sleep_rest_of_period(iteration_start, target.period, values.paused);
        state_.previous_iteration_start = iteration_start;
        return true;
    }

  private:
    bool drain(bool& viewport_changed) {
        for (;;) {
            auto received = receiver_.try_recv();
            if (!received.ok()) {
                return true;  // empty, or closed, which counts as empty
            }
            // This share keeps the message alive while it is handled, even if the other holders
            // let go of theirs.
            const SharedMessage message = std::move(*received.value);
            if (message->is<msg::ViewportChanged>()) {
                // Only noted here. The rebuild follows once the queue is empty, so messages queued
                // behind this one are handled before it.
                viewport_changed = true;
                continue;
            }
            if (!handle_render_message(*message, hub_, state_.context, shared_,
                                       &state_.mesh_variants)) {
                // Messages still queued behind the Shutdown are left unhandled.
                return false;
            }
            // Said as soon as a message's work finds it, not after the rest of the queue.
            if (state_.context) {
                (void)end_run_if_device_stalled(hub_, *state_.context, shared_,
                                                state_.device_stall_reported);
            }
        }
    }

    void draw(const FrameValues& values, const FrameTarget& target, float dt, bool stall,
              bool auto_flag) {
        // Valid only until recreate_surface below, which works on the slot itself; the reference
        // must not be used after that call.
        vulkan::VulkanContext& context = *state_.context;
        // Finished mesh work is collected before drawing, and the main thread hears of it whatever
        // the draw returns.
        send_mesh_job_results(hub_, context.pump_mesh_jobs());
        hub_.send(MessageTarget::Main, msg::FramePresented{});
        const util::Result<VkResult> result = context.draw_frame(
            values.active_scene_ids, values.viewport, values.render_rect, values.insets);

        if (const std::optional<float> g = context.take_gpu_frame_ms()) {
            // The first reading is taken as it is; later ones move the average by a tenth. With 10
            // ms stored, a reading of 20 ms gives 0.9 * 10 + 0.1 * 20 = 11 ms.
            state_.gpu_ms = state_.gpu_ms ? 0.9f * *state_.gpu_ms + 0.1f * *g : *g;
        }
        if (target.governed && !stall) {
            feed_load_governor(state_.governor, dt, !auto_flag, state_.gpu_ms, hub_);
        }
        // Slots are released before the capture below, so one that has just come back can be used
        // for this frame.
        take_returned_capture_slots(context);
        const bool drawn = result.ok() && (*result == VK_SUCCESS || *result == VK_SUBOPTIMAL_KHR);
        // The counter includes frames the main thread has not handled yet, so a slow main thread
        // makes captures pause instead of piling up.
        if (values.frame_capture && drawn &&
            captures_in_flight_.load() < vulkan::MAX_CAPTURES_IN_FLIGHT) {
            capture(context);
        }

        // The judge is given each draw's result, successes included, and its outcome alone decides
        // on counting, rebuilding and ending.
        const DrawOutcome outcome = state_.draw_judge.judge(result);
        if (outcome.presented) {
            ++state_.frames_this_second;
        }
        if (outcome.rebuild_surface) {
            recreate_surface(hub_, state_.context, shared_);
        }
        if (outcome.fatal) {
            // The thread goes on until this Shutdown comes back through its own channel.
            hub_.send(MessageTarget::All, msg::Shutdown{});
        }
    }

    // Takes what has arrived without waiting; the loop ends when the channel is empty or closed.
    void take_returned_capture_slots(vulkan::VulkanContext& context) {
        for (auto returned = state_.returned_slot_receiver.try_recv(); returned.ok();
             returned = state_.returned_slot_receiver.try_recv()) {
            context.release_capture_slot(*returned.value);
        }
    }

    void capture(vulkan::VulkanContext& context) {
        util::Result<std::optional<vulkan::PendingCapture>> captured = context.capture_frame();
        if (!captured.ok()) {
            KLOG_ERROR(kTarget, "Frame capture failed: {}", captured.error());
            return;
        }
        // No error and no capture is a normal outcome: nothing is counted or sent, and a later
        // frame may try again.
        if (!captured.value()) {
            return;
        }
        // Counted before it is sent: the main thread may handle its CaptureFrame at once.
        captures_in_flight_.fetch_add(1);
        (void)state_.pending_capture_sender.send(std::move(*captured.value()));
    }

    void report_frame_rate() {
        const RenderClock::time_point now = RenderClock::now();
        if (now - state_.fps_window_start < kFpsReportWindow) {
            return;
        }
        if (state_.gpu_ms) {
            KLOG_INFO(kTarget, "FPS: {} GPU {:.1f} ms", state_.frames_this_second, *state_.gpu_ms);
        } else {
            KLOG_INFO(kTarget, "FPS: {}", state_.frames_this_second);
        }
        state_.frames_this_second = 0;
        // The next window starts now, not at the old start plus one second. If a window opened at
        // 10.00 s is reported at 11.02 s, the next report is due at 12.02 s.
        state_.fps_window_start = now;
    }

    // Only a message can end a pause, so the thread sleeps until the next one comes, or until
    // the second's frame count is due. False when no message can come any more.
    bool wait_while_paused() {
        // Bounds the wait, so a long pause still logs its frame count and notes progress about
        // once a second. The wait yields only a status; the message itself is taken by the next
        // drain.
        const RenderClock::time_point report_due = state_.fps_window_start + kFpsReportWindow;
        if (receiver_.wait_until(report_due) == util::RecvStatus::Disconnected) {
            return false;
        }
        util::note_progress_after_wait();
        // The frame after the pause is timed from here: the pause was no frame.
        state_.previous_iteration_start = RenderClock::now();
        return true;
    }

    static void sleep_rest_of_period(RenderClock::time_point iteration_start, float period,
                                     bool paused) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
            RenderClock::now() - iteration_start);
        // No sleep follows when the work has already used up the period.
        const std::chrono::nanoseconds rest = pacing_sleep(period, elapsed, paused);
        if (rest.count() > 0) {
            std::this_thread::sleep_for(rest);
        }
    }

    const MessageReceiver& receiver_;
    const MessageHub& hub_;
    EngineSharedLock& shared_;
    std::atomic<std::size_t>& captures_in_flight_;
    RenderThreadState& state_;
};

}  // namespace

// The sink shares ownership of the hub because the read-back thread is detached and may still
// deliver frames after the render thread has ended.
vulkan::CaptureSink send_captures_to_main(std::shared_ptr<const MessageHub> hub) {
    return [hub = std::move(hub)](vulkan::ReadCapture capture) {
        hub->send(MessageTarget::Main,
                  msg::CaptureFrame{std::move(capture.frame), capture.width, capture.height,
                                    capture.is_bgra, capture.is_srgb});
    };
}

void render_thread_main(MessageReceiver receiver, std::shared_ptr<const MessageHub> hub,
                        SharedEngineState shared, CaptureCounter captures_in_flight) {
    RenderThreadState state(RenderClock::now(), resolution_divider());
    {
        auto [pending_tx, pending_rx] = util::make_channel<vulkan::PendingCapture>();
        auto [returned_tx, returned_rx] = util::make_channel<std::uint64_t>();
        state.pending_capture_sender = std::move(pending_tx);
        state.returned_slot_receiver = std::move(returned_rx);
        // The thread is given only values it owns or shares and no reference to the local state,
        // which may be gone before the thread ends. The lambda is mutable because its captures are
        // moved on into the loop.
        auto readback = platform::Thread::try_spawn(
            "", [captures = std::move(pending_rx), returned = std::move(returned_tx),
                 sink = send_captures_to_main(hub)]() mutable {
                vulkan::capture_readback_loop(std::move(captures), std::move(returned),
                                              std::move(sink));
            });
        if (!readback.ok()) {
            util::panic(fmt::format("cannot start the capture read-back thread: {}",
                                    readback.error().description()));
        }
        state.readback_thread = std::move(readback).value();
    }
    // However the loop ends, a thrown error among the ways.
    struct Teardown {
        RenderThreadState& state;
        // Declared after the state and before the loop, so it runs when the loop object is gone
        // and the state still exists. The order inside matters too: the font atlas slot is emptied
        // while the device is still there.
        ~Teardown() {
            // The read-back thread ends by itself once its channel closes here; frames still
            // held keep their slots' memory alive past the context.
            state.readback_thread.detach();
            state.returned_slot_receiver = {};
            state.pending_capture_sender = {};
            // Nothing made from this device may outlive it in a process-wide slot.
            vulkan::store_font_atlas_texture(nullptr);
            if (state.context && state.context->device()->stalled()) {
                // Its destruction would free what the device may still run, or wait for it
                // for ever; the process is ending, so it is left as it is.
                (void)state.context.release();
                return;
            }
            state.context.reset();
        }
    } teardown{state};
    RenderLoop loop(receiver, *hub, *shared, *captures_in_flight, state);
    while (loop.iterate()) {
    }
}

}  // namespace core::engine
