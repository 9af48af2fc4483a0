#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/entity.h"
#include "engine/transform.h"

namespace core::engine {

class Scene;

// Builder parameters for an entity without uniform bytes or without instances.
struct NoUniform {};
struct NoInstance {};

// Inserts `entity` under the scene's next entity id, which it takes and advances.
std::uint64_t insert_built_entity(Scene& scene, Entity entity);

// The value Scene::entity returns: the spawning code fills the public fields, then calls build.
// Holds the scene until then.
template <class Uniform = NoUniform, class Instance = NoInstance>
class EntityBuilder {
  public:
    EntityBuilder(Scene& target, std::string mesh_name, std::string pipeline_name)
        : scene(target), mesh(std::move(mesh_name)), pipeline(std::move(pipeline_name)) {}

    // Replaces an earlier texture name.
    EntityBuilder& with_texture(std::string name) {
        texture = std::move(name);
        return *this;
    }

    std::uint64_t build() {
        Entity entity;
        entity.mesh = std::move(mesh);
        entity.pipeline = std::move(pipeline);
        entity.texture = std::move(texture);
        entity.transform = transform;
        if constexpr (!std::is_same_v<Uniform, NoUniform>) {
            if (uniform) {
                entity.uniforms = Entity::as_bytes(*uniform);
            }
        }
        if constexpr (!std::is_same_v<Instance, NoInstance>) {
            // A present but empty list draws once, like no list.
            if (instances && !instances->empty()) {
                entity.instance_count = static_cast<std::uint32_t>(instances->size());
                entity.instances = Entity::as_bytes(*instances);
            }
        }
        entity.casts_shadow = casts_shadow;
        entity.receives_shadow = receives_shadow;
        return insert_built_entity(scene, std::move(entity));
    }

    Scene& scene;
    std::string mesh;
    std::string pipeline;
    Transform transform;
    std::optional<Uniform> uniform;
    std::optional<std::vector<Instance>> instances;
    std::optional<std::string> texture;
    bool casts_shadow = true;
    bool receives_shadow = true;

    // Both options off, as flat UI and full-screen quads want them.
    EntityBuilder& without_shadows() {
        casts_shadow = false;
        receives_shadow = false;
        return *this;
    }
};

}  // namespace core::engine
