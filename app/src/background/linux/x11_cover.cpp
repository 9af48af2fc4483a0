#include "background/linux/x11_cover.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "background/linux/x11_desktop.h"
#include "util/log.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background::linux";

// How far below a frame its client is looked for: kwin nests it two levels
// down, decorations and wrappers of other managers a few more at most.
constexpr int kClientDepth = 6;
constexpr std::size_t kClientSearch = 256;

bool shape_extension(Display* display, int* event_base) {
    int error = 0;
    return XShapeQueryExtension(display, event_base, &error) != 0;
}

// None while the window is a plain rectangle (or cannot be asked).
std::optional<std::vector<CoverBox>> bounding_shape(Display* display, Window window) {
    Bool bounding = False;
    Bool clip = False;
    int ignored = 0;
    unsigned int unsigned_ignored = 0;
    if (XShapeQueryExtents(display, window, &bounding, &ignored, &ignored, &unsigned_ignored,
                           &unsigned_ignored, &clip, &ignored, &ignored, &unsigned_ignored,
                           &unsigned_ignored) == 0 ||
        !bounding) {
        return std::nullopt;
    }
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
    std::vector<CoverBox> boxes;
    boxes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rects[i];
        boxes.push_back({r.x, r.y, r.x + static_cast<std::int64_t>(r.width),
                         r.y + static_cast<std::int64_t>(r.height)});
    }
    if (rects != nullptr) {
        XFree(rects);
    }
    return boxes;
}

std::optional<StackedWindow> read_window(Display* display, Window window, bool shapes) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return std::nullopt;
    }
    StackedWindow out;
    out.id = window;
    out.x = attributes.x;
    out.y = attributes.y;
    out.width = attributes.width;
    out.height = attributes.height;
    out.border = attributes.border_width;
    out.mapped = attributes.map_state != IsUnmapped;
    out.input_only = attributes.c_class == InputOnly;
    // A 32-bit visual is one with an alpha channel.
    out.alpha = !out.input_only && attributes.depth == 32;
    if (shapes && !out.input_only) {
        // Selected before it is read: a change after the read is reported.
        XShapeSelectInput(display, window, ShapeNotifyMask);
        out.shape = bounding_shape(display, window);
    }
    return out;
}

std::vector<StackedWindow> read_stack(Display* display, Window root, bool shapes) {
    std::vector<StackedWindow> stack;
    for (Window child : children_of(display, root)) {
        if (auto w = read_window(display, child, shapes)) {
            stack.push_back(std::move(*w));
        }
    }
    return stack;
}

std::optional<CoverBox> place_of(Display* display, Window root, Window window) {
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    Window child = None;
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0) {
        return std::nullopt;
    }
    return CoverBox{x, y, x + static_cast<std::int64_t>(attributes.width),
                    y + static_cast<std::int64_t>(attributes.height)};
}

std::optional<std::string> class_of(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return std::nullopt;
    }
    std::optional<std::string> name;
    if (hint.res_class != nullptr && hint.res_class[0] != '\0') {
        name = hint.res_class;
    }
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

// The class of the application behind a top-level window. A window manager
// marks the clients it manages with WM_STATE, and frames may carry a class of
// their own (or decoration windows beside the client may), so the client is
// looked for first, breadth first, topmost child first; without one, the first
// window that has a class names it.
std::optional<std::string> class_within(Display* display, Window top_level) {
    const Atom wm_state = XInternAtom(display, "WM_STATE", True);
    std::deque<std::pair<Window, int>> queue{{top_level, 0}};
    std::optional<std::string> first_named;
    std::size_t seen = 0;
    while (!queue.empty() && seen < kClientSearch) {
        const auto [window, depth] = queue.front();
        queue.pop_front();
        ++seen;
        if (wm_state != None && has_property(display, window, wm_state)) {
            if (auto name = class_of(display, window)) {
                return name;
            }
        }
        if (!first_named) {
            first_named = class_of(display, window);
        }
        if (depth < kClientDepth) {
            const std::vector<Window> children = children_of(display, window);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                queue.emplace_back(*it, depth + 1);
            }
        }
    }
    return first_named;
}

// The client a window manager marks with WM_STATE inside `top_level` (breadth first, topmost
// child first), or else `top_level` itself.
Window client_within(Display* display, Window top_level) {
    const Atom wm_state = XInternAtom(display, "WM_STATE", True);
    if (wm_state == None) {
        return top_level;
    }
    std::deque<std::pair<Window, int>> queue{{top_level, 0}};
    std::size_t seen = 0;
    while (!queue.empty() && seen < kClientSearch) {
        const auto [window, depth] = queue.front();
        queue.pop_front();
        ++seen;
        if (has_property(display, window, wm_state)) {
            return window;
        }
        if (depth < kClientDepth) {
            const std::vector<Window> children = children_of(display, window);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                queue.emplace_back(*it, depth + 1);
            }
        }
    }
    return top_level;
}

// What `client` says of itself is opaque (_NET_WM_OPAQUE_REGION: x, y, width, height per
// rectangle), relative to the inner corner of `top_level`, which holds it. None when it does
// not say.
std::optional<std::vector<CoverBox>> opaque_region(Display* display, Atom property,
                                                   Window top_level, Window client) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, client, property, 0, 4096, False, XA_CARDINAL, &actual, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<CoverBox>> region;
    int dx = 0;
    int dy = 0;
    Window child = None;
    if (actual == XA_CARDINAL && format == 32 &&
        (client == top_level ||
         XTranslateCoordinates(display, client, top_level, 0, 0, &dx, &dy, &child) != 0)) {
        // Format 32 comes as longs; the values are signed.
        const auto* values = reinterpret_cast<const long*>(data);
        region.emplace();
        for (unsigned long i = 0; i + 3 < count; i += 4) {
            const std::int64_t x = static_cast<std::int32_t>(values[i]) + std::int64_t{dx};
            const std::int64_t y = static_cast<std::int32_t>(values[i + 1]) + std::int64_t{dy};
            region->push_back({x, y, x + static_cast<std::uint32_t>(values[i + 2]),
                               y + static_cast<std::uint32_t>(values[i + 3])});
        }
    }
    XFree(data);
    return region;
}

int screen_of(Display* display, Window root) {
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        if (RootWindow(display, screen) == root) {
            return screen;
        }
    }
    return DefaultScreen(display);
}

// The selection a compositing manager of the root's screen owns while it runs.
Atom compositor_selection(Display* display, Window root) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen_of(display, root));
    return XInternAtom(display, name.c_str(), False);
}

// The classes of the windows, in their order, each once, joined by commas.
std::optional<std::string> classes_of(Display* display, const std::vector<std::uint64_t>& ids) {
    std::vector<std::string> names;
    for (std::uint64_t id : ids) {
        if (auto name = class_within(display, static_cast<Window>(id))) {
            if (std::find(names.begin(), names.end(), *name) == names.end()) {
                names.push_back(*name);
            }
        }
    }
    if (names.empty()) {
        return std::nullopt;
    }
    std::string joined = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        joined += ", " + names[i];
    }
    return joined;
}

// Whether `window` is among the root's children. The compositor's overlay
// window is reported as created and mapped on the root like any child, but is
// never listed among them: it shows what the compositor paints, all of which
// the stack already holds.
bool listed_on_root(Display* display, Window root, Window window) {
    const std::vector<Window> children = children_of(display, root);
    return std::find(children.begin(), children.end(), window) != children.end();
}

}  // namespace

std::optional<std::string> covering_class(Display* display, Window root, Window window) {
    int shape_event = 0;
    WindowStack stack;
    stack.reset(read_stack(display, root, shape_extension(display, &shape_event)));
    stack.set_compositor(XGetSelectionOwner(display, compositor_selection(display, root)) != None);
    const Atom opaque = XInternAtom(display, "_NET_WM_OPAQUE_REGION", False);
    for (const StackedWindow& w : std::vector<StackedWindow>(stack.windows())) {
        if (w.alpha) {
            const auto top = static_cast<Window>(w.id);
            stack.made_opaque(w.id,
                              opaque_region(display, opaque, top, client_within(display, top)));
        }
    }
    const std::optional<CoverBox> place = place_of(display, root, window);
    if (!place) {
        return std::nullopt;
    }
    const Window top = top_level_of(display, root, window);
    const auto by = stack.covering(top != None ? top : window, *place);
    return by ? classes_of(display, *by) : std::nullopt;
}

CoverWatch::CoverWatch(Display* display, Window root, Window window, std::string monitor)
    : display_(display),
      root_(root),
      window_(window),
      monitor_(std::move(monitor)),
      top_level_(window) {}

void CoverWatch::start() {
    started_ = true;
    if (!shape_extension(display_, &shape_event_)) {
        shape_event_ = -1;
    }
    opaque_atom_ = XInternAtom(display_, "_NET_WM_OPAQUE_REGION", False);
    compositor_selection_ = compositor_selection(display_, root_);
    int error = 0;
    int major = 5;
    int minor = 0;
    // Selected before the owner is read: a change after the read is reported.
    if (XFixesQueryExtension(display_, &fixes_event_, &error) != 0 &&
        XFixesQueryVersion(display_, &major, &minor) != 0) {
        XFixesSelectSelectionInput(display_, root_, compositor_selection_,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        fixes_event_ = -1;
        KLOG_DEBUG(kTarget, "No XFixes: a compositor that starts or ends later is not seen");
    }
    follow_compositor();
    stack_.reset(read_stack(display_, root_, shape_event_ >= 0));
    clients_.clear();
    for (const StackedWindow& w : stack_.windows()) {
        if (w.alpha) {
            read_opaque(static_cast<Window>(w.id));
        }
    }
    changed_ = true;
    place_changed_ = true;
}

void CoverWatch::follow_compositor() {
    const bool running = XGetSelectionOwner(display_, compositor_selection_) != None;
    if (running != stack_.compositor()) {
        if (running) {
            KLOG_DEBUG(kTarget, "A compositor blends the windows");
        } else {
            KLOG_DEBUG(kTarget, "No compositor blends the windows");
        }
        stack_.set_compositor(running);
        changed_ = true;
    }
}

void CoverWatch::read_opaque(Window top_level) {
    forget_clients_of(top_level);
    const Window client = client_within(display_, top_level);
    if (client != window_) {
        // Selected before it is read, as the shapes are.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, client, &attributes) != 0) {
            XSelectInput(display_, client, attributes.your_event_mask | PropertyChangeMask);
        }
        clients_.emplace_back(client, top_level);
    }
    stack_.made_opaque(top_level, opaque_region(display_, opaque_atom_, top_level, client));
    changed_ = true;
}

void CoverWatch::forget_clients_of(Window top_level) {
    std::erase_if(clients_, [top_level](const auto& c) { return c.second == top_level; });
}

void CoverWatch::add_top_level(Window window, bool mapped_if_known) {
    if (stack_.find(window) != nullptr || !listed_on_root(display_, root_, window)) {
        return;
    }
    if (auto w = read_window(display_, window, shape_event_ >= 0)) {
        // A new window's map is still to be reported; one reparented here may be
        // mapped.
        w->mapped = mapped_if_known && w->mapped;
        const bool alpha = w->alpha;
        stack_.created(std::move(*w));
        if (alpha) {
            read_opaque(window);
        }
        changed_ = true;
    }
}

bool CoverWatch::has_alpha(Window window) const {
    const StackedWindow* w = stack_.find(window);
    return w != nullptr && w->alpha;
}

void CoverWatch::find_place() {
    const Window top = top_level_of(display_, root_, window_);
    top_level_ = top != None ? top : window_;
    if (auto place = place_of(display_, root_, window_)) {
        place_ = *place;
    }
    place_changed_ = false;
}

void CoverWatch::on_event(const XEvent& event) {
    if (!started_) {
        start();
    }
    if (fixes_event_ >= 0 && event.type == fixes_event_ + XFixesSelectionNotify) {
        if (reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection ==
            compositor_selection_) {
            follow_compositor();
        }
        return;
    }
    if (shape_event_ >= 0 && event.type == shape_event_ + ShapeNotify) {
        const auto& shape = reinterpret_cast<const XShapeEvent&>(event);
        if (shape.kind == ShapeBounding && stack_.find(shape.window) != nullptr) {
            stack_.reshaped(shape.window,
                            shape.shaped ? bounding_shape(display_, shape.window) : std::nullopt);
            changed_ = true;
        }
        return;
    }
    switch (event.type) {
        case CreateNotify:
            if (event.xcreatewindow.parent == root_) {
                add_top_level(event.xcreatewindow.window, false);
            }
            return;
        case DestroyNotify:
            if (event.xdestroywindow.event == root_) {
                stack_.destroyed(event.xdestroywindow.window);
                forget_clients_of(event.xdestroywindow.window);
                changed_ = true;
            }
            return;
        case MapNotify:
            if (event.xmap.event == root_) {
                stack_.mapped(event.xmap.window, true);
                // A frame holds its client by the time it shows.
                if (has_alpha(event.xmap.window)) {
                    read_opaque(event.xmap.window);
                }
                changed_ = true;
            }
            return;
        case PropertyNotify:
            if (event.xproperty.atom == opaque_atom_) {
                const auto it = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) {
                    return c.first == event.xproperty.window;
                });
                if (it != clients_.end()) {
                    read_opaque(it->second);
                }
            }
            return;
        case UnmapNotify:
            if (event.xunmap.event == root_) {
                stack_.mapped(event.xunmap.window, false);
                changed_ = true;
            }
            return;
        case ConfigureNotify: {
            const XConfigureEvent& c = event.xconfigure;
            if (c.event == root_) {
                const StackedWindow* before = stack_.find(c.window);
                // Resized, its client may have moved inside it (a frame's decorations
                // come or go).
                const bool resized = before != nullptr && before->alpha &&
                                     (before->width != c.width || before->height != c.height);
                stack_.configured(c.window, c.x, c.y, c.width, c.height, c.border_width, c.above);
                if (resized) {
                    read_opaque(c.window);
                }
                changed_ = true;
                place_changed_ = place_changed_ || c.window == top_level_;
            } else if (c.event == window_) {
                place_changed_ = true;
                changed_ = true;
            }
            return;
        }
        case CirculateNotify:
            if (event.xcirculate.event == root_) {
                stack_.circulated(event.xcirculate.window, event.xcirculate.place == PlaceOnTop);
                changed_ = true;
            }
            return;
        case ReparentNotify: {
            const XReparentEvent& r = event.xreparent;
            if (r.event == root_ && r.parent == root_) {
                add_top_level(r.window, true);
            } else if (r.event == root_) {
                stack_.destroyed(r.window);
                forget_clients_of(r.window);
            }
            if (r.event == root_ || r.window == window_) {
                changed_ = true;
                place_changed_ = true;
            }
            return;
        }
        default:
            return;
    }
}

void CoverWatch::hidden_below(std::optional<std::string> by) {
    hidden_by_ = std::move(by);
    changed_ = true;
}

void CoverWatch::update(const core::engine::MessageHub& hub, DrawGate& gate) {
    if (!started_) {
        start();
    }
    if (!changed_) {
        return;
    }
    changed_ = false;
    if (place_changed_) {
        find_place();
    }
    const auto by = hidden_by_ ? std::optional<std::vector<std::uint64_t>>()
                               : stack_.covering(top_level_, place_);
    const bool covered = hidden_by_ || by.has_value();
    if (covered == gate.covered()) {
        return;
    }
    if (covered) {
        const std::optional<std::string> names =
            hidden_by_ ? hidden_by_ : classes_of(display_, *by);
        const std::string what = names ? " by " + *names : std::string();
        if (!warned_) {
            warned_ = true;
            KLOG_WARN(kTarget,
                      "The background window on {} is covered{}: nothing is drawn "
                      "while none of it shows",
                      monitor_, what);
        } else {
            KLOG_DEBUG(kTarget, "The background window on {} is covered{}", monitor_, what);
        }
    } else {
        KLOG_DEBUG(kTarget, "The background window on {} shows again", monitor_);
    }
    gate.set_covered(covered, hub);
}

}  // namespace drelvane::background
