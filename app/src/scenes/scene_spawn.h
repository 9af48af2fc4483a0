#pragma once

#include <cstdint>

#include "base/node_layout.h"
#include "engine/camera_orthographic.h"
#include "engine/scene_registry.h"
#include "scenes/scene_kind.h"

namespace core::engine {
class Engine;
class Scene;
}  // namespace core::engine

namespace drelvane {

// The camera of every full-window application scene: the clip square, y up.
core::engine::CameraOrthographic app_scene_camera();

// A new scene holding `camera` under the registry's next id, which it returns. The caller holds
// the registry's write lock; the scene is not made active.
std::uint64_t register_scene_with_camera(core::engine::SceneRegistry& registry,
                                         const core::engine::CameraOrthographic& camera);

// A new engine scene showing `kind` over the whole window, its UI laid out but deaf to the
// pointer; not yet active.
std::uint64_t spawn_scene(core::engine::Engine& engine, SceneKind kind);

// Builds the scene's content and widget into `scene` under the UI node `parent` and returns the
// node it made there. The caller holds the scene's write lock; the scene must have a UI.
std::uint64_t build_scene(core::engine::Scene& scene, SceneKind kind, std::uint64_t parent,
                          core::base::NodeLayout layout);

}  // namespace drelvane
