#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <utility>

namespace core::engine {

// The camera of one scene. Matrices are column-major; clip space is Vulkan's (x right, y down,
// depth 0..1) and view space is right-handed looking along -z. The display rotation, in quarter
// turns, is applied inside projection_matrix so the renderer never has to know about it.
class Camera {
  public:
    virtual ~Camera() = default;

    // Debug text: "Name { field: value, ... }".
    virtual std::string fmt() const = 0;
    virtual glm::mat4 view_matrix() const = 0;
    virtual glm::mat4 projection_matrix() const = 0;
    // Adapts to a new camera rectangle; marks the camera changed.
    virtual void resize(float x, float y, float width, float height) = 0;
    // Display rotation in quarter turns; marks the camera changed.
    virtual void set_rotation(float rotation) = 0;
    virtual void translate(glm::vec3 delta) = 0;
    virtual glm::vec3 position() const = 0;
    // Deltas in degrees.
    virtual void rotate(float yaw_delta, float pitch_delta) = 0;
    virtual std::unique_ptr<Camera> clone_box() const = 0;
    // (yaw, pitch) in degrees.
    virtual std::pair<float, float> yaw_pitch() const = 0;
    virtual void set_yaw_pitch(float yaw, float pitch) = 0;
    // True when the camera changed since the last clear_dirty.
    virtual bool is_dirty() const = 0;
    virtual void clear_dirty() = 0;

  protected:
    Camera() = default;
    Camera(const Camera&) = default;
    Camera& operator=(const Camera&) = default;
};

// Degrees to radians with the f32 factor used everywhere in the engine.
inline constexpr float kDegreesToRadians = 0.017453292f;

// Angle of a display rotation given in quarter turns.
inline float rotation_radians(float quarter_turns) {
    return quarter_turns * 90.0f * kDegreesToRadians;
}

}  // namespace core::engine
