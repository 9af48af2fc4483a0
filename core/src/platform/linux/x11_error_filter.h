#pragma once

namespace core::platform {

// SDL wakes a loop that waits in SDL_WaitEvent with a client message sent on a second X
// connection. The server may handle that message only after the window it targets was
// destroyed on the first connection, and Xlib's default handler then ends the process over a
// harmless BadWindow. While one of these lives, exactly that error is dropped; every other
// error still reaches the handler that was installed before.
class X11ErrorFilter {
  public:
    X11ErrorFilter();
    ~X11ErrorFilter();

    X11ErrorFilter(const X11ErrorFilter&) = delete;
    X11ErrorFilter& operator=(const X11ErrorFilter&) = delete;
};

}  // namespace core::platform
