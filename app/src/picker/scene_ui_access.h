#pragma once

#include <cstdint>
#include <utility>

#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/scene.h"

namespace drelvane {

// Runs f(scene, ui) under the registry's read lock and the scene's write lock, with the UI
// manager taken out of the scene for the call. False, and f not run, when the scene is missing,
// has no UI manager or a lock failed.
template <class F>
bool with_scene_ui_manager(core::engine::Engine& engine, std::uint64_t scene_id, F&& f) {
    core::engine::SharedScene shared;
    {
        auto registry = engine.scenes->read();
        if (!registry) {
            return false;
        }
        shared = registry->find(scene_id);
    }
    if (!shared) {
        return false;
    }
    auto scene = shared->write();
    if (!scene || core::base::find_ui_manager(*scene) == nullptr) {
        return false;
    }
    core::engine::Scene& s = *scene;
    s.with_ui_taken_out(
        [&](core::engine::SceneUi& ui) { f(s, static_cast<core::base::UiManager&>(ui)); });
    return true;
}

}  // namespace drelvane
