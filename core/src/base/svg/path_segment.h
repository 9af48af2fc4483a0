#pragma once

#include <glm/vec2.hpp>

namespace core::base {

// One parsed path command. The code is a float because the shader reads it from a float block.
struct PathSegment {
    static constexpr float kMove = 1.0f;   // p0 = point
    static constexpr float kLine = 2.0f;   // p0 = point
    static constexpr float kCubic = 3.0f;  // p0, p1 = control points, p2 = end point
    static constexpr float kClose = 4.0f;  // no points

    glm::vec2 p0{0.0f};
    glm::vec2 p1{0.0f};
    glm::vec2 p2{0.0f};
    float code = 0.0f;

    bool operator==(const PathSegment&) const = default;
};

}  // namespace core::base
