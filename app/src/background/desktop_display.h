#pragma once

#include <memory>

#include "util/result.h"

namespace drelvane::background {

// Whether this session has a display to put a desktop background on. Linux: the X display
// opens, else the error names it ("cannot open the X display \":1\""). Windows: always, since
// a session always has its desktop; a missing shell shows in the children instead.
core::util::Result<void> check_desktop_display();

// Whether windows on this display can show the frames drawn in them, else why not. Linux: not
// on an X server that joins several screens with Xinerama, which leaves its Present extension
// off; the graphics driver presents through it, and its requests for it close the connection.
// Windows: always.
core::util::Result<void> check_window_presentation();

// A connection to the session's display, kept to learn when the display goes away. Linux: a
// connection to the X server, lost once the server ends (at the end of the session, or when
// it crashes). Windows: never lost; the end of a session reaches a process in other ways.
class DesktopDisplayWatch {
  public:
    // Fails as check_desktop_display does.
    static core::util::Result<DesktopDisplayWatch> open();

    DesktopDisplayWatch(DesktopDisplayWatch&&) noexcept;
    DesktopDisplayWatch& operator=(DesktopDisplayWatch&&) noexcept;
    DesktopDisplayWatch(const DesktopDisplayWatch&) = delete;
    DesktopDisplayWatch& operator=(const DesktopDisplayWatch&) = delete;
    ~DesktopDisplayWatch();

    // Whether the connection was lost; never waits. Once lost, it stays lost.
    bool lost();

    struct State;

  private:
    explicit DesktopDisplayWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace drelvane::background
