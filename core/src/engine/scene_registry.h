#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/scene.h"
#include "util/rw_lock.h"

namespace core::engine {

using SharedScene = std::shared_ptr<util::RwLock<Scene>>;

// Every scene of one engine and the drawing order of the active ones. Lock order: the
// registry's lock first, then at most one scene's lock; never the other way round.
struct SceneRegistry {
    std::vector<std::uint64_t> order;  // active scenes, bottom to top
    std::unordered_map<std::uint64_t, SharedScene> scenes;
    std::uint64_t next_id = 1;

    // Hands out the next scene id.
    std::uint64_t take_next_id() { return next_id++; }

    // Inserts the scene under its own id, replacing (and releasing) a scene held there. Does
    // not touch `order`: only the active-scenes message changes it.
    SharedScene insert(Scene scene);

    // Null when no scene has that id.
    SharedScene find(std::uint64_t id) const;

    // Drops the scene and every occurrence of its id from `order`; an unknown id changes nothing.
    void remove(std::uint64_t id);
};

using SharedSceneRegistry = std::shared_ptr<util::RwLock<SceneRegistry>>;

inline SharedSceneRegistry make_scene_registry() {
    return std::make_shared<util::RwLock<SceneRegistry>>();
}

}  // namespace core::engine
