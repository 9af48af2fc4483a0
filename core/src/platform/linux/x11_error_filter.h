#pragma once

namespace core::platform {

// SDL wakes a loop that waits in SDL_WaitEvent with a client message sent on a second X
// connection. The server may handle that message only after the window it targets was
// destroyed on the first connection, and Xlib's default handler then ends the process over a
// harmless BadWindow. While one of these lives, exactly that error is dropped; every other
// error is logged and then reaches the handler that was installed before, unless that was
// Xlib's own, which would end the process over one failed request. Filters nest: the first
// one installs the handler, the last one puts the old one back.
//
// Xlib also ends the process with exit() when a connection to the X server breaks (the server
// went away), from whichever thread noticed, while the engine's threads still run and the
// process tears down under them. While a filter lives, a broken connection is recorded
// instead, and on the connections handed to survive_loss_of the Xlib call simply returns, so
// the event loop can see connection_lost() and end the program in order.
class X11ErrorFilter {
  public:
    X11ErrorFilter();
    ~X11ErrorFilter();

    X11ErrorFilter(const X11ErrorFilter&) = delete;
    X11ErrorFilter& operator=(const X11ErrorFilter&) = delete;

    // `display` is an Xlib Display*. Safe to call again for the same one.
    void survive_loss_of(void* display);

    // Whether a connection of this process to an X server broke while a filter lived.
    static bool connection_lost();
};

}  // namespace core::platform
