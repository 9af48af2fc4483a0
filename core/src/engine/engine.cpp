/*
 * Runs the engine's main thread: it sets up the message channels and the shared state, starts the
 * update and render threads, and handles messages until shutdown, from a window's event loop or,
 * in service mode, from a channel. Window events and queued messages meet in handle_message, which
 * updates the shared state, passes copies to the workers where needed and ends with the
 * application's handler. run takes the receivers out, so an engine runs once. On the way out the
 * workers are joined under a deadline before release drops the window, the shared state and the
 * hub.
 */
#include "engine/engine.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "engine/engine_process_values.h"
#include "engine/engine_settings.h"
#include "engine/engine_window_source.h"
#include "engine/shutdown_deadline.h"
#include "engine/update_thread.h"
#include "platform/environment.h"
#include "platform/io.h"
#include "platform/window.h"
#include "platform/window_icon.h"
#include "util/log.h"
#include "util/log_outputs.h"
#include "util/overloaded.h"
#include "util/panic.h"
#include "util/progress_signs.h"
#include "vulkan/hot_reload.h"
#include "vulkan/render_target_registry.h"

namespace core::engine {

namespace {

constexpr const char* kTarget = "core::engine";

CaptureCounter make_capture_counter() {
    return std::make_shared<std::atomic<std::size_t>>(0);
}

// Never below zero: a CaptureFrame that no capture accounts for must not wrap the count.
void decrement_saturating(std::atomic<std::size_t>& count) {
    // A failed exchange reloads current, so each round tests a fresh value against zero. With a
    // count of 1 and two callers, one brings it to 0 and the other then stops.
    std::size_t current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}

// The end-to-end tests' way to a dead worker: KORVEL_TEST_STOP_THREAD names one ("render" or
// "update"), which then stops at its start as a failing thread does. Nothing else sets it.
void stop_if_a_test_asks(std::string_view worker) {
    if (platform::env_var("KORVEL_TEST_STOP_THREAD") == worker) {
        util::panic(fmt::format("the {} thread was stopped by KORVEL_TEST_STOP_THREAD", worker));
    }
}

// A worker that stopped leaves the engine unable to draw or step: the whole engine shuts down
// as on Shutdown, and the join reports the failure. `ended` is set once the body is done,
// however it ends, so the join can wait for it without a thread of its own.
template <class Body>
auto shut_down_when_thrown(std::shared_ptr<const MessageHub> hub, std::string_view worker,
                           std::shared_ptr<std::atomic<bool>> ended, Body body) {
    return
        [hub = std::move(hub), worker, ended = std::move(ended), body = std::move(body)]() mutable {
            // The destructor sets the flag on a normal return and on a throw alike. On a throw the
            // catch block has already sent Shutdown by then. The release store pairs with the
            // acquire load in join_within.
            struct SetOnExit {
                std::atomic<bool>& flag;
                ~SetOnExit() { flag.store(true, std::memory_order_release); }
            } set_on_exit{*ended};
            try {
                stop_if_a_test_asks(worker);
                body();
            } catch (...) {
                hub->send(MessageTarget::All, msg::Shutdown{});
                throw;
            }
        };
}

// A thread held where nothing wakes it (a driver's wait) cannot be joined, and neither the
// destructors nor the exit handlers that would wait on it or free what it uses may run: the
// log is all that is saved.
[[noreturn]] void end_process_overdue() {
    KLOG_ERROR(kTarget, "Ending the process without waiting any longer.");
    util::flush_log_outputs();
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no exit handlers and need not write out stdio buffers, which is why both streams
    // are flushed by hand first.
    std::_Exit(ShutdownDeadline::kOverdueExitCode);
}

// One deadline serves every engine in the process. join_workers works on a copy, so a change made
// while it waits does not affect that shutdown.
std::mutex deadline_mutex;
ShutdownDeadline process_deadline;  // guarded by deadline_mutex

// Where the steps between two signs of progress took long of late (large frames under load),
// the wait for the next one may take as long before it says anything. A thread inside a
// driver wait with a bound of its own is given that bound, and the limit after it.
std::chrono::milliseconds grown_limit(std::chrono::milliseconds limit) {
    constexpr int kGapMultiple = 3;
    const auto gap =
        std::chrono::ceil<std::chrono::milliseconds>(util::longest_recent_progress_gap());
    const auto bounded = std::chrono::ceil<std::chrono::milliseconds>(util::longest_bounded_wait());
    // With a limit of 2000 ms, a longest gap of 900 ms and no bounded wait this gives max(2000,
    // 2700) = 2700 ms; a bounded wait of 1000 ms makes it max(3000, 2700) = 3000 ms. Rounding up
    // keeps a gap shorter than a millisecond from counting as none.
    return std::max(bounded + limit, gap * kGapMultiple);
}

// The OS join has no deadline: the wait is for the worker's body to end, and only then the
// thread is joined, which takes a moment. Past the deadline the thread is left running. The
// wait counts short sleeps instead of asking a clock or a timed wait, which a driver held by
// a frozen clock (libfaketime) would hold too.
std::optional<platform::JoinResult> join_within(platform::Thread& thread,
                                                const std::atomic<bool>& ended,
                                                std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kLook{10};
    std::uint64_t seen = util::progress_signs();
    for (std::chrono::milliseconds waited{0};; waited += kLook) {
        // Each new sign of progress starts the wait over, so the limit bounds the time without
        // progress and not the whole wait.
        if (const std::uint64_t now = util::progress_signs(); now != seen) {
            seen = now;
            waited = std::chrono::milliseconds{0};
        }
        // Tested before the limit, so a body that has ended is joined even when the waiting time
        // is used up.
        if (ended.load(std::memory_order_acquire)) {
            return thread.join();
        }
        // Asked again on every look, because recent gaps can change the limit. If it stays at 100
        // ms and no progress shows, the loop sleeps ten times and gives up on the eleventh look.
        if (waited >= grown_limit(limit)) {
            thread.detach();
            return std::nullopt;
        }
        std::this_thread::sleep_for(kLook);
    }
}

std::string thread_names_text(const std::vector<std::string>& names) {
    // Two names give "the render and update threads", one gives "the render thread".
    return fmt::format("the {} thread{}", fmt::join(names, " and "), names.size() > 1 ? "s" : "");
}

}  // namespace

void set_shutdown_deadline(ShutdownDeadline deadline) {
    std::lock_guard lock(deadline_mutex);
    process_deadline = std::move(deadline);
}

ShutdownDeadline shutdown_deadline() {
    std::lock_guard lock(deadline_mutex);
    return process_deadline;
}

Engine Engine::create(IconBytes icon) {
    return with_window_config(std::move(icon), WindowConfig{});
}

// Ends in a panic where open_with_window_config would return the error.
Engine Engine::with_window_config(IconBytes icon, WindowConfig config) {
    auto engine = open_with_window_config(std::move(icon), std::move(config));
    if (!engine.ok()) {
        util::panic(
            fmt::format("Failed to create the event loop: {}", engine.error().description()));
    }
    return std::move(engine).value();
}

util::Result<Engine> Engine::open_with_window_config(IconBytes icon, WindowConfig config) {
    auto loop = platform::create_event_loop();
    if (!loop.ok()) {
        return std::move(loop).error();
    }
    Engine engine = with_event_loop(std::move(loop).value(), std::move(icon), std::move(config));
    // The guard is kept in the engine until release drops it as its last step. with_event_loop
    // itself sets none, so an engine made there directly starts without one.
    engine.log_guard_ = platform::init_logger("log.txt");
    return engine;
}

Engine Engine::with_event_loop(std::unique_ptr<platform::EventLoop> loop, IconBytes icon,
                               WindowConfig config) {
    auto [update_tx, update_rx] = util::make_channel<SharedMessage>();
    auto [render_tx, render_rx] = util::make_channel<SharedMessage>();
    // Taken while the loop is still at hand; the pointer moves into the engine below.
    std::shared_ptr<platform::EventLoopProxy> proxy = loop->proxy();

    Engine engine;
    // An engine with a window gives its hub a proxy and no service sender; new_service does the
    // reverse.
    engine.hub = std::make_shared<const MessageHub>(
        MessageHub{std::move(update_tx), std::move(render_tx), std::nullopt, std::move(proxy)});
    platform::init_exe_path();
    engine.scenes = make_scene_registry();
    engine.shared = make_engine_shared();
    engine.captures_in_flight_ = make_capture_counter();
    engine.event_loop_ = std::move(loop);
    engine.update_receiver_ = std::move(update_rx);
    engine.render_receiver_ = std::move(render_rx);
    engine.window_config_ = std::move(config);
    engine.icon_ = std::move(icon);
    return engine;
}

Engine Engine::new_service(WindowConfig config) {
    auto [update_tx, update_rx] = util::make_channel<SharedMessage>();
    auto [render_tx, render_rx] = util::make_channel<SharedMessage>();
    auto [service_tx, service_rx] = util::make_channel<SharedMessage>();

    Engine engine;
    engine.hub = std::make_shared<const MessageHub>(
        MessageHub{std::move(update_tx), std::move(render_tx), std::move(service_tx), nullptr});
    platform::init_exe_path();
    engine.scenes = make_scene_registry();
    engine.shared = make_engine_shared();
    {
        // An engine with a window gets its frame limit in on_resumed. This one has no event loop
        // to call that, so the values go in here, whatever the mode.
        auto state = write_shared(*engine.shared);
        state->frame_limit_mode = config.frame_limit_mode;
        state->fps_cap = config.fps_cap;
    }
    engine.captures_in_flight_ = make_capture_counter();
    engine.update_receiver_ = std::move(update_rx);
    engine.render_receiver_ = std::move(render_rx);
    engine.service_receiver_ = std::move(service_rx);
    engine.window_config_ = std::move(config);
    return engine;
}

Engine::~Engine() = default;

util::Result<void> Engine::run(MessageHandler handler) && {
    // Null for a service engine, and that alone decides between loop->run and run_service_loop
    // further down.
    std::unique_ptr<platform::EventLoop> loop = std::move(event_loop_);
    if (!update_receiver_) {
        util::panic("Update RX already taken");
    }
    MessageReceiver update_rx = std::move(*update_receiver_);
    // A moved-from optional still counts as holding a value. The reset is what makes a second run
    // stop at the panic above instead of going on with an emptied receiver.
    update_receiver_.reset();
    if (!render_receiver_) {
        util::panic("Render RX already taken");
    }
    MessageReceiver render_rx = std::move(*render_receiver_);
    render_receiver_.reset();
    handler_ = std::move(handler);

    // Registered before the workers start, so a refresh requested from any thread of this
    // engine finds it.
    register_hub(hub);
    // The callback holds its own share of the hub and no pointer to the engine, so it does not
    // depend on how long the engine lives.
    vulkan::start_hot_reload([h = hub](util::SharedBytes old_spirv, util::SharedBytes new_spirv) {
        h->send(MessageTarget::Render,
                msg::ReloadShader{std::move(old_spirv), std::move(new_spirv)});
    });
    // Both flags must exist before the spawns, since each worker's wrapper takes a share of its
    // own. join_workers passes over a thread that has no flag.
    update_ended_ = std::make_shared<std::atomic<bool>>(false);
    render_ended_ = std::make_shared<std::atomic<bool>>(false);
    auto update = platform::Thread::try_spawn(
        "", shut_down_when_thrown(
                hub, "update", update_ended_,
                [rx = std::move(update_rx), h = hub, state = shared, registry = scenes]() mutable {
                    update_thread_main(std::move(rx), std::move(h), std::move(state),
                                       std::move(registry));
                }));
    // Stands in until the render thread is spawned. If the update thread fails to start, the
    // message below comes from update and this error is not read.
    util::Result<platform::Thread> render = util::Error::text("");
    if (update.ok()) {
        update_thread_ = std::move(update).value();
        render = platform::Thread::try_spawn(
            "", shut_down_when_thrown(hub, "render", render_ended_,
                                      [rx = std::move(render_rx), h = hub, state = shared,
                                       captures = captures_in_flight_]() mutable {
                                          render_thread_main(std::move(rx), std::move(h),
                                                             std::move(state), std::move(captures));
                                      }));
    }
    if (!update.ok() || !render.ok()) {
        // The limit on threads or memory: said as such, and the run fails like any other.
        const std::string why =
            fmt::format("cannot start the {} thread: {}", update.ok() ? "render" : "update",
                        (update.ok() ? render.error() : update.error()).description());
        KLOG_ERROR(kTarget, "{}", why);
        // When only the render thread failed to start, the update thread is already running. It is
        // told to stop and joined, while the render thread is passed over as not joinable.
        stop_workers();
        clear_registered_hub(hub);
        release();
        return util::Error::text(why);
    }
    render_thread_ = std::move(render).value();

    util::Result<void> main_loop;
    try {
        if (loop) {
            main_loop = loop->run(*this);
        } else {
            run_service_loop();
        }
    } catch (...) {
        // The main thread is going down; the workers must not outlive it unsupervised.
        stop_workers();
        clear_registered_hub(hub);
        throw;
    }

    if (!main_loop.ok()) {
        KLOG_ERROR(kTarget, "Event loop failed: {}", main_loop.error().description());
        stop_workers();
        clear_registered_hub(hub);
        release();
        return main_loop;
    }

    // join_workers sends no Shutdown itself: this path counts on the one that ended the main loop
    // having reached the workers. The failure paths above go through stop_workers, which sends it
    // first.
    util::Result<void> joined = join_workers();
    clear_registered_hub(hub);
    KLOG_INFO(kTarget, "Execution ended.");
    std::optional<std::string> failure;
    // Read after the join, when the workers can no longer add a failure, and before release drops
    // the shared state. A failed join takes precedence over a failure noted here.
    if (auto state = shared->read(); joined.ok() && state) {
        failure = state->failure;
    }
    release();
    if (failure) {
        return util::Error::text(std::move(*failure));
    }
    return joined;
}

void Engine::run_service_loop() {
    KLOG_INFO(kTarget, "Engine running in Service Mode. Manual event polling active.");
    if (!service_receiver_) {
        KLOG_ERROR(kTarget, "Service Mode started but no Service Receiver available!");
        return;
    }
    MessageReceiver receiver = std::move(*service_receiver_);
    service_receiver_.reset();
    while (std::optional<SharedMessage> received = receiver.recv()) {
        EngineMessage message = (*received)->clone();
        received.reset();
        // Read before the message is moved away. Shutdown is still handled like any other message,
        // so the workers and the handler get it before the loop ends.
        const bool shutdown = message.is<msg::Shutdown>();
        handle_message(std::move(message));
        if (shutdown) {
            break;
        }
    }
}

// Joins the render thread, then the update thread, out of one budget: with a limit of 5000 ms and
// a render join that took 2000 ms, the update thread starts with 3000 ms. Progress can stretch
// either wait beyond its share.
util::Result<void> Engine::join_workers() {
    const ShutdownDeadline shutdown = shutdown_deadline();
    std::chrono::milliseconds left = shutdown.limit;
    std::optional<std::string> failure;
    std::vector<std::string> unfinished;
    const auto join = [&](platform::Thread& thread,
                          const std::shared_ptr<std::atomic<bool>>& body_ended, const char* joined,
                          const char* panicked, const char* name) {
        // A thread that was never started, or was joined before, is passed over, which lets
        // stop_workers run after a partial start.
        if (!thread.joinable() || !body_ended) {
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        // Past the deadline a thread that has ended still gets the moment its joiner needs.
        std::optional<platform::JoinResult> ended =
            join_within(thread, *body_ended, std::max(left, std::chrono::milliseconds{100}));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        // The clamp keeps the budget from going below zero: with 500 ms left and a join that took
        // 700 ms, left becomes 0. The limit itself must not be negative, as clamp needs its bounds
        // in order.
        left -= std::clamp(took, std::chrono::milliseconds{0}, left);
        if (!ended) {
            unfinished.emplace_back(name);
            return;
        }
        const platform::JoinResult& outcome = *ended;
        if (!outcome.panicked) {
            KLOG_INFO(kTarget, "{}", joined);
            return;
        }
        KLOG_ERROR(kTarget, "{}", panicked);
        if (outcome.message) {
            KLOG_ERROR(kTarget, "Panic msg: {}", *outcome.message);
        }
        // Only the first failure goes into the returned error. The render thread is joined first,
        // so its panic wins and one from the update thread is then only logged.
        if (!failure) {
            failure =
                fmt::format("{} thread panicked: {}", name, outcome.message.value_or("no message"));
        }
    };
    join(render_thread_, render_ended_, "Render thread joined.", "Render thread panicked!",
         "render");
    join(update_thread_, update_ended_, "Update thread joined.", "Update thread panicked!",
         "update");
    // An overdue thread outranks a panic: the panic has been logged, but the returned error names
    // only the threads that did not finish.
    if (!unfinished.empty()) {
        KLOG_ERROR(kTarget, "Shutdown overdue: {} did not finish within {} ms",
                   thread_names_text(unfinished), shutdown.limit.count());
        // Without a callback the process ends here. With one, it is told the names and the caller
        // gets an error back.
        if (!shutdown.on_overdue) {
            end_process_overdue();
        }
        // The threads left running hold their own shares of what they use.
        shutdown.on_overdue(unfinished);
        return util::Error::text(
            fmt::format("shutdown overdue: {} did not finish", thread_names_text(unfinished)));
    }
    if (failure) {
        return util::Error::text(*failure);
    }
    return util::Ok();
}

void Engine::stop_workers() {
    // Must come before the join, which would otherwise wait for bodies that have no reason to end.
    hub->send(MessageTarget::All, msg::Shutdown{});
    (void)join_workers();
}

void Engine::release() {
    // The handler goes first, so whatever it captured is destroyed while the window, the shared
    // state and the hub still exist.
    handler_ = MessageHandler{};
    // The native window goes while its event loop still exists (the loop is released by the
    // caller after this); the render thread, which could still hold it, has ended.
    if (window_) {
        // The window source was built around the window in on_resumed, so it is dropped first;
        // window_ would otherwise not be the last to let go.
        if (auto state = shared->write()) {
            state->window_source.reset();
        }
        window_.reset();
    }
    update_receiver_.reset();
    render_receiver_.reset();
    service_receiver_.reset();
    icon_.reset();
    captures_in_flight_.reset();
    scenes.reset();
    shared.reset();
    hub.reset();
    // Last: writes out the queued lines, "Execution ended." among them.
    log_guard_.reset();
}

// Works in three steps: the main thread's own reaction, a copy to the workers where the visitor
// returns true, and last the application's handler, which is offered the message whether or not it
// was forwarded.
void Engine::handle_message(EngineMessage message) {
    // True: the update and render threads get a copy too.
    const bool forward = std::visit(
        util::Overloaded{
            [&](const msg::Init& init) {
                // Stored before Init is forwarded, so a worker that reacts to it finds the source
                // in the shared state.
                write_shared(*shared)->window_source = init.window_source;
                return true;
            },
            [&](const msg::Execute&) {
                if (window_) {
                    window_->request_redraw();
                }
                return true;
            },
            [](const msg::Pause&) {
                KLOG_INFO(kTarget, "Main thread: Pause signal received.");
                return true;
            },
            [](const msg::Shutdown&) {
                KLOG_INFO(kTarget, "Main thread: Shutdown signal received.");
                return true;
            },
            [&](const msg::Resize& resize) {
                apply_resize(resize);
                return false;
            },
            [&](const msg::RefreshViewport&) {
                // Sends the current size through the Resize path again. apply_resize drops it
                // unless the resolution divider has changed or insets are set, so a refresh with
                // nothing new costs no message to the workers.
                msg::Resize resize;
                {
                    // The read lock ends with this block, because apply_resize takes the write
                    // lock on the same state.
                    auto state = read_shared(*shared);
                    resize = msg::Resize{state->viewport[2], state->viewport[3], state->aspect,
                                         state->scale_factor, state->rotation};
                }
                handle_message(resize);
                return false;
            },
            [&](const msg::SetViewport& set) {
                apply_set_viewport(set);
                return false;
            },
            [&](const msg::ActiveScenes&) {
                activate_scenes(message);  // forwards under the registry's lock
                return false;
            },
            [&](const msg::CaptureFrame&) {
                // Lowers the count shared with the render thread. The message then goes to the
                // handler and not to the workers.
                decrement_saturating(*captures_in_flight_);
                return false;
            },
            // The main thread's own kinds.
            [](const msg::ViewportChanged&) { return false; },
            [](const msg::CaptureScene&) { return false; },
            [](const msg::CancelMeshJobs&) { return false; },
            [](const msg::SetMeshFocus&) { return false; },
            [](const msg::UploadTerrainEdits&) { return false; },
            [](const msg::CaptureSaved&) { return false; },
            [](const msg::SetFrameCapture&) { return false; },
            [](const auto&) { return true; },
        },
        message.value);
    if (forward) {
        forward_to_workers(message);
    }
    // Whoever sent it (the render thread once it has a context, the application), an Execute
    // must not start the frames of a window nobody can see.
    if (drawing_held_ && message.is<msg::Execute>()) {
        // Has to follow the forward above: sent the other way round, Execute would come last and
        // drawing would start.
        forward_to_workers(msg::Pause{});
    }
    call_handler(std::move(message));
}

// Folds two separate signals, zero size and unmapped, into one and acts only when the result
// flips. A window that is minimised and then unmapped causes one Pause, and Execute follows only
// once both have ended. These messages go straight to the workers, so the handler does not see
// them. With pause_when_hidden off, drawing_held_ stays false.
void Engine::follow_window_visibility() {
    const bool hidden = window_zero_sized_ || window_unmapped_;
    if (!window_config_.pause_when_hidden || hidden == drawing_held_) {
        return;
    }
    drawing_held_ = hidden;
    if (hidden) {
        KLOG_INFO(kTarget, "Window out of sight: drawing paused");
        forward_to_workers(msg::Pause{});
    } else {
        KLOG_INFO(kTarget, "Window shown: drawing resumed");
        forward_to_workers(msg::Execute{});
    }
}

void Engine::forward_to_workers(const EngineMessage& message) const {
    // The sender has already given this message to the workers; forwarding it would make them
    // handle it twice.
    if (message.delivered_to_workers) {
        return;
    }
    hub->send(MessageTarget::Update, message.clone());
    hub->send(MessageTarget::Render, message.clone());
}

void Engine::call_handler(EngineMessage message) {
    // Taken out for the call: a handle_message nested inside the handler reaches no handler.
    MessageHandler taken = std::move(handler_);
    // A moved-from handler need not test as empty, so it is cleared explicitly.
    handler_ = MessageHandler{};
    if (!taken) {
        return;
    }
    taken(std::move(message), *this);
    handler_ = std::move(taken);
}

void Engine::apply_resize(const msg::Resize& resize) {
    const float divider = effective_resolution_divider();
    {
        auto state = read_shared(*shared);
        // Written as a negated comparison so that NaN is turned away along with zero and negative
        // sizes.
        if (!(resize.width > 0.0f) || !(resize.height > 0.0f)) {
            return;
        }
        // Insets have to be zero for a Resize to count as unchanged, because applying one clears
        // them. A new divider at the same size also gets through, which RefreshViewport relies on.
        const bool no_insets = state->insets == Rect4{};
        if (resize.width == state->viewport[2] && resize.height == state->viewport[3] &&
            divider == state->render_divider && no_insets && resize.rotation == state->rotation) {
            return;
        }
    }
    KLOG_DEBUG(kTarget, "Window size changed to {}x{} (scale {}, rotation {})", resize.width,
               resize.height, resize.scale_factor, resize.rotation);
    {
        auto state = write_shared(*shared);
        state->viewport = {0.0f, 0.0f, resize.width, resize.height};
        state->ui_viewport = round_rect(state->viewport);
        state->scene_viewport = state->ui_viewport;
        // For a 1920 x 1080 window and a divider of 1.5 this is 1280 x 720, while viewport stays
        // at 1920 x 1080.
        state->render_rect =
            round_rect({0.0f, 0.0f, resize.width / divider, resize.height / divider});
        state->insets = {};
        state->render_divider = divider;
        state->aspect = resize.aspect;
        state->scale_factor = resize.scale_factor;
        state->rotation = resize.rotation;
    }
    // Locked again only after the block above has released the write lock; taking both at once on
    // one thread could block for good.
    auto state = read_shared(*shared);
    hub->send(MessageTarget::All, state->snapshot());
}

// Sets the UI and scene areas separately and leaves viewport and render_rect alone. Unlike
// apply_resize it has no test for unchanged values, so each call sends a snapshot.
void Engine::apply_set_viewport(const msg::SetViewport& set) {
    msg::ViewportChanged snapshot;
    {
        auto state = write_shared(*shared);
        state->ui_viewport = set.ui_viewport;
        state->scene_viewport = set.scene_viewport;
        state->scale_factor = set.scale_factor;
        // A height of zero gives an aspect of 1 instead of a division by zero; 1600 x 900 gives
        // about 1.78.
        state->aspect = set.ui_viewport[3] > 0.0f ? set.ui_viewport[2] / set.ui_viewport[3] : 1.0f;
        snapshot = state->snapshot();
    }
    hub->send(MessageTarget::All, snapshot);
}

void Engine::activate_scenes(const EngineMessage& message) {
    // The result of get_if is used unchecked, so this may be called only with an ActiveScenes
    // message, as handle_message does.
    const auto& ids = message.get_if<msg::ActiveScenes>()->scene_ids;
    Rect4 scene_viewport;
    float rotation = 0.0f;
    {
        auto state = write_shared(*shared);
        state->active_scene_ids = vulkan::ids_with_render_targets(ids);
        // Copied out so that the state's lock is not held while the registry and the scenes are
        // locked below.
        scene_viewport = state->scene_viewport;
        rotation = state->rotation;
    }
    const EngineMessage snapshot = read_shared(*shared)->snapshot();

    auto registry = scenes->read();
    if (!registry) {
        util::panic("SceneRegistry lock poisoned");
    }
    for (const std::uint64_t id : ids) {
        SharedScene entry = registry->find(id);
        if (!entry) {
            continue;
        }
        auto scene = entry->write();
        if (!scene) {
            continue;  // a scene half-changed by a dead thread is left alone
        }
        scene->handle_message(*hub, snapshot);
        if (scene->camera) {
            // A scene with a fixed viewport keeps its camera's size but still follows the
            // rotation.
            if (!scene->fixed_viewport) {
                scene->camera->resize(scene_viewport[0], scene_viewport[1], scene_viewport[2],
                                      scene_viewport[3]);
            }
            scene->camera->set_rotation(rotation);
        }
        if (scene->ui) {
            scene->ui->reset_node_states();
        }
    }
    // Sent after the loop, so a worker that reacts finds the cameras already resized, and under
    // the registry's read lock, so no scene is added or removed between the two.
    forward_to_workers(message);
}

void Engine::on_resumed(platform::EventLoop& loop) {
    // A resume with the window still open changes nothing; after on_suspended has dropped it, a
    // new one is made.
    if (window_) {
        return;
    }
    platform::WindowAttributes attributes;
    attributes.title = window_config_.title;
    attributes.width = window_config_.width;
    attributes.height = window_config_.height;
    attributes.resizable = window_config_.resizable;
    attributes.visible = window_config_.visible;
    attributes.borderless = window_config_.borderless;
    // Only mode 1 is carried over. With another mode in the config, the shared state keeps the
    // limit it has.
    if (window_config_.frame_limit_mode == 1) {
        auto state = write_shared(*shared);
        state->frame_limit_mode = 1;
        state->fps_cap = window_config_.fps_cap;
    }
    if (icon_) {
        // An icon that cannot be decoded costs only the icon: the window is still created.
        auto decoded = platform::decode_window_icon(std::span<const std::uint8_t>(*icon_));
        if (decoded.ok()) {
            attributes.icon = std::move(decoded).value();
        } else {
            KLOG_INFO(kTarget, "Failed to decode window icon");
        }
    }
    // A new window is shown until its events say otherwise; the first may come while it is
    // created.
    window_zero_sized_ = window_unmapped_ = drawing_held_ = false;
    auto created = loop.create_window(attributes);
    if (!created.ok()) {
        util::panic(fmt::format("Failed to create window: {}", created.error().description()));
    }
    std::shared_ptr<platform::Window> window = std::move(created).value();
    if (!window_config_.visible) {
        window->minimise();
    }
    // Set before Init is handled, as that runs the application's handler, which then finds the
    // window in place. It is a copy because the next line moves the local pointer away.
    window_ = window;
    handle_message(msg::Init{std::make_shared<const EngineWindowSource>(std::move(window))});
}

void Engine::on_suspended(platform::EventLoop& /*loop*/) {
    KLOG_INFO(kTarget, "App suspended - triggering Pause");
    // Pause first: the render thread must stop drawing before the window goes.
    handle_message(msg::Pause{});
    window_.reset();
}

void Engine::on_user_message(platform::EventLoop& loop, SharedMessage message) {
    // The message still goes on to handle_message after loop.exit(), so the workers are told to
    // stop before run joins them.
    if (message->is<msg::Shutdown>()) {
        KLOG_INFO(kTarget, "Engine received Shutdown signal. Exiting event loop.");
        loop.exit();
    }
    EngineMessage copy = message->clone();
    message.reset();
    handle_message(std::move(copy));
}

void Engine::on_device_event(platform::EventLoop& /*loop*/, const platform::DeviceEvent& event) {
    // Other device events are dropped here.
    if (const auto* motion = event.get<platform::DeviceEvent::MouseMotion>()) {
        handle_message(msg::RawDeviceInput{motion->dx, motion->dy});
    }
}

void Engine::on_window_event(platform::EventLoop& loop, const platform::WindowEvent& event) {
    using Event = platform::WindowEvent;
    if (const auto* resized = event.get<Event::Resized>()) {
        // A minimised window reports 0 x 0; nothing changes until it comes back.
        window_zero_sized_ = resized->width == 0 || resized->height == 0;
        // Also keeps a zero height out of the aspect division below.
        if (!window_zero_sized_) {
            const auto width = static_cast<float>(resized->width);
            const auto height = static_cast<float>(resized->height);
            // A size event can come while the window is still being created, before window_ is
            // set; the scale is then taken as 1.
            const float scale = window_ ? static_cast<float>(window_->scale_factor()) : 1.0f;
            handle_message(msg::Resize{width, height, width / height, scale, 0.0f});
        }
        // Called after the Resize, so that the workers have the new size before an Execute lets
        // them draw again.
        follow_window_visibility();
        return;
    }
    // There is no return here: a visibility event also goes on to the handler as a WindowEvent,
    // whereas a size event reaches it only as a Resize.
    if (const auto* visibility = event.get<Event::Visibility>()) {
        window_unmapped_ = !visibility->shown;
        follow_window_visibility();
    }
    // Redraw requests stop here and reach neither the workers nor the handler.
    if (event.is<Event::RedrawRequested>()) {
        return;
    }
    if (event.is<Event::CloseRequested>()) {
        loop.exit();
        handle_message(msg::Shutdown{});
        return;
    }
    std::optional<std::pair<double, double>> position;
    if (const auto* cursor = event.get<Event::CursorMoved>()) {
        position.emplace(cursor->x, cursor->y);
    } else if (const auto* touch = event.get<Event::Touch>()) {
        position.emplace(touch->x, touch->y);
    }
    if (position) {
        // The position is stored relative to the viewport's corner: with a viewport x of 100, a
        // cursor at 300 is kept as 200. This happens before the event is sent on, so whoever
        // handles it reads the new position, and the lock is released by then.
        auto state = write_shared(*shared);
        state->pointer.emplace(static_cast<float>(position->first) - state->viewport[0],
                               static_cast<float>(position->second) - state->viewport[1]);
    }
    // The event is copied into shared storage because the workers may read it after this call's
    // reference is gone.
    handle_message(msg::WindowEvent{std::make_shared<const Event>(event)});
}

Rect4 Engine::viewport() const {
    return read_shared(*shared)->viewport;
}

Rect4 Engine::render_size() const {
    return read_shared(*shared)->render_rect;
}

void Engine::set_frame_limit(std::int32_t mode, float fps) {
    // When the lock yields no state the call does nothing, and the other setters of this form
    // behave the same.
    if (auto state = shared->write()) {
        state->frame_limit_mode = mode;
        state->fps_cap = fps;
    }
}

void Engine::set_scene_active(bool active) {
    if (auto state = shared->write()) {
        state->has_scene = active;
    }
}

void Engine::set_scene_frame_rate(float fps) {
    if (auto state = shared->write()) {
        state->scene_frame_rate = fps;
    }
}

// Takes coordinates already relative to the viewport; unlike on_window_event it subtracts no
// origin.
void Engine::set_pointer(float x, float y) {
    write_shared(*shared)->pointer.emplace(x, y);
}

void Engine::set_font_atlas_scene(FontAtlasSceneSource source) {
    if (auto state = shared->write()) {
        state->font_atlas_scene = std::move(source);
    }
}

// Goes to the update thread alone, and without the test for unchanged values that can stop a
// RefreshViewport.
void Engine::resend_viewport() const {
    msg::ViewportChanged snapshot = read_shared(*shared)->snapshot();
    hub->send(MessageTarget::Update, snapshot);
}

// Null for an engine from new_service, whose hub has no event loop behind it.
std::shared_ptr<platform::EventLoopProxy> Engine::proxy_sender() const {
    return hub->event_loop_proxy;
}

}  // namespace core::engine
