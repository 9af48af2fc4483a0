/*
 * Builds a widget for the scene's background quad. The unit mesh and the pipeline go into the
 * scene under fixed names, only if those names are absent, and each call then builds its own
 * entity from them.
 */
#include "fireflies.h"

#include "embedded/app_assets.h"
#include "engine/scene.h"
#include "scene_quad.h"

namespace drelvane {

FirefliesWidget build_fireflies(core::engine::Scene& scene) {
    const std::string mesh = "fireflies_bg_mesh";
    const std::string pipeline = "fireflies_bg_pipeline";
    if (!scene.meshes.contains(mesh)) {
        scene.add_mesh(unit_quad_mesh(mesh));
    }
    if (!scene.pipelines.contains(pipeline)) {
        scene.add_pipeline(scene_quad_pipeline(pipeline, embedded::app_assets::pending_scene_frag,
                                               SceneTexture::None));
    }
    auto builder = scene.entity(mesh, pipeline);
    builder.casts_shadow = false;
    return FirefliesWidget(builder.build());
}

}  // namespace drelvane
