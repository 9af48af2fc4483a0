#include "platform/linux/sdl_context.h"

#include "platform/environment.h"

#include <X11/Xlib.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace core::platform {

namespace {

std::atomic<bool> context_exists{false};

// Left to itself SDL falls back to its dummy or offscreen driver when no display opens, and
// the program would then run without a window for ever. Only drivers that show windows on
// the desktop are tried, in this order; a driver the user names in SDL_VIDEODRIVER is kept.
// The renderer draws on X11 windows alone (through XWayland on a Wayland desktop), so X11 is
// the one such driver.
constexpr const char* kDesktopDrivers[] = {"x11"};

// Names the display that could not be opened, as the user set it.
std::string no_display_text() {
    const std::optional<std::string> display = env_var("DISPLAY");
    if (!display || display->empty()) {
        return "cannot open the X display: DISPLAY is not set";
    }
    return fmt::format("cannot open the X display \"{}\"", *display);
}

// SDL's X11 driver fails for more than a missing display (a thread it cannot start under the
// limit on processes, say): only a display that does not open is called one.
bool display_opens() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

bool init_video(bool driver_chosen) {
    if (driver_chosen) {
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    for (const char* driver : kDesktopDrivers) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            return true;
        }
    }
    return false;
}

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
    const std::optional<std::string> chosen = env_var("SDL_VIDEODRIVER");
    const bool driver_chosen = chosen && !chosen->empty();
    if (!init_video(driver_chosen)) {
        const std::string sdl_error = SDL_GetError();
        std::string reason = driver_chosen || display_opens()
                                 ? fmt::format("SDL video initialisation failed: {}", sdl_error)
                                 : no_display_text();
        context_exists = false;
        return util::Error::text(std::move(reason));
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
    const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return std::shared_ptr<SdlContext>(
        new SdlContext(std::move(x11_error_filter), wake, headless, wake_fd));
}

SdlContext::SdlContext(std::unique_ptr<X11ErrorFilter> x11_error_filter, Uint32 wake_event_type,
                       bool headless, int wake_fd)
    : x11_error_filter_(std::move(x11_error_filter)),
      wake_event_type_(wake_event_type),
      headless_(headless),
      wake_fd_(wake_fd),
      loop_thread_(std::this_thread::get_id()) {}

SdlContext::~SdlContext() {
    destroy_deferred_windows();
    if (wake_fd_ >= 0) {
        close(wake_fd_);
    }
    // With the server gone SDL would wait for ever for the unmap of each window it closes;
    // the process is ending, so its windows and connections are left as they are.
    if (!server_gone()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();  // frees what the subsystems leave behind
        }
    }
    context_exists = false;
}

bool SdlContext::post_wake(WakeCode code) const {
    SDL_Event event{};
    event.type = wake_event_type_;
    event.user.code = code;
    const bool pushed = SDL_PushEvent(&event) == 1;
    if (pushed && wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
    }
    return pushed;
}

void SdlContext::adopt_x11_display(void* display) {
    if (display == nullptr || display == x11_display_ || wake_fd_ < 0) {
        return;
    }
    x11_display_ = display;
    x11_fd_ = ConnectionNumber(static_cast<Display*>(display));
    x11_error_filter_->survive_loss_of(display);
}

void SdlContext::wait(int timeout_ms) {
    pollfd fds[2] = {{x11_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!read(wake_fd_, &count, sizeof count);
    }
}

bool SdlContext::server_gone() const {
    if (!display_lost() && x11_display_ != nullptr) {
        XSync(static_cast<Display*>(x11_display_), False);
    }
    return display_lost();
}

void SdlContext::destroy_window(SDL_Window* window) {
    if (window == nullptr || display_lost()) {
        return;  // see the destructor
    }
    if (on_loop_thread()) {
        if (!server_gone()) {
            SDL_DestroyWindow(window);
        }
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
    if (windows.empty() || server_gone()) {
        return;  // see the destructor
    }
    for (SDL_Window* window : windows) {
        SDL_DestroyWindow(window);
    }
}

}  // namespace core::platform
