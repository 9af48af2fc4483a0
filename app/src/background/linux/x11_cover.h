#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "background/draw_gate.h"
#include "background/window_cover.h"
#include "engine/message_hub.h"

namespace drelvane::background {

// The class (WM_CLASS) of what hides all of `window`, a child of `root`, as the
// server's stack is now: of the one window that hides it alone, or else of
// every window that hides part of it, joined by commas. A window manager's
// frame is named by the client inside it, however deep. Nothing when some of
// the window shows, or when what hides it has no class.
std::optional<std::string> covering_class(Display* display, Window root, Window window);

// Follows the stack of the root's children (maps, unmaps, moves, restacks,
// shapes) and pauses the engine while the host window is hidden under them (an
// icon view's opaque desktop, an application over the monitor, windows side by
// side). The server's own visibility reports cannot be used: under a compositor
// it says every window is unobscured. While a compositing manager runs (it may
// start and end at any time), a window it blends below full opacity hides
// nothing, and one with an alpha channel only what it says is opaque: a
// transparent icon view shows what lies below it. One that says nothing is
// looked at where it lies over the window, when it shows and when it draws, at
// most twice a second: a desktop that paints its own wallpaper hides it. The
// first cover is a warning in the log, later ones are not.
class CoverWatch {
  public:
    // The root's SubstructureNotify and the window's StructureNotify must be
    // selected.
    CoverWatch(Display* display, Window root, Window window, std::string monitor);

    // Every event of the connection; those about the root's children and the
    // window's own place are taken in.
    void on_event(const XEvent& event);

    // After a batch of events, and when `due`: pauses or resumes the drawing when
    // the cover came or went.
    void update(const core::engine::MessageHub& hub, DrawGate& gate);

    // When `update` has a window to look at again though no event comes.
    std::optional<std::chrono::steady_clock::time_point> due() const;

    // The window is kept below what `by` paints over every window, where no stack of
    // windows shows it: covered from now on; with nothing, the stack tells again.
    void hidden_below(std::optional<std::string> by);

  private:
    using Clock = std::chrono::steady_clock;

    // A top-level window whose opacity is followed, with the client inside it, whose
    // properties count as well.
    struct Followed {
        Window top = None;
        Window client = None;
        XID damage = None;  // reports its drawing, while it has an alpha channel
        bool look = false;  // what it shows is to be looked at again
        Clock::time_point next_look{};
    };

    void start();
    void follow_compositor();
    // Its client, its opacity and, with an alpha channel, where it says it is opaque; their
    // changes are followed from now on.
    void read_client(Window top_level);
    void read_opacity(const Followed& followed);
    Followed* followed(Window window);
    void forget(Window top_level, bool destroyed);
    void look_again();
    void look_at_windows();
    bool looks_opaque(const StackedWindow& window, const Followed& followed);
    bool has_alpha(Window window) const;
    void add_top_level(Window window, bool mapped_if_known);
    void find_place();

    Display* display_;
    Window root_;
    Window window_;
    std::string monitor_;
    int shape_event_ = -1;
    int fixes_event_ = -1;
    int damage_event_ = -1;
    Atom compositor_selection_ = None;
    Atom opaque_atom_ = None;
    Atom opacity_atom_ = None;
    std::vector<Followed> followed_;
    bool started_ = false;
    bool changed_ = true;
    bool place_changed_ = true;
    WindowStack stack_;
    Window top_level_;  // the root's child that holds the window: itself, or a frame
    CoverBox place_;    // the window's own pixels, in the root's coordinates
    bool warned_ = false;
    std::optional<std::string> hidden_by_;
};

}  // namespace drelvane::background
