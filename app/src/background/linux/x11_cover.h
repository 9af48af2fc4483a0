#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>

#include "background/draw_gate.h"
#include "engine/message_hub.h"

namespace drelvane::background {

// The class (WM_CLASS) of the topmost window that covers all of `window`, a child of `root`;
// a window manager's frame is named by the client inside it. Nothing when no single window
// covers it, or the one that does has no class.
std::optional<std::string> covering_class(Display* display, Window root, Window window);

// Follows the X server's visibility reports of the host window: while it is fully obscured
// (an icon view's opaque desktop, an application covering the monitor) the engine draws
// nothing; it draws again at once when any part of it shows. The first cover is a warning in
// the log, later ones are not.
class CoverWatch {
  public:
    CoverWatch(Display* display, Window root, Window window, std::string monitor)
        : display_(display), root_(root), window_(window), monitor_(std::move(monitor)) {}

    // `state` is the report's VisibilityUnobscured, VisibilityPartiallyObscured or
    // VisibilityFullyObscured.
    void on_visibility(int state, const core::engine::MessageHub& hub, DrawGate& gate);

  private:
    Display* display_;
    Window root_;
    Window window_;
    std::string monitor_;
    bool warned_ = false;
};

}  // namespace drelvane::background
