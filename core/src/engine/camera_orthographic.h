#pragma once

#include "engine/camera.h"

namespace core::engine {

// The camera of every scene: maps the rectangle (left, top)..(right, bottom) to the whole clip
// square, top edge at the top of the screen. The planes are named znear/zfar because the Windows
// headers define `near` and `far` as empty macros.
struct CameraOrthographic final : Camera {
    float left;
    float top;
    float right;
    float bottom;
    float znear;
    float zfar;
    float rotation;  // display rotation in quarter turns
    bool dirty;

    CameraOrthographic(float left_edge, float top_edge, float right_edge, float bottom_edge,
                       float near_plane, float far_plane, float display_rotation, bool is_dirty)
        : left(left_edge),
          top(top_edge),
          right(right_edge),
          bottom(bottom_edge),
          znear(near_plane),
          zfar(far_plane),
          rotation(display_rotation),
          dirty(is_dirty) {}

    std::string fmt() const override;
    glm::mat4 view_matrix() const override;
    glm::mat4 projection_matrix() const override;
    void resize(float x, float y, float width, float height) override;
    void set_rotation(float display_rotation) override;
    void translate(glm::vec3 delta) override;
    glm::vec3 position() const override;
    void rotate(float yaw_delta, float pitch_delta) override;
    std::unique_ptr<Camera> clone_box() const override;
    std::pair<float, float> yaw_pitch() const override;
    void set_yaw_pitch(float yaw, float pitch) override;
    bool is_dirty() const override { return dirty; }
    void clear_dirty() override { dirty = false; }
};

}  // namespace core::engine
