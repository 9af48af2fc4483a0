#pragma once

#include "vulkan/records/offscreen_scene_desc.h"

namespace core::engine {

class Scene;

// What an offscreen render of `scene` draws: the camera's matrices as the scene carries them
// (identity without a camera), its pipelines, meshes and textures, and its entities in id
// order. Mesh bytes stay shared; the rest is copied.
vulkan::OffscreenSceneDesc offscreen_description(const Scene& scene);

}  // namespace core::engine
