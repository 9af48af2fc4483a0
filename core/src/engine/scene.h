#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/camera_orthographic.h"
#include "engine/mesh.h"
#include "vulkan/pipeline_desc.h"

namespace core::vulkan {
class Texture;
}  // namespace core::vulkan

namespace core::engine {

// One drawable world: camera, named meshes, textures and pipelines, entities, light, pointer
// interaction and an optional retained UI. Always used under its own lock in the registry.
class Scene {
  public:
    // Every field at its initial value; the camera is a copy of `initial_camera`.
    Scene(std::uint64_t scene_id, const CameraOrthographic& initial_camera);
    ~Scene();
    Scene(Scene&&) noexcept;
    Scene& operator=(Scene&&) noexcept;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Deep copy for a scene that travels inside a message: the camera and the UI are copied,
    // meshes, textures and GPU buffers stay shared.
    Scene clone() const;

  private:
    explicit Scene(std::uint64_t scene_id);  // without a camera; clone() fills it in

  public:
    std::uint64_t id = 0;
    std::unique_ptr<Camera> camera;
    std::unordered_map<std::string, Mesh> meshes;
    std::unordered_map<std::string, std::shared_ptr<vulkan::Texture>> textures;
    std::unordered_map<std::string, vulkan::PipelineDesc> pipelines;
    std::uint64_t next_entity_id = 0;
    std::array<std::array<float, 4>, 3> shadow_params{};
    bool interaction_enabled = true;
    bool refresh_on_camera_change = true;
    std::optional<std::array<float, 4>> fixed_viewport;
    std::array<float, 4> viewport_rect{};
};

}  // namespace core::engine
