#include "background/host_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "background/choose_monitor.h"
#include "background/host_attach.h"
#include "background/input/pointer_position.h"
#include "background/linux/x11_cover.h"
#include "background/linux/x11_desktop.h"
#include "background/linux/x11_host_names.h"
#include "background/linux/x11_monitor_watch.h"
#include "background/linux/x11_wm.h"
#include "background/linux/x11_wm_watch.h"
#include "background/raise_backoff.h"
#include "background/raw_window.h"
#include "platform/monitors.h"
#include "settings.h"
#include "util/log.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background::linux";

using core::engine::MessageHub;
using core::engine::MessageTarget;
namespace msg = core::engine::msg;

// Windows of other clients come and go between asking about them and using them; Xlib's
// default handler would end the process over the BadWindow that follows.
int ignore_x_error(Display*, XErrorEvent* error) {
    KLOG_DEBUG(kTarget, "X error {} on request {}", static_cast<int>(error->error_code),
               static_cast<int>(error->request_code));
    return 0;
}

using Clock = std::chrono::steady_clock;

// A manager that starts takes its selection, names its check window and only then its name
// settles: the host waits for a quiet moment before it looks.
constexpr Clock::duration kManagerSettle = std::chrono::milliseconds(500);
// How long a manager that lets go of the window may take to hand it back to the root.
constexpr Clock::duration kReleaseLimit = std::chrono::seconds(2);
// How long the manager may take to list the window (or the nudge) before the host goes on.
constexpr Clock::duration kListLimit = std::chrono::seconds(2);
// How long the nudge stays listed: the compositor restacks on its next frame or stack change.
constexpr Clock::duration kNudgeHold = std::chrono::milliseconds(500);

// The kind of window the running window manager needs.
enum class WindowKind {
    Unmanaged,  // override-redirect, stacked by the host itself below the icons
    Managed,    // a desktop window the manager keeps at the bottom
    Hidden,     // never mapped: the manager paints its own desktop over every window
};

WindowKind kind_for(const std::optional<WindowManager>& window_manager) {
    if (window_manager && paints_own_desktop(*window_manager)) {
        return WindowKind::Hidden;
    }
    if (window_manager && puts_unmanaged_on_top(*window_manager)) {
        return WindowKind::Managed;
    }
    return WindowKind::Unmanaged;
}

// A shared_ptr calls its deleter for a null pointer too, and XCloseDisplay(NULL) crashes.
struct DisplayCloser {
    void operator()(Display* display) const {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The host window's life on one X connection: the window, the desktop's pointer and the
// screen saver's state.
class HostWindow {
  public:
    HostWindow(Display* display, const core::platform::MonitorInfo& monitor,
               const std::optional<std::string>& output, std::shared_ptr<const MessageHub> hub,
               DrawGate& draw_gate)
        : display_(display),
          root_(DefaultRootWindow(display)),
          atoms_(DesktopAtoms::intern(display)),
          monitor_{monitor.left, monitor.top, monitor.right, monitor.bottom},
          monitor_watch_(display, root_, output, monitor_),
          window_manager_watch_(display, root_),
          monitor_name_(monitor.name),
          hub_(std::move(hub)),
          draw_gate_(draw_gate) {}

    Window create() {
        const std::optional<WindowManager> window_manager = running_window_manager(display_, root_);
        kind_ = kind_for(window_manager);
        map_order_ = window_manager && paints_desktops_in_map_order(*window_manager);
        if (kind_ == WindowKind::Managed) {
            KLOG_INFO(kTarget,
                      "{} keeps unmanaged windows on top: the background window is a "
                      "managed desktop window",
                      window_manager->name);
        }
        XSetWindowAttributes attributes{};
        // Else not managed: a window manager must neither frame nor move nor restack it.
        attributes.override_redirect = kind_ == WindowKind::Managed ? False : True;
        attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
        attributes.event_mask = StructureNotifyMask;
        const unsigned width = static_cast<unsigned>(monitor_.right - monitor_.left);
        const unsigned height = static_cast<unsigned>(monitor_.bottom - monitor_.top);
        window_ = XCreateWindow(display_, root_, monitor_.left, monitor_.top, width, height, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        cover_.emplace(display_, root_, window_, monitor_name_);
        let_presses_through();
        XClassHint hint{};
        std::string res_name = "drelvane";
        std::string res_class = kHostClass;
        hint.res_name = res_name.data();
        hint.res_class = res_class.data();
        XSetClassHint(display_, window_, &hint);
        XStoreName(display_, window_, kHostTitle);
        XChangeProperty(display_, window_, atoms_.name, atoms_.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kHostTitle),
                        static_cast<int>(std::strlen(kHostTitle)));
        // A window manager takes the first type it knows. GTK reads a lone type only, and an
        // icon view built on it (nemo) takes a lone desktop type for another program that
        // runs the desktop, and leaves the desktop without icons.
        const Atom types[] = {atoms_.type_desktop, atoms_.type_normal};
        XChangeProperty(display_, window_, atoms_.window_type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(types), 2);
        // A compositor takes a monitor-sized override-redirect window for a full-screen
        // overlay and shows it alone, unredirected; 2 asks it never to.
        const long never_unredirect = 2;
        XChangeProperty(display_, window_, atoms_.bypass, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&never_unredirect), 1);
        if (kind_ == WindowKind::Managed) {
            set_desktop_hints(display_, window_, monitor_.left, monitor_.top,
                              static_cast<int>(width), static_cast<int>(height));
        }
        const long pid = static_cast<long>(::getpid());
        XChangeProperty(display_, window_, atoms_.pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        // Restacking elsewhere is followed, to stay just below the icons, the root's own
        // changes, to stay on the monitor, and its properties, for a window manager that comes
        // later.
        XSelectInput(display_, root_,
                     SubstructureNotifyMask | StructureNotifyMask | PropertyChangeMask);
        monitor_watch_.select();
        window_manager_watch_.select();
        // One that started since it was asked about above is seen by this look.
        window_manager_due_ = Clock::now() + kManagerSettle;
        icons_ = find_icon_window(display_, atoms_, root_, monitor_);
        stack_below_icons(display_, window_, icons_);
        if (kind_ == WindowKind::Hidden) {
            // Whatever its kind, it would be painted over that desktop's icons and shelves.
            KLOG_INFO(kTarget,
                      "{} paints its own desktop below every window: the background window "
                      "stays hidden below it",
                      window_manager->name);
            cover_->hidden_below(window_manager->name + "'s desktop");
        } else {
            XMapWindow(display_, window_);
            mapped_as_managed();
        }
        restack(true);
        select_pointer();
        select_screen_saver();
        XSync(display_, False);
        return window_;
    }

    // Handles every event queued; false once the window is gone.
    bool handle_events() {
        const Clock::time_point now = Clock::now();
        if (release_limit_ && now >= *release_limit_) {
            // The manager never gave the window back: the host takes it.
            XReparentWindow(display_, window_, root_, monitor_.left, monitor_.top);
            finish_switch();
        }
        if (window_manager_due_ && now >= *window_manager_due_) {
            follow_window_manager();
        }
        if (nudge_due_ && now >= *nudge_due_) {
            advance_nudge(true);
        }
        do {
            while (XPending(display_) > 0) {
                XEvent event{};
                XNextEvent(display_, &event);
                if (!handle(event)) {
                    return false;
                }
            }
            // Once per batch: a window manager's change comes as several events. Its requests
            // may read further events into the queue, where a wait on the socket misses them.
            cover_->update(*hub_, draw_gate_);
        } while (XQLength(display_) > 0);
        return true;
    }

    // How long the loop may wait for events before handle_events has work of its own; -1:
    // as long as it takes.
    int wait_ms() const {
        std::optional<Clock::time_point> next = window_manager_due_;
        for (const std::optional<Clock::time_point>& due :
             {release_limit_, nudge_due_, cover_->due()}) {
            if (due && (!next || *due < *next)) {
                next = due;
            }
        }
        if (!next) {
            return -1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
    }

    void destroy() {
        drop_nudge();
        // The server paints the desktop's own background where the window was.
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }

  private:
    // Presses pass through to what lies below, as if the window were not there: a window
    // manager takes presses on the bare desktop only from the root with no child hit
    // (awesome's menu). The scene has them from raw events all the same.
    void let_presses_through() {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        if (!XShapeQueryExtension(display_, &event, &error) ||
            !XShapeQueryVersion(display_, &major, &minor) || (major == 1 && minor < 1)) {
            KLOG_WARN(kTarget,
                      "No input shapes: presses on the desktop of {} reach the background "
                      "window, not the window manager",
                      monitor_name_);
            return;
        }
        XShapeCombineRectangles(display_, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet,
                                Unsorted);
    }

    void select_pointer() {
        int event = 0;
        int error = 0;
        if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error)) {
            KLOG_WARN(kTarget, "No XInput extension, desktop clicks will not reach the drelvane");
            return;
        }
        // From 2.1 on, raw events reach every client that asks on the root at all times; a 2.0
        // client gets none while another one holds the pointer, as the window manager or the
        // icon view does from a press on the desktop to its release. The server answers with
        // the highest version both sides know.
        int major = 2;
        int minor = 2;
        if (XIQueryVersion(display_, &major, &minor) != Success) {
            KLOG_WARN(kTarget, "No XInput 2, desktop clicks will not reach the drelvane");
            xi_opcode_ = -1;
            return;
        }
        if (major == 2 && minor < 1) {
            KLOG_WARN(kTarget, "XInput {}.{} only, a drag on the desktop may end at its press",
                      major, minor);
        }
        // Raw events: nothing is grabbed, nothing swallowed.
        unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask_bits, XI_RawButtonPress);
        XISetMask(mask_bits, XI_RawButtonRelease);
        XISetMask(mask_bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(mask_bits)), mask_bits};
        XISelectEvents(display_, root_, &mask, 1);
    }

    void select_screen_saver() {
        int error = 0;
        if (!XScreenSaverQueryExtension(display_, &screen_saver_event_, &error)) {
            screen_saver_event_ = -1;
            return;
        }
        XScreenSaverSelectInput(display_, root_, ScreenSaverNotifyMask);
    }

    bool handle(XEvent& event) {
        cover_->on_event(event);
        if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_) {
            handle_pointer(event);
            return true;
        }
        if (screen_saver_event_ >= 0 && event.type == screen_saver_event_ + ScreenSaverNotify) {
            handle_screen_saver(reinterpret_cast<const XScreenSaverNotifyEvent&>(event));
            return true;
        }
        if (monitor_watch_.is_change(event)) {
            follow_monitor();
            return true;
        }
        if (window_manager_watch_.is_change(event)) {
            window_manager_due_ = Clock::now() + kManagerSettle;
            return true;
        }
        if (event.type == PropertyNotify && event.xproperty.window == root_ &&
            event.xproperty.atom == atoms_.client_stacking) {
            advance_nudge(false);
            return true;
        }
        switch (event.type) {
            case DestroyNotify:
                if (event.xdestroywindow.window == window_) {
                    return false;
                }
                if (event.xdestroywindow.window == icons_) {
                    icons_ = None;
                    restack(true);
                }
                return true;
            case ConfigureNotify:
                // Reported twice for our own window: to it, and to the root as its parent.
                if (event.xconfigure.window != window_) {
                    restack(false);
                } else if (event.xconfigure.event == root_) {
                    moved_by_others();
                } else if (event.xconfigure.event == window_) {
                    send_host_resize(*hub_, static_cast<std::uint32_t>(event.xconfigure.width),
                                     static_cast<std::uint32_t>(event.xconfigure.height), 1.0f);
                }
                return true;
            case MapNotify:
                if (event.xmap.window != window_) {
                    restack(true);
                    another_desktop_mapped(event.xmap.window);
                }
                return true;
            case UnmapNotify:
                if (event.xunmap.window != window_) {
                    restack(true);
                }
                return true;
            case CirculateNotify:
                restack(false);
                return true;
            case ReparentNotify:
                if (release_limit_ && event.xreparent.window == window_ &&
                    event.xreparent.parent == root_) {
                    finish_switch();
                }
                return true;
            default:
                return true;
        }
    }

    // Back below the icon window when something moved us or the icons; `find` looks for the
    // icon window again (one may have been mapped or unmapped).
    void restack(bool find) {
        if (release_limit_ || kind_ == WindowKind::Hidden) {
            return;  // not on the root, or never shown
        }
        if (kind_ == WindowKind::Managed) {
            // The manager keeps it at the bottom; a new desktop window may go below it.
            if (find) {
                request_lowest(display_, root_, window_);
            }
            return;
        }
        if (find) {
            icons_ = find_icon_window(display_, atoms_, root_, monitor_);
        }
        if (!stacked_below(display_, root_, window_, icons_)) {
            stack_below_icons(display_, window_, icons_);
        }
    }

    // A window manager may raise the window (metacity puts it above every frame); it goes
    // back down, unless the manager keeps at it.
    void moved_by_others() {
        if (kind_ != WindowKind::Unmanaged || release_limit_ ||
            stacked_below(display_, root_, window_, icons_)) {
            return;
        }
        switch (raise_backoff_.on_moved(RaiseBackoff::Clock::now())) {
            case RaiseBackoff::Answer::Lower:
                stack_below_icons(display_, window_, icons_);
                break;
            case RaiseBackoff::Answer::BackOff:
                KLOG_WARN(kTarget,
                          "Something keeps raising the background window on {}: it stays where "
                          "it was put",
                          monitor_name_);
                break;
            case RaiseBackoff::Answer::Ignore:
                break;
        }
    }

    // Another window manager may need another kind of window: the same window (the engine's
    // surface stays) is taken from the old one, made that kind and shown again.
    void follow_window_manager() {
        window_manager_due_.reset();
        const std::optional<WindowManager> window_manager = running_window_manager(display_, root_);
        const WindowKind wanted = kind_for(window_manager);
        // A new manager may raise as the old one did not: it is answered afresh.
        raise_backoff_ = RaiseBackoff{};
        map_order_ = window_manager && paints_desktops_in_map_order(*window_manager);
        const std::string name = !window_manager                ? std::string("none")
                                 : window_manager->name.empty() ? std::string("unnamed")
                                                                : window_manager->name;
        if (wanted == kind_ && !release_limit_) {
            KLOG_DEBUG(kTarget, "Window manager now {}: the background window stays as it is",
                       name);
            restack(true);
            return;
        }
        const char* what = wanted == WindowKind::Managed  ? "a managed desktop window"
                           : wanted == WindowKind::Hidden ? "hidden below the manager's own desktop"
                                                          : "an unmanaged window below the icons";
        KLOG_INFO(kTarget, "Window manager now {}: the background window on {} becomes {}", name,
                  monitor_name_, what);
        drop_nudge();
        if (kind_ == WindowKind::Managed) {
            // ICCCM's withdrawal: the manager lets go and hands the window back to the root.
            XWithdrawWindow(display_, window_, DefaultScreen(display_));
        } else if (kind_ == WindowKind::Unmanaged) {
            XUnmapWindow(display_, window_);
        }
        kind_ = wanted;
        if (kind_ == WindowKind::Hidden) {
            release_limit_.reset();
            cover_->hidden_below(name + "'s desktop");
            return;
        }
        cover_->hidden_below(std::nullopt);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = kind_ == WindowKind::Managed ? False : True;
        XChangeWindowAttributes(display_, window_, CWOverrideRedirect, &attributes);
        if (kind_ == WindowKind::Managed) {
            set_desktop_hints(display_, window_, monitor_.left, monitor_.top,
                              monitor_.right - monitor_.left, monitor_.bottom - monitor_.top);
        }
        // Mapped inside the old manager's frame it would stay there: it waits for the root.
        release_limit_ = Clock::now() + kReleaseLimit;
        if (top_level_of(display_, root_, window_) == window_) {
            finish_switch();
        }
    }

    // The window is back on the root: shown as its new kind.
    void finish_switch() {
        release_limit_.reset();
        XMoveResizeWindow(display_, window_, monitor_.left, monitor_.top,
                          static_cast<unsigned>(monitor_.right - monitor_.left),
                          static_cast<unsigned>(monitor_.bottom - monitor_.top));
        if (kind_ == WindowKind::Unmanaged) {
            icons_ = find_icon_window(display_, atoms_, root_, monitor_);
            stack_below_icons(display_, window_, icons_);
        }
        XMapWindow(display_, window_);
        mapped_as_managed();
        restack(true);
        XFlush(display_);
    }

    // A compositor that paints desktop windows in the order they were mapped puts the new
    // window over an icon view mapped before it, though the stack has it below. Once the
    // manager lists the window below the icon view, a nudge makes it restack what it paints.
    void mapped_as_managed() {
        if (kind_ != WindowKind::Managed || !map_order_) {
            return;
        }
        drop_nudge();
        nudge_stage_ = NudgeStage::ListHost;
        nudge_due_ = Clock::now() + kListLimit;
    }

    // An icon view mapped while the manager still lists it below this window (as it lists
    // a new desktop window at first) is left painted below it, most often when this window's
    // own nudge ends just then: the nudge runs again once the manager lists this one lowest.
    void another_desktop_mapped(Window mapped) {
        if (kind_ != WindowKind::Managed || !map_order_ || mapped == nudge_ ||
            is_host_window(display_, mapped) || !is_desktop_type(display_, atoms_, mapped)) {
            return;
        }
        mapped_as_managed();
    }

    // `late`: the stage's time is up, go on without what it waits for.
    void advance_nudge(bool late) {
        const Clock::time_point now = Clock::now();
        switch (nudge_stage_) {
            case NudgeStage::Idle:
                return;
            case NudgeStage::ListHost: {
                const std::vector<Window> clients = stacked_clients(display_, root_);
                auto at = std::find(clients.begin(), clients.end(), window_);
                const bool lowest =
                    at != clients.end() && std::all_of(clients.begin(), at, [&](Window below) {
                        return is_host_window(display_, below);
                    });
                if (!lowest && !late) {
                    return;
                }
                nudge_ = create_restack_nudge(display_, root_, monitor_.left, monitor_.top);
                XMapWindow(display_, nudge_);
                XFlush(display_);
                nudge_stage_ = NudgeStage::ListNudge;
                nudge_due_ = now + kListLimit;
                return;
            }
            case NudgeStage::ListNudge: {
                const std::vector<Window> clients = stacked_clients(display_, root_);
                if (!late && std::find(clients.begin(), clients.end(), nudge_) == clients.end()) {
                    return;
                }
                nudge_stage_ = NudgeStage::Hold;
                nudge_due_ = now + kNudgeHold;
                return;
            }
            case NudgeStage::Hold:
                if (late) {
                    KLOG_DEBUG(kTarget,
                               "Desktop windows on {} restacked as the manager stacks them",
                               monitor_name_);
                    drop_nudge();
                }
                return;
        }
    }

    void drop_nudge() {
        if (nudge_ != None) {
            XDestroyWindow(display_, nudge_);
            XFlush(display_);
            nudge_ = None;
        }
        nudge_stage_ = NudgeStage::Idle;
        nudge_due_.reset();
    }

    // The window's ConfigureNotify then gives the engine the new viewport.
    void follow_monitor() {
        const auto moved = monitor_watch_.changed();
        if (!moved) {
            return;
        }
        monitor_ = *moved;
        const int width = monitor_.right - monitor_.left;
        const int height = monitor_.bottom - monitor_.top;
        KLOG_INFO(kTarget, "Monitor is now {}x{} at {},{}", width, height, monitor_.left,
                  monitor_.top);
        XMoveResizeWindow(display_, window_, monitor_.left, monitor_.top,
                          static_cast<unsigned>(width), static_cast<unsigned>(height));
    }

    void handle_pointer(XEvent& event) {
        if (!XGetEventData(display_, &event.xcookie)) {
            return;
        }
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        std::optional<DesktopMouse> kind;
        if (event.xcookie.evtype == XI_RawButtonPress && raw->detail == Button1) {
            kind = DesktopMouse::LeftDown;
        } else if (event.xcookie.evtype == XI_RawButtonRelease && raw->detail == Button1) {
            kind = DesktopMouse::LeftUp;
        } else if (event.xcookie.evtype == XI_RawMotion && pressed_.load()) {
            kind = DesktopMouse::Move;  // only a drag needs the pointer's place
        }
        XFreeEventData(display_, &event.xcookie);
        if (!kind) {
            return;
        }
        // Raw events carry no position: the server says where the pointer is now and which
        // of the root's children is under it.
        Window root = None;
        Window child = None;
        int x = 0;
        int y = 0;
        int wx = 0;
        int wy = 0;
        unsigned int buttons = 0;
        if (!XQueryPointer(display_, root_, &root, &child, &x, &y, &wx, &wy, &buttons)) {
            return;
        }
        const auto on_desktop = [&](std::int32_t px, std::int32_t py) {
            // An input-only window (mutter's guard over the screen) shows what lies below.
            const Window seen =
                child == None ? None : drawn_child_at(display_, root_, child, px, py);
            // A managed host may sit in a frame of the manager's, several levels deep.
            return seen == None || seen == window_ || seen == icons_ ||
                   (kind_ == WindowKind::Managed &&
                    seen == top_level_of(display_, root_, window_)) ||
                   is_desktop_type(display_, atoms_, seen);
        };
        const auto sent = desktop_pointer_event(*kind, monitor_, x, y, pressed_, on_desktop,
                                                touch_animation_active());
        if (sent) {
            if (sent->phase == 0) {
                KLOG_DEBUG(kTarget, "Desktop press at {},{}", x, y);
            }
            hub_->send(MessageTarget::Main, *sent);
        }
    }

    // Blanking, and the server's own pattern where it cannot blank, are the screen going off;
    // an external screen saver (a locker) is the session being locked.
    void handle_screen_saver(const XScreenSaverNotifyEvent& event) {
        std::optional<std::uint8_t> state;
        if (event.state == ScreenSaverOn) {
            saver_locked_ = event.kind == ScreenSaverExternal;
            state = saver_locked_ ? 2 : 0;
        } else if (event.state == ScreenSaverOff) {
            state = saver_locked_ ? 3 : 1;
        }
        if (state && unlock_animation_active()) {
            hub_->send(MessageTarget::Main, msg::Presence{*state});
        }
    }

    Display* display_;
    Window root_;
    DesktopAtoms atoms_;
    ScreenRect monitor_;
    MonitorWatch monitor_watch_;
    WindowManagerWatch window_manager_watch_;
    std::string monitor_name_;
    std::shared_ptr<const MessageHub> hub_;
    DrawGate& draw_gate_;
    Window window_ = None;
    std::optional<CoverWatch> cover_;
    Window icons_ = None;
    int xi_opcode_ = -1;
    int screen_saver_event_ = -1;
    std::atomic<bool> pressed_{false};
    bool saver_locked_ = false;
    RaiseBackoff raise_backoff_;
    WindowKind kind_ = WindowKind::Unmanaged;
    std::optional<Clock::time_point> window_manager_due_;  // when to look at the manager again
    std::optional<Clock::time_point> release_limit_;       // while the old manager lets go of it
    // The nudge that makes a map-order compositor restack: waiting for the manager to list the
    // host at the bottom, then the nudge, then holding it listed a moment.
    enum class NudgeStage { Idle, ListHost, ListNudge, Hold };
    bool map_order_ = false;
    NudgeStage nudge_stage_ = NudgeStage::Idle;
    Window nudge_ = None;
    std::optional<Clock::time_point> nudge_due_;
};

}  // namespace

HostWindowControl::HostWindowControl() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wake_.store(fd >= 0 ? static_cast<std::uintptr_t>(fd) : 0);
}

HostWindowControl::~HostWindowControl() {
    if (const std::uintptr_t fd = wake_.load()) {
        ::close(static_cast<int>(fd));
    }
}

void HostWindowControl::request_end() {
    end_requested_.store(true);
    if (const std::uintptr_t fd = wake_.load()) {
        const std::uint64_t one = 1;
        (void)!::write(static_cast<int>(fd), &one, sizeof(one));
    }
}

core::util::Result<void> run_host_window(const std::optional<std::string>& output,
                                         std::shared_ptr<const MessageHub> hub,
                                         HostWindowControl& control) {
    auto monitor = choose_monitor(core::platform::list_monitors(), output);
    if (!monitor.ok()) {
        return monitor.error();
    }
    DisplayPtr display(XOpenDisplay(nullptr));
    // The surface gets a connection of its own: the render thread presents on it while this
    // thread runs its loop on the other one. The second may fail where the first did not (too
    // few descriptors, the server at its client limit, the server gone in between).
    DisplayPtr second(XOpenDisplay(nullptr));
    if (!display || !second) {
        return core::util::Error::text("cannot open the X display");
    }
    const std::shared_ptr<Display> surface_display(std::move(second));
    XSetErrorHandler(&ignore_x_error);
    const int wake = static_cast<int>(control.wake());
    if (wake == 0) {
        return core::util::Error::text("cannot create the host window's wake-up");
    }

    HostWindow host(display.get(), *monitor, output, hub, control.draw_gate());
    const Window window = host.create();
    const std::uint32_t width = static_cast<std::uint32_t>(monitor->right - monitor->left);
    const std::uint32_t height = static_cast<std::uint32_t>(monitor->bottom - monitor->top);
    KLOG_INFO(kTarget, "X11 background window on {} {}x{}", monitor->name, width, height);
    attach_host_window(
        *hub,
        std::make_shared<const RawWindow>(
            static_cast<core::platform::NativeHandle>(window),
            reinterpret_cast<core::platform::NativeHandle>(surface_display.get()), surface_display),
        width, height, 1.0f);

    bool alive = true;
    while (alive && !control.end_requested()) {
        alive = host.handle_events();
        if (!alive) {
            break;
        }
        pollfd polled[2] = {{ConnectionNumber(display.get()), POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(polled, 2, host.wait_ms()) < 0 && errno != EINTR) {
            break;
        }
        if ((polled[0].revents & (POLLHUP | POLLERR)) != 0) {
            break;
        }
    }
    if (alive) {
        host.destroy();
    }
    return core::util::Ok();
}

}  // namespace drelvane::background
