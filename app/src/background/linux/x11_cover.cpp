#include "background/linux/x11_cover.h"

#include <X11/Xutil.h>

#include <vector>

#include "background/linux/x11_desktop.h"
#include "util/log.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background::linux";

struct Box {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

std::optional<Box> viewable_box(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable || attributes.c_class != InputOutput) {
        return std::nullopt;
    }
    const long border = attributes.border_width;
    return Box{attributes.x, attributes.y, attributes.x + attributes.width + 2 * border,
               attributes.y + attributes.height + 2 * border};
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

// The window's own class, or that of the topmost client a frame holds.
std::optional<std::string> class_within(Display* display, Window window) {
    if (auto own = class_of(display, window)) {
        return own;
    }
    const std::vector<Window> children = children_of(display, window);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto inner = class_of(display, *it)) {
            return inner;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> covering_class(Display* display, Window root, Window window) {
    const std::optional<Box> covered = viewable_box(display, window);
    if (!covered) {
        return std::nullopt;
    }
    const std::vector<Window> stack = children_of(display, root);
    for (auto it = stack.rbegin(); it != stack.rend() && *it != window; ++it) {
        const std::optional<Box> box = viewable_box(display, *it);
        if (box && box->left <= covered->left && box->top <= covered->top &&
            box->right >= covered->right && box->bottom >= covered->bottom) {
            return class_within(display, *it);
        }
    }
    return std::nullopt;
}

void CoverWatch::on_visibility(int state, const core::engine::MessageHub& hub, DrawGate& gate) {
    const bool covered = state == VisibilityFullyObscured;
    if (covered == gate.covered()) {
        return;
    }
    if (covered) {
        const std::optional<std::string> by = covering_class(display_, root_, window_);
        const std::string what = by ? " by " + *by : std::string();
        if (!warned_) {
            warned_ = true;
            KLOG_WARN(
                kTarget,
                "The background window on {} is covered{}: nothing is drawn while none of it shows",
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
