/*
 * Takes the scene's next id and advances the counter, so the following build gets another one.
 */
#include "engine/entity_builder.h"

#include "engine/scene.h"

namespace core::engine {

std::uint64_t insert_built_entity(Scene& scene, Entity entity) {
    const std::uint64_t id = scene.next_entity_id++;
    entity.id = id;
    scene.entities.insert_or_assign(id, std::move(entity));
    return id;
}

}  // namespace core::engine
