#pragma once

#include "engine/camera.h"

namespace core::engine {

// A yaw-and-pitch camera with an infinite far plane. Yaw turns around +y; pitch is kept in
// [-89, 89] degrees so the view basis never degenerates.
class CameraPerspective final : public Camera {
  public:
    static constexpr float kPitchLimit = 89.0f;

    // Angles in degrees; aspect = width / height. The pitch is clamped.
    CameraPerspective(glm::vec3 position, float yaw, float pitch, float fovy, float aspect,
                      float znear);

    std::string fmt() const override;
    glm::mat4 view_matrix() const override;
    glm::mat4 projection_matrix() const override;
    void resize(float x, float y, float width, float height) override;
    void set_rotation(float rotation) override;
    void translate(glm::vec3 delta) override;
    glm::vec3 position() const override { return position_; }
    void rotate(float yaw_delta, float pitch_delta) override;
    std::unique_ptr<Camera> clone_box() const override;
    std::pair<float, float> yaw_pitch() const override { return {yaw_, pitch_}; }
    void set_yaw_pitch(float yaw, float pitch) override;
    bool is_dirty() const override { return dirty_; }
    void clear_dirty() override { dirty_ = false; }

    float fovy() const { return fovy_; }
    float aspect() const { return aspect_; }
    float znear() const { return znear_; }
    float rotation() const { return rotation_; }

  private:
    glm::vec3 position_;
    float yaw_;
    float pitch_;
    float fovy_;
    float aspect_;
    float znear_;
    float rotation_ = 0.0f;
    bool dirty_ = true;
};

}  // namespace core::engine
