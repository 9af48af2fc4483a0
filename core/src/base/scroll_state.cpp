/*
 * Computes scroll motion and scrollbar layout from plain numbers, without keeping state of its
 * own. An offset is 0 at the top of the content and -range at its end, and whatever a drag pushes
 * past either limit goes into the overscroll instead.
 */
#include "base/scroll_state.h"

#include <algorithm>
#include <cmath>

#include "base/ui_node.h"

namespace core::base {

float scroll_range(const UiNode& node) {
    return std::max(node.content_size.y - node.layout_rect.height, 0.0f);
}

void apply_overscroll_drag(ScrollState& state, float& offset, float delta, float content_height,
                           float view_height) {
    const float range = std::max(content_height - view_height, 0.0f);
    const float damping = std::exp(-std::abs(state.overscroll) / 96.0f);
    if (range <= 0.0f) {
        offset = 0.0f;
        state.overscroll += delta * damping;
        return;
    }
    const float moved = offset + delta;
    if (moved > 0.0f) {
        // Only the part past the limit is damped: offset -10 and delta 30 leave 20, taken whole at
        // overscroll 0 but times 0.37 at 96.
        state.overscroll += moved * damping;
        offset = 0.0f;
    } else if (moved < -range) {
        state.overscroll += (range + moved) * damping;
        offset = -range;
    } else {
        offset = moved;
        state.overscroll = 0.0f;
    }
}

float smooth_drag_velocity(float velocity, float delta, float dt) {
    // The lower bound keeps the division finite when two events share a timestamp. At 1/60 s, a is
    // about 0.43, so the new sample weighs 0.57.
    const float d = std::clamp(dt, 1.0f / 240.0f, 1.0f / 15.0f);
    const float a = std::exp(-d / 0.02f);
    return (delta / d) * (1.0f - a) + a * velocity;
}

std::optional<ScrollbarGeometry> scrollbar_geometry(const Rect& r, float content_height,
                                                    float offset, bool dragged, float scale) {
    ScrollbarGeometry g;
    g.unit = scale > 0.0f ? scale : 1.0f;
    const float margin = 2.0f * g.unit;
    const float width = (dragged ? 10.0f : 6.0f) * g.unit;
    g.track_length = std::max(r.height - 2.0f * margin, 0.0f);
    g.range = std::max(content_height - r.height, 0.0f);
    if (r.height <= 0.0f || g.range <= 0.0f || r.width <= 0.0f) {
        return std::nullopt;
    }
    g.track = {r.x + r.width - width - margin, r.y + margin, width, g.track_length};
    const float size_ratio = std::min(std::max(r.height / content_height, 0.0f), 1.0f);
    const float position_ratio = std::min(std::max(-offset / g.range, 0.0f), 1.0f);
    // At least 48 units long, but never longer than the track. A 400 px view of 1600 px content at
    // scale 1 has a 396 px track and a 99 px thumb; offset -600 of range 1200 puts it halfway
    // along the free 297 px.
    g.thumb_length =
        std::min(std::max(size_ratio * g.track_length, std::min(48.0f * g.unit, g.track_length)),
                 g.track_length);
    const float free_length = std::max(g.track_length - g.thumb_length, 0.0f);
    g.thumb = {g.track.x + 0.25f * width, g.track.y + position_ratio * free_length, 0.5f * width,
               g.thumb_length};
    return g;
}

}  // namespace core::base
