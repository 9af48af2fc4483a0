/*
 * Turns a position, yaw and pitch into a view matrix, and a field of view, aspect and near plane
 * into a projection without a far plane. The setters change these values and mark the camera
 * dirty; both matrices are computed anew on each call.
 */
#include "engine/camera_perspective.h"

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace core::engine {

namespace {

// The constructor, rotate and set_yaw_pitch all pass the pitch through here, because view_matrix
// needs a direction that is not vertical.
float clamp_pitch(float pitch) {
    return std::clamp(pitch, -CameraPerspective::kPitchLimit, CameraPerspective::kPitchLimit);
}

}  // namespace

CameraPerspective::CameraPerspective(glm::vec3 position, float yaw, float pitch, float fovy,
                                     float aspect, float znear)
    : position_(position),
      yaw_(yaw),
      pitch_(clamp_pitch(pitch)),
      fovy_(fovy),
      aspect_(aspect),
      znear_(znear) {}

std::string CameraPerspective::fmt() const {
    return ::fmt::format(
        "CameraPerspective {{ position: [{}, {}, {}], yaw: {}, pitch: {}, fovy: {}, aspect: {}, "
        "znear: {}, rotation: {}, dirty: {} }}",
        position_.x, position_.y, position_.z, yaw_, pitch_, fovy_, aspect_, znear_, rotation_,
        dirty_);
}

glm::mat4 CameraPerspective::view_matrix() const {
    const float yaw = yaw_ * kDegreesToRadians;
    const float pitch = pitch_ * kDegreesToRadians;
    // Yaw 0 with pitch 0 looks along +x, and yaw -90 looks along -z.
    const glm::vec3 dir(std::cos(pitch) * std::cos(yaw), std::sin(pitch),
                        std::cos(pitch) * std::sin(yaw));
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    const glm::vec3 f = glm::normalize(dir);
    // Looking straight up or down would make this cross product vanish and leave nothing to
    // normalize. The next one needs no normalizing, as side and f are perpendicular unit vectors.
    const glm::vec3 side = glm::normalize(glm::cross(f, up));
    const glm::vec3 u = glm::cross(side, f);

    // Rows (side, -side.p), (u, -u.p), (-f, f.p), (0, 0, 0, 1), stored by column.
    glm::mat4 m(1.0f);
    for (int i = 0; i < 3; ++i) {
        m[i] = glm::vec4(side[i], u[i], -f[i], 0.0f);
    }
    m[3] = glm::vec4(-glm::dot(side, position_), -glm::dot(u, position_), glm::dot(f, position_),
                     1.0f);
    return m;
}

glm::mat4 CameraPerspective::projection_matrix() const {
    float a = fovy_ * kDegreesToRadians;
    // On a portrait display the horizontal field of view becomes fovy.
    if (aspect_ < 1.0f) {
        // With fovy 60 and aspect 0.5 the vertical angle grows to about 98 degrees; fx is then
        // 1.732, which is 1 / tan(30), so the horizontal angle is 60.
        a = 2.0f * std::atan(std::tan(a / 2.0f) / aspect_);
    }
    const float f = 1.0f / std::tan(a / 2.0f);
    const float theta = rotation_radians(rotation_);
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const float fx = f / aspect_;

    glm::mat4 m(0.0f);
    m[0] = glm::vec4(fx * c, fx * s, 0.0f, 0.0f);
    // The y scale is negative because view space has y up and clip space has y down; the rotation
    // is applied after that flip.
    m[1] = glm::vec4(f * s, -f * c, 0.0f, 0.0f);
    m[2] = glm::vec4(0.0f, 0.0f, -1.0f, -1.0f);
    // With w equal to the distance ahead, depth comes out as 1 - znear / distance: 0 on the near
    // plane and approaching 1 far away. For znear 0.1, a point at distance 1 gets 0.9.
    m[3] = glm::vec4(0.0f, 0.0f, -znear_, 0.0f);
    return m;
}

void CameraPerspective::resize(float, float, float width, float height) {
    // An empty rectangle would make the aspect infinite or NaN and poison both matrices; keep
    // the last good aspect until a real size arrives.
    if (width > 0.0f && height > 0.0f) {
        aspect_ = width / height;
    }
    dirty_ = true;
}

void CameraPerspective::set_rotation(float rotation) {
    rotation_ = rotation;
    dirty_ = true;
}

void CameraPerspective::translate(glm::vec3 delta) {
    position_ += delta;
    dirty_ = true;
}

void CameraPerspective::rotate(float yaw_delta, float pitch_delta) {
    yaw_ += yaw_delta;
    pitch_ = clamp_pitch(pitch_ + pitch_delta);
    dirty_ = true;
}

std::unique_ptr<Camera> CameraPerspective::clone_box() const {
    return std::make_unique<CameraPerspective>(*this);
}

void CameraPerspective::set_yaw_pitch(float yaw, float pitch) {
    yaw_ = yaw;
    pitch_ = clamp_pitch(pitch);
    dirty_ = true;
}

}  // namespace core::engine
