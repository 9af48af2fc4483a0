/*
 * Maps a rectangle to clip space with no eye position: the view matrix is the identity and the
 * projection does all the work, display rotation included. resize and set_rotation change its
 * inputs and mark the camera dirty, while moving and turning do nothing.
 */
#include "engine/camera_orthographic.h"

#include <fmt/format.h>

#include <cmath>

namespace core::engine {

std::string CameraOrthographic::fmt() const {
    return ::fmt::format(
        "CameraOrthographic {{ left: {}, top: {}, right: {}, bottom: {}, near: {}, far: {}, "
        "rotation: {}, dirty: {} }}",
        left, top, right, bottom, znear, zfar, rotation, dirty);
}

glm::mat4 CameraOrthographic::view_matrix() const {
    return glm::mat4(1.0f);
}

glm::mat4 CameraOrthographic::projection_matrix() const {
    const float theta = rotation_radians(rotation);
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // The three differences are divisors, so opposite edges must differ, and so must znear and
    // zfar.
    const float rw = 1.0f / (right - left);
    const float rh = 1.0f / (bottom - top);
    const float r = 1.0f / (znear - zfar);
    const float a = -(left + right) * rw;
    const float b = -(top + bottom) * rh;

    glm::mat4 m(0.0f);
    m[0] = glm::vec4(2.0f * rw * c, 2.0f * rw * s, 0.0f, 0.0f);
    m[1] = glm::vec4(-2.0f * rh * s, 2.0f * rh * c, 0.0f, 0.0f);
    m[2] = glm::vec4(0.0f, 0.0f, r, 0.0f);
    // For edges 0 and 800, x = 0 lands at -1 and x = 800 at 1 before rotation. Depth is 0 at view
    // z = -znear and 1 at -zfar. The offsets a and b are rotated too, so the picture turns about
    // the screen centre.
    m[3] = glm::vec4(a * c - b * s, a * s + b * c, znear * r, 1.0f);
    return m;
}

void CameraOrthographic::resize(float x, float y, float width, float height) {
    left = x;
    top = y;
    right = x + width;
    bottom = y + height;
    dirty = true;
}

void CameraOrthographic::set_rotation(float display_rotation) {
    rotation = display_rotation;
    dirty = true;
}

// The orthographic camera has no eye to move or turn.
void CameraOrthographic::translate(glm::vec3) {}

glm::vec3 CameraOrthographic::position() const {
    return glm::vec3(0.0f);
}

void CameraOrthographic::rotate(float, float) {}

std::unique_ptr<Camera> CameraOrthographic::clone_box() const {
    return std::make_unique<CameraOrthographic>(*this);
}

std::pair<float, float> CameraOrthographic::yaw_pitch() const {
    return {0.0f, 0.0f};
}

void CameraOrthographic::set_yaw_pitch(float, float) {}

}  // namespace core::engine
