#pragma once

#include <optional>

#include "base/rect.h"

namespace core::base {

struct UiNode;

// The motion of one scroll container that has been scrolled.
struct ScrollState {
    float velocity = 0.0f;    // fling speed of the offset, px/s, the finger's direction
    float overscroll = 0.0f;  // rubber band beyond the limits, px; an extra shift of the children
    float fade = 0.0f;        // scrollbar visibility, 1 shown, down one unit per second
};

// How far the node's children can scroll: its offset stays within [-range, 0].
float scroll_range(const UiNode& node);

// One finger step of `delta` px on content `content_height` tall in a view `view_height`
// tall: inside the limits the offset follows, beyond them the overscroll grows, damped the
// further it already reaches.
void apply_overscroll_drag(ScrollState& state, float& offset, float delta, float content_height,
                           float view_height);

// The fling speed after a finger step of `delta` px over `dt` s: a filter over the last
// few hundredths of a second.
float smooth_drag_velocity(float velocity, float delta, float dt);

// Where a container's scrollbar lies.
struct ScrollbarGeometry {
    Rect track;
    Rect thumb;
    float unit = 1.0f;          // pixels per unscaled pixel
    float track_length = 0.0f;  // L
    float thumb_length = 0.0f;  // T
    float range = 0.0f;         // how far the content scrolls
};

// None when the container has no size or nothing to scroll. `dragged` widens the track.
std::optional<ScrollbarGeometry> scrollbar_geometry(const Rect& container, float content_height,
                                                    float offset, bool dragged, float scale);

}  // namespace core::base
