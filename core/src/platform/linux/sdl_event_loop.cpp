/*
 * Turns SDL's events into the engine's window and device events and passes them to one handler, on
 * the thread that created the loop. Each turn of run delivers pending redraws, destroys windows
 * released on other threads, waits a bounded time for SDL, translates what has arrived and then
 * hands over messages queued through the proxy. Other threads reach the loop through that proxy,
 * whose wake-up arrives as an SDL user event. Windows are held weakly here, so events for one
 * already released are dropped. The loop can run once; afterwards its proxy is closed.
 */
#include "platform/linux/sdl_event_loop.h"

#include "platform/linux/sdl_keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace core::platform {

namespace {

// Also the longest a message or redraw request is left lying when its wake-up is missed, apart
// from the time the handler takes.
constexpr int kLongestWaitMs = 100;

// Buttons without a name of their own become Other; the caller sends SDL's number along, which
// still tells them apart.
MouseButton button_from_sdl(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return MouseButton::Left;
        case SDL_BUTTON_RIGHT:
            return MouseButton::Right;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::Middle;
        case SDL_BUTTON_X1:
            return MouseButton::Back;
        case SDL_BUTTON_X2:
            return MouseButton::Forward;
        default:
            return MouseButton::Other;
    }
}

}  // namespace

util::Result<std::unique_ptr<EventLoop>> create_event_loop() {
    auto context = SdlContext::create();
    if (!context.ok()) {
        return std::move(context).error();
    }
    return std::unique_ptr<EventLoop>(new SdlEventLoop(std::move(context).value()));
}

// The wake function holds its own reference to the context, so a proxy that outlives the loop
// never posts through a destroyed one.
SdlEventLoop::SdlEventLoop(std::shared_ptr<SdlContext> context)
    : context_(std::move(context)), dispatcher_(*this) {
    proxy_ = std::make_shared<QueuedEventLoopProxy>(
        [context = context_] { return context->post_wake(SdlContext::kWakeMessages); });
}

// Needed for a loop that never ran or whose run threw early; after a normal run this is the second
// close.
SdlEventLoop::~SdlEventLoop() {
    proxy_->close();
}

util::Result<std::shared_ptr<Window>> SdlEventLoop::create_window(
    const WindowAttributes& attributes) {
    if (!context_->on_loop_thread()) {
        return util::Error::text("windows are created on the event loop's thread");
    }
    auto window = SdlWindow::create(context_, attributes);
    if (!window.ok()) {
        return std::move(window).error();
    }
    std::shared_ptr<SdlWindow> created = std::move(window).value();
    // The list does not keep windows alive: the caller owns the result, and entries whose window
    // is gone are cleared out here and before each round of redraws.
    std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
    windows_.push_back(created);
    // X11 sends no size event when the window manager keeps the asked size, yet the engine
    // learns its viewport from one.
    const PhysicalSize size = created->inner_size();
    send(WindowEvent::Resized{size.width, size.height});
    return std::shared_ptr<Window>(std::move(created));
}

util::Result<void> SdlEventLoop::run(EventLoopHandler& handler) {
    if (ran_) {
        return util::Error::text("the event loop has already run");
    }
    if (!context_->on_loop_thread()) {
        return util::Error::text("the event loop runs on the thread that created it");
    }
    // Set only after the thread check, so a call refused on the wrong thread does not use up the
    // single run.
    ran_ = true;
    dispatcher_.begin(handler);
    dispatcher_.resumed();

    std::optional<util::Error> failure;
    while (!dispatcher_.exiting()) {
        deliver_redraws();
        // The handler may ask to exit while it redraws; without this check the loop would still
        // wait for an event first.
        if (dispatcher_.exiting()) {
            break;
        }
        context_->destroy_deferred_windows();
        SDL_Event event;
        // The wait is bounded, and the queues are looked at after every turn: a wake-up can be
        // missed (SDL's X11 wait misses some), and nothing else would come to end the wait
        // once the render thread has stopped.
        bool got = false;
        // Events SDL has already taken off the X connection leave nothing there to wake the wait,
        // so its queue is polled before sleeping and once more after it.
        if (context_->waits_itself()) {
            got = SDL_PollEvent(&event) == 1;
            if (!got) {
                context_->wait(kLongestWaitMs);
                got = SDL_PollEvent(&event) == 1;
            }
        } else {
            got = SDL_WaitEventTimeout(&event, kLongestWaitMs) == 1;
        }
        if (got) {
            // Everything already queued is handled before the next redraw, so a burst of mouse
            // moves does not cost a frame for each. An exit request leaves the rest undelivered.
            do {
                handle(event);
            } while (!dispatcher_.exiting() && SDL_PollEvent(&event) == 1);
        } else if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
            failure = util::Error::text(fmt::format("SDL_WaitEvent failed: {}", SDL_GetError()));
            break;
        }
        if (SdlContext::display_lost()) {
            // Nothing more can be shown or read; the engine ends as after a failure.
            failure = util::Error::text("display connection lost");
            break;
        }
        drain_user_messages();
    }

    // Ended on a message, the run fails just the same when the server went away meanwhile.
    if (!failure && context_->server_gone()) {
        failure = util::Error::text("display connection lost");
    }
    // Closed before end, which may throw. An exception from the handler therefore takes precedence
    // over a failure recorded above, whose return is then not reached.
    proxy_->close();
    dispatcher_.end();  // throws what the handler threw
    if (failure) {
        return *failure;
    }
    return util::Ok();
}

// Runs both on a wake-up and at the end of each turn, so finding nothing is normal. Once the
// handler asks to exit, the remaining messages taken here are not delivered.
void SdlEventLoop::drain_user_messages() {
    for (auto& message : proxy_->take_all()) {
        if (dispatcher_.exiting()) {
            return;
        }
        dispatcher_.user_message(std::move(message));
    }
}

void SdlEventLoop::deliver_redraws() {
    std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : windows_) {
        // The lock keeps the window alive while the handler draws, even if the last other
        // reference goes meanwhile.
        auto window = weak.lock();
        if (window && window->take_redraw_request()) {
            send(WindowEvent::RedrawRequested{});
        }
    }
}

// Null for an id no live window has, which happens when events of a released window are still
// queued; callers then skip the event.
std::shared_ptr<SdlWindow> SdlEventLoop::find_window(Uint32 id) {
    for (const auto& weak : windows_) {
        auto window = weak.lock();
        if (window && window->id() == id) {
            return window;
        }
    }
    return nullptr;
}

void SdlEventLoop::handle(const SDL_Event& event) {
    // SDL assigns this type at run time, so it cannot be a case of the switch below.
    if (event.type == context_->wake_event_type()) {
        // A redraw wake-up needs nothing here: the next turn delivers the request.
        if (event.user.code == SdlContext::kWakeMessages) {
            drain_user_messages();
        }
        return;
    }
    switch (event.type) {
        case SDL_WINDOWEVENT:
            handle_window_event(event.window);
            break;
        case SDL_MOUSEMOTION: {
            // A finger already arrives as a touch event; taking its synthetic mouse as well would
            // count it twice.
            if (event.motion.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            if (auto window = find_window(event.motion.windowID)) {
                // SDL gives the position in window points and the engine is sent pixels: x = 100
                // at 2 pixels per point becomes 200.
                const double scale = window->pixels_per_point();
                send(WindowEvent::CursorMoved{event.motion.x * scale, event.motion.y * scale});
            }
            // Relative motion is sent unscaled and even when no window matches, since it describes
            // the device and not a place in a window.
            if (event.motion.xrel != 0 || event.motion.yrel != 0) {
                dispatcher_.device_event(
                    DeviceEvent{DeviceEvent::MouseMotion{static_cast<double>(event.motion.xrel),
                                                         static_cast<double>(event.motion.yrel)}});
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.which != SDL_TOUCH_MOUSEID && find_window(event.button.windowID)) {
                send(WindowEvent::MouseInput{button_from_sdl(event.button.button),
                                             event.type == SDL_MOUSEBUTTONDOWN,
                                             event.button.button});
            }
            break;
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID || !find_window(event.wheel.windowID)) {
                break;
            }
            // With a flipped direction SDL reports the opposite sign, so a preciseY of -1 is sent
            // as 1 and the handler sees one convention.
            const double sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
            send(WindowEvent::MouseWheel{ScrollUnit::Lines, sign * event.wheel.preciseX,
                                         sign * event.wheel.preciseY});
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            auto window = find_window(event.tfinger.windowID);
            // The single entry may itself have expired; the lock then gives null and the touch is
            // dropped below.
            if (!window && windows_.size() == 1) {
                window = windows_.front().lock();  // some touch screens name no window
            }
            if (!window) {
                break;
            }
            const PhysicalSize size = window->inner_size();
            const TouchPhase phase = event.type == SDL_FINGERDOWN     ? TouchPhase::Started
                                     : event.type == SDL_FINGERMOTION ? TouchPhase::Moved
                                                                      : TouchPhase::Ended;
            // SDL's finger coordinates are fractions of the window: x = 0.5 in a window 1920
            // pixels wide gives 960.
            send(WindowEvent::Touch{static_cast<std::uint64_t>(event.tfinger.fingerId), phase,
                                    event.tfinger.x * size.width, event.tfinger.y * size.height});
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (find_window(event.key.windowID)) {
                const SDL_Keysym& key = event.key.keysym;
                // Both keys are sent: the scancode names the place on the keyboard, the keycode
                // what the current layout puts there. A held key comes as further presses with the
                // repeat flag set.
                send(WindowEvent::Keyboard{key_from_sdl_scancode(key.scancode),
                                           key_from_sdl_keycode(key.sym),
                                           static_cast<std::uint32_t>(key.scancode),
                                           event.type == SDL_KEYDOWN, event.key.repeat != 0});
            }
            break;
        case SDL_TEXTINPUT:
            if (find_window(event.text.windowID) && event.text.text[0] != '\0') {
                send(WindowEvent::TextInput{event.text.text});
            }
            break;
        default:
            // SDL_QUIT among them: closing comes per window, and signals are left alone.
            break;
    }
}

void SdlEventLoop::handle_window_event(const SDL_WindowEvent& event) {
    auto window = find_window(event.windowID);
    if (!window) {
        return;
    }
    switch (event.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: {
            // A new scale is sent before the size, so the handler already knows it when Resized
            // arrives. Resized follows even without a change of scale, because a restored window
            // was last reported as 0 by 0.
            if (window->update_scale_factor()) {
                const PhysicalSize size = window->inner_size();
                send(WindowEvent::ScaleFactorChanged{window->scale_factor(), size.width,
                                                     size.height});
            }
            const PhysicalSize size = window->inner_size();
            send(WindowEvent::Resized{size.width, size.height});
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
            // A size of zero tells the handler the window is minimised; RESTORED or SHOWN later
            // sends the real one.
            send(WindowEvent::Resized{0, 0});
            break;
        case SDL_WINDOWEVENT_SHOWN: {
            send(WindowEvent::Visibility{true});
            // Mapped again after a minimise, SDL may clear its minimised state without a
            // RESTORED event: the size says the window is back.
            if (!window->minimised()) {
                const PhysicalSize size = window->inner_size();
                send(WindowEvent::Resized{size.width, size.height});
            }
            break;
        }
        case SDL_WINDOWEVENT_HIDDEN:
            send(WindowEvent::Visibility{false});
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            // Displays can differ in scale, so a window that moves to another one is measured
            // again; nothing is sent when the scale stays the same.
            if (window->update_scale_factor()) {
                const PhysicalSize size = window->inner_size();
                send(WindowEvent::ScaleFactorChanged{window->scale_factor(), size.width,
                                                     size.height});
            }
            break;
        case SDL_WINDOWEVENT_MOVED:
            send(WindowEvent::Moved{event.data1, event.data2});
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // Only marked here: the next turn's deliver_redraws sends at most one redraw for the
            // window, however many exposures came in this batch.
            window->mark_for_redraw();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // This only passes on the user's wish; the window stays until its owners release it.
            send(WindowEvent::CloseRequested{});
            break;
        case SDL_WINDOWEVENT_ENTER:
            send(WindowEvent::CursorEntered{});
            break;
        case SDL_WINDOWEVENT_LEAVE:
            send(WindowEvent::CursorLeft{});
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            send(WindowEvent::Focused{true});
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            send(WindowEvent::Focused{false});
            break;
        default:
            break;
    }
}

}  // namespace core::platform
