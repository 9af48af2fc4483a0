/*
 * Flattens a scene into a description that an offscreen render can draw without going back to the
 * scene. Pipelines and textures are taken over whole, meshes are cut down to what drawing needs,
 * and the entities follow as a sorted list.
 */
#include "engine/offscreen_description.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/scene.h"

namespace core::engine {

vulkan::OffscreenSceneDesc offscreen_description(const Scene& scene) {
    vulkan::OffscreenSceneDesc desc;
    if (scene.camera) {
        desc.view = scene.camera->view_matrix();
        desc.projection = scene.camera->projection_matrix();
    }
    desc.pipelines = scene.pipelines;
    // The mesh's GPU buffers and stride are left behind; only its CPU blocks and vertex count go
    // along.
    for (const auto& [name, mesh] : scene.meshes) {
        desc.meshes.emplace(name,
                            vulkan::OffscreenMesh{mesh.vertices, mesh.indices, mesh.vertex_count});
    }
    desc.textures = scene.textures;

    // Sorting makes the draw order independent of the container: ids 7, 2, 5 come out as 2, 5, 7.
    std::vector<std::uint64_t> ids;
    ids.reserve(scene.entities.size());
    for (const auto& entry : scene.entities) {
        ids.push_back(entry.first);
    }
    std::sort(ids.begin(), ids.end());
    desc.entities.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        const Entity& entity = scene.entities.at(id);
        desc.entities.push_back(vulkan::OffscreenEntity{
            .mesh = entity.mesh,
            .pipeline = entity.pipeline,
            .texture = entity.texture,
            .model = entity.transform.to_matrix(),
            .uniforms = entity.uniforms,
            .instances = entity.instances,
            .instance_count = entity.instance_count,
            .visible = entity.visible,
        });
    }
    return desc;
}

}  // namespace core::engine
