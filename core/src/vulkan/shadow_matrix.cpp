#include "vulkan/shadow_matrix.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <optional>

namespace core::vulkan {

namespace {

// Below this sine of the angle between light and up, the side axis is mostly rounding noise.
constexpr float kMinSine = 1e-3f;

bool finite(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Unit vector along v, or nothing when v has no usable direction.
std::optional<glm::vec3> normalised(glm::vec3 v) {
    if (!finite(v)) {
        return std::nullopt;
    }
    const float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return std::nullopt;
    }
    const glm::vec3 unit = v / length;
    return finite(unit) ? std::optional(unit) : std::nullopt;
}

glm::vec3 side_axis(glm::vec3 forward, glm::vec3 up) {
    if (const auto unit_up = normalised(up)) {
        const glm::vec3 side = glm::cross(forward, *unit_up);
        const float sine = glm::length(side);
        if (sine > kMinSine) {
            return side / sine;
        }
    }
    // The same choice the update thread makes; either axis is far from a light it is picked
    // for.
    const glm::vec3 fallback =
        std::abs(forward.y) > 0.99f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    return glm::normalize(glm::cross(forward, fallback));
}

}  // namespace

glm::mat4 compute_shadow_light_matrix(const ShadowLight& light, glm::vec3 focus, glm::vec3 up) {
    // No usable direction: straight down, the engine's light when a scene has none.
    const glm::vec3 forward = normalised(light.direction).value_or(glm::vec3(0.0f, -1.0f, 0.0f));
    const float e = light.extent;
    const glm::vec3 eye = focus - forward * (e / 2.0f);

    // Right-handed look-at from the eye along the light; forward is taken from the light
    // itself so that a zero extent (eye on the focus) still has a direction.
    const glm::vec3 s = side_axis(forward, up);
    const glm::vec3 u = glm::cross(s, forward);
    glm::mat4 view(1.0f);  // [column][row]
    view[0][0] = s.x;
    view[1][0] = s.y;
    view[2][0] = s.z;
    view[0][1] = u.x;
    view[1][1] = u.y;
    view[2][1] = u.z;
    view[0][2] = -forward.x;
    view[1][2] = -forward.y;
    view[2][2] = -forward.z;
    view[3][0] = -glm::dot(s, eye);
    view[3][1] = -glm::dot(u, eye);
    view[3][2] = glm::dot(forward, eye);

    // Orthographic box [-e, e]^2 with view depth -near..-far mapped to 0..1.
    const float n = light.near_plane;
    const float f = light.far_plane;
    glm::mat4 projection(1.0f);
    projection[0][0] = 1.0f / e;
    projection[1][1] = 1.0f / e;
    projection[2][2] = 1.0f / (n - f);
    projection[3][2] = n / (n - f);

    return projection * view;
}

}  // namespace core::vulkan
