#pragma once

#include <vulkan/vulkan_core.h>

#include <string>
#include <vector>

#include "engine/scene.h"
#include "util/embedded.h"
#include "vulkan/records/pipeline_desc.h"

// What the built-in drawables (debug cube, sky, plain quad) have in common: their mesh and
// pipeline description go into a scene once, and their pipelines share one shape.
namespace core::engine {

// Adds the mesh and then the description unless the scene already holds one of that name, so
// a second drawable of the same kind reuses both. The makers run only when needed.
template <class MakeMesh, class MakePipeline>
void register_builtin(Scene& scene, const std::string& mesh_name, MakeMesh&& make_mesh,
                      const std::string& pipeline_name, MakePipeline&& make_pipeline) {
    if (!scene.meshes.contains(mesh_name)) {
        scene.add_mesh(make_mesh());
    }
    if (!scene.pipelines.contains(pipeline_name)) {
        scene.add_pipeline(make_pipeline());
    }
}

// The embedded shaders, one per-vertex binding 0 with the given attributes, set 0 left to the
// frame set and set 1 holding the object's block for both stages; no push constants. The
// fixed-function fields keep a new description's values for the caller to change.
vulkan::PipelineDesc builtin_pipeline(std::string name, const util::EmbeddedBlob& vertex_spirv,
                                      const util::EmbeddedBlob& fragment_spirv,
                                      std::vector<VkVertexInputBindingDescription> bindings,
                                      std::vector<VkVertexInputAttributeDescription> attributes);

}  // namespace core::engine
