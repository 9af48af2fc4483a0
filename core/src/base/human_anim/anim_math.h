#pragma once

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

// Small math vocabulary shared by the skeleton, the poses and the clips. Kept in its own
// namespace so that generic names such as `smoothstep` do not leak into core::base.
namespace core::base::human_anim {

inline constexpr float kTwoPi = 6.2831855f;

// glm's quaternion constructor takes w first; everything here speaks (x, y, z, w).
inline glm::quat quat_xyzw(float x, float y, float z, float w) {
    return glm::quat(w, x, y, z);
}

inline glm::quat qx(float a) {
    return quat_xyzw(std::sin(a * 0.5f), 0.0f, 0.0f, std::cos(a * 0.5f));
}
inline glm::quat qy(float a) {
    return quat_xyzw(0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f));
}
inline glm::quat qz(float a) {
    return quat_xyzw(0.0f, 0.0f, std::sin(a * 0.5f), std::cos(a * 0.5f));
}

inline const glm::quat kIdentityQuat = quat_xyzw(0.0f, 0.0f, 0.0f, 1.0f);

// x must already lie in [0, 1].
inline float smoothstep(float x) {
    return x * x * (3.0f - 2.0f * x);
}
inline float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}
// Clamped smoothstep.
inline float ss(float x) {
    return smoothstep(clamp01(x));
}

// Fractional part in [0, 1); a tiny negative input must not round up to exactly 1.
inline float frac(float x) {
    const float f = x - std::floor(x);
    return f >= 1.0f ? 0.0f : f;
}

inline glm::mat4 translation(float x, float y, float z) {
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(x, y, z, 1.0f);
    return m;
}
inline glm::mat4 translation(const glm::vec3& v) {
    return translation(v.x, v.y, v.z);
}

inline glm::mat4 rotation_x(float a) {
    const float c = std::cos(a);
    const float s = std::sin(a);
    glm::mat4 m(1.0f);
    m[1] = glm::vec4(0.0f, c, s, 0.0f);
    m[2] = glm::vec4(0.0f, -s, c, 0.0f);
    return m;
}

inline glm::mat4 rotation_z(float a) {
    const float c = std::cos(a);
    const float s = std::sin(a);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(c, s, 0.0f, 0.0f);
    m[1] = glm::vec4(-s, c, 0.0f, 0.0f);
    return m;
}

inline glm::mat4 rotation(const glm::quat& q) {
    return glm::mat4_cast(q);
}

}  // namespace core::base::human_anim
