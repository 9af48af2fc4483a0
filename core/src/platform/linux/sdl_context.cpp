#include "platform/linux/sdl_context.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace core::platform {

namespace {

std::atomic<bool> context_exists{false};

}  // namespace

util::Result<std::shared_ptr<SdlContext>> SdlContext::create() {
    if (context_exists.exchange(true)) {
        return util::Error::text("an event loop already exists in this process");
    }
    // Ctrl-C ends the process as usual instead of becoming a quit event; the background must
    // not block the screen saver, pull itself out of compositing, or swallow the first click.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Touches arrive as touch events only, never again as a synthetic mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");

    // Before SDL's X11 driver starts: it chains to the handler it finds and puts that back
    // before it closes its connections.
    auto x11_error_filter = std::make_unique<X11ErrorFilter>();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string reason = SDL_GetError();
        context_exists = false;
        return util::Error::text(fmt::format("SDL video initialisation failed: {}", reason));
    }
    const Uint32 wake = SDL_RegisterEvents(1);
    if (wake == static_cast<Uint32>(-1)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        context_exists = false;
        return util::Error::text("SDL has no user event left for the event loop");
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headless = driver != nullptr && (std::strcmp(driver, "dummy") == 0 ||
                                                std::strcmp(driver, "offscreen") == 0);
    return std::shared_ptr<SdlContext>(new SdlContext(std::move(x11_error_filter), wake, headless));
}

SdlContext::SdlContext(std::unique_ptr<X11ErrorFilter> x11_error_filter, Uint32 wake_event_type,
                       bool headless)
    : x11_error_filter_(std::move(x11_error_filter)),
      wake_event_type_(wake_event_type),
      headless_(headless),
      loop_thread_(std::this_thread::get_id()) {}

SdlContext::~SdlContext() {
    destroy_deferred_windows();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
        SDL_Quit();  // frees what the subsystems leave behind
    }
    context_exists = false;
}

bool SdlContext::post_wake(WakeCode code) const {
    SDL_Event event{};
    event.type = wake_event_type_;
    event.user.code = code;
    return SDL_PushEvent(&event) == 1;
}

void SdlContext::destroy_window(SDL_Window* window) {
    if (window == nullptr) {
        return;
    }
    if (on_loop_thread()) {
        SDL_DestroyWindow(window);
        return;
    }
    {
        std::lock_guard lock(deferred_mutex_);
        deferred_.push_back(window);
    }
    post_wake(kWakeRedraw);
}

void SdlContext::destroy_deferred_windows() {
    std::vector<SDL_Window*> windows;
    {
        std::lock_guard lock(deferred_mutex_);
        windows.swap(deferred_);
    }
    for (SDL_Window* window : windows) {
        SDL_DestroyWindow(window);
    }
}

}  // namespace core::platform
