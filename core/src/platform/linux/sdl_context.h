#pragma once

#include "platform/linux/x11_error_filter.h"
#include "util/result.h"

#include <SDL.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace core::platform {

// SDL's video subsystem for one event loop and its windows, which all share it, so SDL stays
// up until the last of them is gone. Only one exists per process at a time.
class SdlContext {
  public:
    // The user event the loop wakes on; its code says why.
    enum WakeCode : Sint32 { kWakeMessages = 0, kWakeRedraw = 1 };

    static util::Result<std::shared_ptr<SdlContext>> create();
    ~SdlContext();

    SdlContext(const SdlContext&) = delete;
    SdlContext& operator=(const SdlContext&) = delete;

    Uint32 wake_event_type() const { return wake_event_type_; }
    bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }
    // The video driver has no real windows (SDL's dummy and offscreen drivers).
    bool headless() const { return headless_; }

    // Safe from any thread.
    bool post_wake(WakeCode code) const;

    // The X connection SDL's windows live on (an Xlib Display*), once a window shows it. From
    // then on the loop waits for it itself: SDL's own wait has other threads wake it over a
    // second connection, and a server that is gone would end the process there.
    void adopt_x11_display(void* display);
    bool waits_itself() const { return x11_fd_ >= 0; }
    // Loop thread only: until the X connection or a wake-up has something, or `timeout_ms`.
    void wait(int timeout_ms);
    // Whether the X server went away under this process.
    static bool display_lost() { return X11ErrorFilter::connection_lost(); }
    // The same, and asks the server when nothing has been read from it since: the loop may
    // have ended for another reason first (the renderer lost its surface), and SDL would
    // then wait for ever on a window it closes. On the thread that makes SDL's calls.
    bool server_gone() const;

    // SDL windows are destroyed on the loop's thread: a window released elsewhere (the render
    // thread holding the last reference) waits for the loop's next turn.
    void destroy_window(SDL_Window* window);
    void destroy_deferred_windows();

  private:
    SdlContext(std::unique_ptr<X11ErrorFilter> x11_error_filter, Uint32 wake_event_type,
               bool headless, int wake_fd);

    // Outlives SDL's video subsystem: closing SDL's connections is when late errors arrive.
    std::unique_ptr<X11ErrorFilter> x11_error_filter_;
    Uint32 wake_event_type_;
    bool headless_;
    int wake_fd_;  // an eventfd that post_wake counts up; -1 when there is none
    int x11_fd_ = -1;
    void* x11_display_ = nullptr;
    std::thread::id loop_thread_;
    std::mutex deferred_mutex_;
    std::vector<SDL_Window*> deferred_;
};

}  // namespace core::platform
