#pragma once

#include <array>

namespace core::base {

// (x, y, width, height) in window pixels, origin top left, y growing downwards.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    std::array<float, 4> to_array() const { return {x, y, width, height}; }

    bool operator==(const Rect&) const = default;
};

}  // namespace core::base
