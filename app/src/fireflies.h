#pragma once

#include "scene_widgets.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace drelvane {

namespace scene_tag {
struct Fireflies;
}  // namespace scene_tag

// For now the scene's background quad alone, showing a plain colour; the particles are not
// simulated yet.
using FirefliesWidget = PlainSceneWidget<scene_tag::Fireflies>;

FirefliesWidget build_fireflies(core::engine::Scene& scene);

}  // namespace drelvane
