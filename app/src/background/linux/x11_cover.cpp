#include "background/linux/x11_cover.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <deque>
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
    stack_.reset(read_stack(display_, root_, shape_event_ >= 0));
    changed_ = true;
    place_changed_ = true;
}

void CoverWatch::add_top_level(Window window, bool mapped_if_known) {
    if (stack_.find(window) != nullptr || !listed_on_root(display_, root_, window)) {
        return;
    }
    if (auto w = read_window(display_, window, shape_event_ >= 0)) {
        // A new window's map is still to be reported; one reparented here may be
        // mapped.
        w->mapped = mapped_if_known && w->mapped;
        stack_.created(std::move(*w));
        changed_ = true;
    }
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
                changed_ = true;
            }
            return;
        case MapNotify:
            if (event.xmap.event == root_) {
                stack_.mapped(event.xmap.window, true);
                changed_ = true;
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
                stack_.configured(c.window, c.x, c.y, c.width, c.height, c.border_width, c.above);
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
