#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_snapshot.h"

namespace drelvane::capture {

// A deep copy of the engine scene, taken under the registry's read lock and the scene's lock;
// none when the scene is missing.
std::optional<core::engine::SceneSnapshot> snapshot_scene(core::engine::Engine& engine,
                                                          std::uint64_t scene_id);

// Fits the copy, laid out for a window of `window_width` x `window_height`, to an image of
// `width` x `height`: the camera spans the image and every UI rectangle is scaled by the ratio
// of the two sizes.
void fit_scene_copy(core::engine::Scene& copy, float window_width, float window_height,
                    std::uint32_t width, std::uint32_t height);

// Lays the copy's UI out again, so its widgets place their entities in the fitted rectangles.
void layout_scene_copy(const core::engine::MessageHub& hub, core::engine::Scene& copy);

// Every scroll container of the scene's UI at the end of its content (or at its start), then
// laid out again.
void scroll_containers(const core::engine::MessageHub& hub, core::engine::Scene& scene,
                       bool to_end);

}  // namespace drelvane::capture
