#include "engine/scene.h"

#include "engine/camera.h"

namespace core::engine {

Scene::Scene(std::uint64_t scene_id, const CameraOrthographic& initial_camera)
    : id(scene_id), camera(initial_camera.clone_box()) {}
Scene::~Scene() = default;
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;

Scene::Scene(std::uint64_t scene_id) : id(scene_id) {}

Scene Scene::clone() const {
    Scene copy(id);
    copy.camera = camera->clone_box();
    copy.meshes = meshes;
    copy.textures = textures;
    copy.pipelines = pipelines;
    copy.next_entity_id = next_entity_id;
    copy.shadow_params = shadow_params;
    copy.interaction_enabled = interaction_enabled;
    copy.refresh_on_camera_change = refresh_on_camera_change;
    copy.fixed_viewport = fixed_viewport;
    copy.viewport_rect = viewport_rect;
    return copy;
}

}  // namespace core::engine
