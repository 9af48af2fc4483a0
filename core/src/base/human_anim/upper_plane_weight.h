#pragma once

namespace core::base {

// Weight of the head region for a rest-pose point: 1 on and above the plane between the neck
// base and the jaw pivot, fading to 0 at 0.035 below it. x does not count.
float upper_plane_weight(bool variant, float x, float y, float z);

}  // namespace core::base
