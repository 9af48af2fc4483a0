#include "background/linux/x11_cover.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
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

// What a window shows is looked at on a grid of this many rows and columns over the host, one
// image of a row each, and no more often than this for one window however often it draws.
constexpr int kLookRows = 9;
constexpr int kLookColumns = 16;
constexpr std::chrono::milliseconds kLookGap{500};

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

// Whether `window` says how opaque a compositor is to show it: none when it does not say, else
// whether that is below full opacity.
std::optional<bool> below_full_opacity(Display* display, Atom property, Window window) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &actual, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<bool> below;
    if (actual == XA_CARDINAL && format == 32 && count == 1) {
        below =
            static_cast<std::uint32_t>(*reinterpret_cast<const unsigned long*>(data)) < 0xffffffffu;
    }
    XFree(data);
    return below;
}

// A manager copies a client's opacity to its frame, where compositors read it; a compositor
// that is the manager reads the client's. The frame's counts where it has one.
bool translucent(Display* display, Atom property, Window top_level, Window client) {
    std::optional<bool> below = below_full_opacity(display, property, top_level);
    if (!below && client != top_level) {
        below = below_full_opacity(display, property, client);
    }
    return below.value_or(false);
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
    const Atom opacity = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    for (const StackedWindow& w : std::vector<StackedWindow>(stack.windows())) {
        if (!w.mapped || w.input_only) {
            continue;
        }
        const auto top = static_cast<Window>(w.id);
        const Window client = client_within(display, top);
        stack.made_translucent(w.id, translucent(display, opacity, top, client));
        if (w.alpha) {
            stack.made_opaque(w.id, opaque_region(display, opaque, top, client));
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
    opacity_atom_ = XInternAtom(display_, "_NET_WM_WINDOW_OPACITY", False);
    compositor_selection_ = compositor_selection(display_, root_);
    int error = 0;
    if (XDamageQueryExtension(display_, &damage_event_, &error) == 0) {
        damage_event_ = -1;
        KLOG_DEBUG(kTarget, "No Damage: a window with an alpha channel is looked at once shown");
    }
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
    followed_.clear();
    for (const StackedWindow& w : std::vector<StackedWindow>(stack_.windows())) {
        if (w.mapped && !w.input_only) {
            read_client(static_cast<Window>(w.id));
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
        // Drawing was not followed while nothing blended the windows.
        look_again();
    }
}

CoverWatch::Followed* CoverWatch::followed(Window window) {
    const auto it = std::find_if(followed_.begin(), followed_.end(), [window](const Followed& f) {
        return f.top == window || f.client == window;
    });
    return it == followed_.end() ? nullptr : &*it;
}

void CoverWatch::read_client(Window top_level) {
    const StackedWindow* w = stack_.find(top_level);
    if (w == nullptr || top_level == top_level_) {
        return;
    }
    auto it = std::find_if(followed_.begin(), followed_.end(),
                           [top_level](const Followed& f) { return f.top == top_level; });
    if (it == followed_.end()) {
        followed_.push_back({top_level});
        it = followed_.end() - 1;
    }
    Followed& f = *it;
    f.client = client_within(display_, top_level);
    // Selected before they are read, as the shapes are.
    for (Window watched : {f.top, f.client}) {
        XWindowAttributes attributes{};
        if (watched != window_ && XGetWindowAttributes(display_, watched, &attributes) != 0) {
            XSelectInput(display_, watched, attributes.your_event_mask | PropertyChangeMask);
        }
    }
    if (w->alpha && damage_event_ >= 0 && f.damage == None) {
        f.damage = XDamageCreate(display_, top_level, XDamageReportNonEmpty);
    }
    f.look = w->alpha;
    read_opacity(f);
}

void CoverWatch::read_opacity(const Followed& f) {
    stack_.made_translucent(f.top, translucent(display_, opacity_atom_, f.top, f.client));
    if (has_alpha(f.top)) {
        stack_.made_opaque(f.top, opaque_region(display_, opaque_atom_, f.top, f.client));
    }
    changed_ = true;
}

void CoverWatch::forget(Window top_level, bool destroyed) {
    std::erase_if(followed_, [&](const Followed& f) {
        if (f.top != top_level) {
            return false;
        }
        // The server drops a destroyed window's damage itself.
        if (f.damage != None && !destroyed) {
            XDamageDestroy(display_, f.damage);
        }
        return true;
    });
}

void CoverWatch::look_again() {
    for (Followed& f : followed_) {
        f.look = f.look || has_alpha(f.top);
    }
}

void CoverWatch::look_at_windows() {
    if (!stack_.compositor()) {
        return;  // what an unblended window shows does not matter: it hides what is below
    }
    const Clock::time_point now = Clock::now();
    for (Followed& f : followed_) {
        if (!f.look || now < f.next_look) {
            continue;
        }
        f.look = false;
        const StackedWindow* w = stack_.find(f.top);
        // What it says, or its opacity, decides; a window shown again is looked at then.
        if (w == nullptr || !w->mapped || !w->alpha || w->opaque || w->translucent) {
            continue;
        }
        f.next_look = now + kLookGap;
        const bool opaque = looks_opaque(*w, f);
        if (opaque != w->looks_opaque) {
            KLOG_DEBUG(kTarget, "Window {:#x} shows {} over the background window", f.top,
                       opaque ? "opaque" : "see-through");
            stack_.seen_opaque(f.top, opaque);
            changed_ = true;
        }
    }
}

// Whether the window's pixels over the host are opaque at every point of a sparse grid. It is
// only asked while a compositor runs: the window's own pixmap then holds what it shows.
bool CoverWatch::looks_opaque(const StackedWindow& w, const Followed& f) {
    const CoverBox inner{w.x + w.border, w.y + w.border, w.x + w.border + w.width,
                         w.y + w.border + w.height};
    const CoverBox box{std::max(inner.left, place_.left), std::max(inner.top, place_.top),
                       std::min(inner.right, place_.right), std::min(inner.bottom, place_.bottom)};
    if (box.empty()) {
        return false;  // a move over the host is a look again
    }
    if (f.damage != None) {
        // Before the look: what is drawn after it is reported.
        XDamageSubtract(display_, f.damage, None, None);
    }
    XWindowAttributes top{};
    XWindowAttributes client{};
    if (XGetWindowAttributes(display_, f.top, &top) == 0 || top.visual == nullptr ||
        (f.client != f.top &&
         (XGetWindowAttributes(display_, f.client, &client) == 0 || client.depth != top.depth))) {
        // A client of another depth is not in its frame's pixmap.
        return false;
    }
    const unsigned long colour =
        top.visual->red_mask | top.visual->green_mask | top.visual->blue_mask;
    const unsigned long alpha = ~colour & ((1ul << top.depth) - 1);
    if (alpha == 0) {
        return false;
    }
    const std::vector<CoverBox> region = w.region();
    const auto inside = [&](std::int64_t x, std::int64_t y) {
        return std::any_of(region.begin(), region.end(), [&](const CoverBox& b) {
            return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        });
    };
    const std::int64_t width = box.right - box.left;
    const std::int64_t height = box.bottom - box.top;
    int seen = 0;
    for (int row = 0; row < kLookRows; ++row) {
        const std::int64_t y = box.top + (2 * row + 1) * height / (2 * kLookRows);
        XImage* image = XGetImage(display_, f.top, static_cast<int>(box.left - inner.left),
                                  static_cast<int>(y - inner.top), static_cast<unsigned>(width), 1,
                                  AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        bool opaque = true;
        for (int column = 0; column < kLookColumns && opaque; ++column) {
            const std::int64_t x = box.left + (2 * column + 1) * width / (2 * kLookColumns);
            if (inside(x, y)) {
                ++seen;
                opaque = (XGetPixel(image, static_cast<int>(x - box.left), 0) & alpha) == alpha;
            }
        }
        XDestroyImage(image);
        if (!opaque) {
            return false;
        }
    }
    return seen > 0;
}

std::optional<std::chrono::steady_clock::time_point> CoverWatch::due() const {
    std::optional<Clock::time_point> next;
    if (!stack_.compositor()) {
        return next;
    }
    for (const Followed& f : followed_) {
        if (f.look && (!next || f.next_look < *next)) {
            next = f.next_look;
        }
    }
    return next;
}

void CoverWatch::add_top_level(Window window, bool mapped_if_known) {
    if (stack_.find(window) != nullptr || !listed_on_root(display_, root_, window)) {
        return;
    }
    if (auto w = read_window(display_, window, shape_event_ >= 0)) {
        // A new window's map is still to be reported; one reparented here may be
        // mapped.
        w->mapped = mapped_if_known && w->mapped;
        const bool drawn = !w->input_only;
        stack_.created(std::move(*w));
        if (drawn) {
            read_client(window);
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
        if (*place != place_) {
            look_again();  // what shows over the host is elsewhere now
        }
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
            if (Followed* f = followed(shape.window); f != nullptr && has_alpha(f->top)) {
                f->look = true;
            }
            changed_ = true;
        }
        return;
    }
    if (damage_event_ >= 0 && event.type == damage_event_ + XDamageNotify) {
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        if (Followed* f = followed(damage.drawable); f != nullptr && f->damage == damage.damage) {
            f->look = true;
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
                forget(event.xdestroywindow.window, true);
                changed_ = true;
            }
            return;
        case MapNotify:
            if (event.xmap.event == root_) {
                stack_.mapped(event.xmap.window, true);
                // A frame holds its client by the time it shows.
                read_client(event.xmap.window);
                changed_ = true;
            }
            return;
        case PropertyNotify:
            if (event.xproperty.atom == opaque_atom_ || event.xproperty.atom == opacity_atom_) {
                if (Followed* f = followed(event.xproperty.window)) {
                    f->look = has_alpha(f->top);
                    read_opacity(*f);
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
                const bool alpha = before != nullptr && before->alpha;
                // Resized, its client may have moved inside it (a frame's decorations
                // come or go).
                const bool resized =
                    alpha && (before->width != c.width || before->height != c.height);
                const bool moved = alpha && (before->x != c.x || before->y != c.y);
                stack_.configured(c.window, c.x, c.y, c.width, c.height, c.border_width, c.above);
                if (resized) {
                    read_client(c.window);
                } else if (Followed* f = followed(c.window); moved && f != nullptr) {
                    f->look = true;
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
                forget(r.window, false);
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
    if (place_changed_) {
        find_place();
    }
    look_at_windows();
    if (!changed_) {
        return;
    }
    changed_ = false;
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
