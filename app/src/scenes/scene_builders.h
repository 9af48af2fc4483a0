#pragma once

#include <cstdint>
#include <string_view>

#include "scenes/scene_kind.h"
#include "scenes/scene_widgets.h"
#include "util/embedded.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace drelvane {

// The builders add a scene's mesh and pipeline description to the engine scene (each only
// when the scene has none of that name yet, so building a kind twice shares them), then one
// quad entity, and return the initial value of the scene's widget.
YinYangWidget build_yinyang(core::engine::Scene& scene);
PlasmaRingWidget build_plasma_ring(core::engine::Scene& scene);
LoveWidget build_love(core::engine::Scene& scene);
LavaWidget build_lava(core::engine::Scene& scene);
LavaLampWidget build_lava_lamp(core::engine::Scene& scene);
TilesWidget build_tiles(core::engine::Scene& scene);
FireWidget build_fire(core::engine::Scene& scene);
CloudsWidget build_clouds(core::engine::Scene& scene);
WarpWidget build_warp(core::engine::Scene& scene);

// A scene of one fragment shader over the shared quad, as "{name}_mesh" and "{name}_pipeline",
// with the noise texture bound.
ShaderSceneWidget build_shader_scene(core::engine::Scene& scene, std::string_view name,
                                     const core::util::EmbeddedBlob& vertex,
                                     const core::util::EmbeddedBlob& fragment);

// The name and fragment shader `build_shader_scene` is given for the ids 10 to 28.
struct ShaderSceneSource {
    std::string_view name;
    const core::util::EmbeddedBlob& fragment;
};
// Nothing for the other kinds.
const ShaderSceneSource* shader_scene_source(SceneKind kind);

// The quad vertex shader every scene quad shares.
const core::util::EmbeddedBlob& scene_quad_vertex_shader();

}  // namespace drelvane
