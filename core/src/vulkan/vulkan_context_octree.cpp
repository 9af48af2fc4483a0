// Octree requests on the render thread: the mesher and its pipelines made on first use.
#include <algorithm>

#include "vulkan/vulkan_context.h"

namespace core::vulkan {
namespace {

// Null handles are settled first, so the byte comparison is reached only with two real buffers:
// null against null is equal, null against any buffer is not. Two handles to one buffer match by
// pointer, which spares walking the bytes.
bool same_bytes(const util::SharedBytes& a, const util::SharedBytes& b) {
    if (!a || !b) {
        return a == b;
    }
    return a == b || *a == *b;
}

}  // namespace

util::Result<void> VulkanContext::request_octree_mesh(std::uint64_t object_id,
                                                      const OctreeRequest& request,
                                                      const util::SharedBytes& vertex_spirv,
                                                      const util::SharedBytes& ring_spirv,
                                                      const MeshVariantStore* keep) {
    // The edits are not uploaded for an octree.
    KTRY(prepare_surface_net(false, keep));
    // The mesher below borrows its layout from the surface net, so the request ends here rather
    // than read an empty optional.
    if (!mesh_jobs_.surface_net) {
        return util::Error::text("surface net missing");
    }
    KTRY(ensure_density_fill_pipeline());
    std::optional<OctreeMesher>& mesher = mesh_jobs_.octree_mesher;
    if (!mesher) {
        KTRY_ASSIGN(OctreeMesher made,
                    OctreeMesher::create(*this, mesh_jobs_.surface_net->shared().layout,
                                         vertex_spirv, ring_spirv));
        mesher.emplace(std::move(made));
    } else {
        util::SharedBytes vertex = mesher->vertex_shader();
        util::SharedBytes ring = mesher->ring_shader();
        for (const auto& [kept, brought] :
             {std::pair{&vertex, &vertex_spirv}, std::pair{&ring, &ring_spirv}}) {
            // A null handle from the caller means "keep the shader in use". The reload comes
            // before the assignment because it finds pipelines by the old bytes, and its count is
            // dropped, so a rejected shader does not fail the request.
            if (*brought && !same_bytes(*kept, *brought)) {
                (void)reload_shader(*kept, *brought);
                *kept = *brought;
            }
        }
        mesher->set_shaders(std::move(vertex), std::move(ring));
    }
    const SharedSetLayouts layouts{mesher->layout()};
    const std::vector<VkPushConstantRange> push{{VK_SHADER_STAGE_COMPUTE_BIT, 0, kOctreePushBytes}};
    // Pipelines are registered once per name, so the request has to bring the build shader only
    // while that name is still unknown.
    if (!has_pipeline(request.build_pipeline_name)) {
        if (!request.build_shader) {
            return util::Error::text(kOctreeBuildPipelineMissing);
        }
        KTRY(register_compute_pipeline(request.build_pipeline_name, *request.build_shader, layouts,
                                       {{kOctreeBuildBindings.begin(), kOctreeBuildBindings.end()}},
                                       push));
    }
    // Unlike the build shader, a missing vertex shader is no error here; registration is just
    // skipped.
    if (request.vertex_shader && !has_pipeline(request.vertex_pipeline)) {
        KTRY(register_compute_pipeline(
            request.vertex_pipeline, *request.vertex_shader, layouts,
            {{kOctreeVertexBindings.begin(), kOctreeVertexBindings.end()}}, push));
    }
    return mesher->build(*this, object_id, request);
}

// Only looks: with no mesher made yet the answer is nullopt, and none is created for the question.
std::optional<ReadyMesh> VulkanContext::octree_current_mesh(std::uint64_t object_id) const {
    if (!mesh_jobs_.octree_mesher) {
        return std::nullopt;
    }
    return mesh_jobs_.octree_mesher->empty_result(object_id);
}

}  // namespace core::vulkan
