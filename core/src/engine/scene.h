#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/camera.h"
#include "engine/camera_orthographic.h"
#include "engine/engine_message.h"
#include "engine/entity.h"
#include "engine/entity_builder.h"
#include "engine/interaction.h"
#include "engine/mesh.h"
#include "engine/scene_ui.h"
#include "util/panic.h"
#include "vulkan/records/pipeline_desc.h"
#include "vulkan/records/shadow_light.h"

namespace core::vulkan {
class Texture;
}  // namespace core::vulkan

namespace core::engine {

struct MessageHub;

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

    // Starts an entity; the builder's uniform and instance types say what build() copies.
    template <class Uniform = NoUniform, class Instance = NoInstance>
    EntityBuilder<Uniform, Instance> entity(std::string mesh_name, std::string pipeline_name) {
        return EntityBuilder<Uniform, Instance>(*this, std::move(mesh_name),
                                                std::move(pipeline_name));
    }

    // Replaces (and releases) a mesh or description of the same name.
    void add_mesh(Mesh mesh);
    void remove_mesh(const std::string& name);
    void add_pipeline(vulkan::PipelineDesc desc);
    void remove_pipeline(const std::string& name);

    bool remove_entity(std::uint64_t entity_id);
    void clear_entities();

    // Null when no entity has that id.
    Entity* find_entity(std::uint64_t entity_id);
    const Entity* find_entity(std::uint64_t entity_id) const;
    // The mesh the entity names; null when the scene has none of that name.
    Mesh* mesh_of(const Entity& e);
    const Mesh* mesh_of(const Entity& e) const;

    // The setters below change one entity, set the matching dirty flags and return true; an
    // unknown id changes nothing and returns false.
    template <class Block>
    bool set_entity_uniforms(std::uint64_t entity_id, const Block& block);
    bool set_entity_transform(std::uint64_t entity_id, glm::vec3 translation, glm::vec3 scale);
    template <class Instance>
    bool set_entity_instances(std::uint64_t entity_id, const std::vector<Instance>& instances);
    template <class Instance, class Block>
    bool set_entity_instances_and_uniforms(std::uint64_t entity_id,
                                           const std::vector<Instance>& instances,
                                           const Block& block);
    // Flags a change only when the value differs; true for every known id.
    bool set_entity_visible(std::uint64_t entity_id, bool visible);
    // Translation origin + offset * size; scale size * factor, at least 1 per axis.
    template <class Block>
    bool set_entity_transform_and_uniforms(std::uint64_t entity_id, glm::vec2 origin,
                                           glm::vec2 offset, glm::vec2 size, glm::vec2 factor,
                                           const Block& block);

    // Runs f(ui) with the UI taken out of the scene, so that f can hand the scene to the UI
    // without the UI reaching itself through it; the scene's `ui` reads absent meanwhile. The UI
    // goes back afterwards, also when f throws; a UI installed meanwhile is released first.
    // The scene must have a UI.
    template <class F>
    decltype(auto) with_ui_taken_out(F&& f);

    // True when the scene's UI took the message.
    bool handle_message(const MessageHub& hub, const EngineMessage& message);
    void update(const MessageHub& hub, float dt);

    // Position relative to viewport_rect, each axis clamped to [0, 1]; (0, 0) while the
    // rectangle has no area.
    std::pair<float, float> normalize_position(float x, float y) const;
    void trigger_unlock_pulse();

    // The renderer synchronisation calls this once per pass after every entity of the scene
    // has been visited: mesh changes belong to the mesh, and every entity that draws the mesh
    // must see them, not only the first one visited.
    void clear_mesh_dirty();

    // Textures belong to the render context that made them; a new context must not be handed
    // the old ones, so the update thread drops them when a new context starts.
    void drop_textures() { textures.clear(); }

    // "Scene { entity_count: 2, mesh_count: 1 }"
    std::string debug_text() const;

  private:
    explicit Scene(std::uint64_t scene_id);  // without a camera; clone() fills it in

  public:
    std::uint64_t id = 0;
    std::unique_ptr<Camera> camera;
    std::unordered_map<std::string, Mesh> meshes;
    std::unordered_map<std::string, std::shared_ptr<vulkan::Texture>> textures;
    std::unordered_map<std::string, vulkan::PipelineDesc> pipelines;
    std::unordered_map<std::uint64_t, Entity> entities;
    std::uint64_t next_entity_id = 0;
    std::optional<vulkan::ShadowLight> light;
    std::array<std::array<float, 4>, 3> shadow_params{};
    InteractionState interaction;
    bool interaction_enabled = true;
    bool refresh_on_camera_change = true;
    std::unique_ptr<SceneUi> ui;                         // null: no UI
    std::optional<std::array<float, 4>> fixed_viewport;  // (x, y, width, height)
    std::array<float, 4> viewport_rect{};                // scene viewport of the last resize
};

// What a scene with the fixed viewport (x, y, w, h) sees of a viewport change: every rectangle
// (0, 0, w, h), aspect w / h (1 when h is not above 0), scale factor 1 and no rotation.
msg::ViewportChanged rewrite_for_fixed_viewport(const msg::ViewportChanged& message,
                                                const std::array<float, 4>& fixed);

template <class F>
decltype(auto) Scene::with_ui_taken_out(F&& f) {
    if (!ui) {
        util::panic("Scene::with_ui_taken_out without a UI");
    }
    struct PutBack {
        Scene& scene;
        std::unique_ptr<SceneUi> held;
        ~PutBack() { scene.ui = std::move(held); }
    } back{*this, std::move(ui)};
    ui.reset();
    return std::forward<F>(f)(*back.held);
}

template <class Block>
bool Scene::set_entity_uniforms(std::uint64_t entity_id, const Block& block) {
    Entity* e = find_entity(entity_id);
    if (e == nullptr) {
        return false;
    }
    e->set_uniforms(block);
    return true;
}

template <class Instance>
bool Scene::set_entity_instances(std::uint64_t entity_id, const std::vector<Instance>& instances) {
    Entity* e = find_entity(entity_id);
    if (e == nullptr) {
        return false;
    }
    e->set_instances(instances);
    return true;
}

template <class Instance, class Block>
bool Scene::set_entity_instances_and_uniforms(std::uint64_t entity_id,
                                              const std::vector<Instance>& instances,
                                              const Block& block) {
    Entity* e = find_entity(entity_id);
    if (e == nullptr) {
        return false;
    }
    e->set_instances(instances);
    e->set_uniforms(block);
    return true;
}

namespace detail {
// Size times factor, at least 1; a product that is not a number gives 1.
float rect_scale(float size, float factor);
}  // namespace detail

template <class Block>
bool Scene::set_entity_transform_and_uniforms(std::uint64_t entity_id, glm::vec2 origin,
                                              glm::vec2 offset, glm::vec2 size, glm::vec2 factor,
                                              const Block& block) {
    Entity* e = find_entity(entity_id);
    if (e == nullptr) {
        return false;
    }
    e->transform.translation =
        glm::vec3(origin.x + offset.x * size.x, origin.y + offset.y * size.y, 0.0f);
    e->transform.scale =
        glm::vec3(detail::rect_scale(size.x, factor.x), detail::rect_scale(size.y, factor.y), 1.0f);
    e->transform.dirty = true;
    e->set_uniforms(block);
    return true;
}

}  // namespace core::engine
