/*
 * Keeps scenes by id behind shared pointers, so a scene obtained from find or insert outlives its
 * removal or replacement here.
 */
#include "engine/scene_registry.h"

#include <algorithm>
#include <utility>

namespace core::engine {

SharedScene SceneRegistry::insert(Scene scene) {
    const std::uint64_t id = scene.id;
    auto shared = std::make_shared<util::RwLock<Scene>>(std::move(scene));
    scenes.insert_or_assign(id, shared);
    return shared;
}

SharedScene SceneRegistry::find(std::uint64_t id) const {
    auto it = scenes.find(id);
    return it == scenes.end() ? nullptr : it->second;
}

void SceneRegistry::remove(std::uint64_t id) {
    scenes.erase(id);
    // std::remove only moves the kept ids forward; erase then cuts off the tail.
    order.erase(std::remove(order.begin(), order.end(), id), order.end());
}

}  // namespace core::engine
