#pragma once

namespace core::base {

// The motion of one scroll container that has been scrolled.
struct ScrollState {
    float velocity = 0.0f;    // fling speed of the offset, px/s, the finger's direction
    float overscroll = 0.0f;  // rubber band beyond the limits, px; an extra shift of the children
    float fade = 0.0f;        // scrollbar visibility, 1 shown, down one unit per second
};

}  // namespace core::base
