#pragma once

#include "engine/engine_message.h"
#include "engine/message_hub.h"
#include "vulkan/mesh_jobs_state.h"

namespace core::vulkan {
class VulkanContext;
}

namespace core::engine {

// The render thread's terrain meshing messages, each reaching its operation of the context.
// `keep` holds the registered variants beyond the context's life (null: they are not kept).
// Failures are logged; the message counts as handled either way.
void handle_terrain_message(const msg::RegisterHermiteVariant& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep);
void handle_terrain_message(const msg::RegisterDensityVariant& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep);
void handle_terrain_message(const msg::DispatchSurfaceNet& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep);
void handle_terrain_message(const msg::UploadObjectParams& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep);
void handle_terrain_message(const msg::UploadTerrainEdits& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep);
void handle_terrain_message(const msg::CancelMeshJobs& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep);
void handle_terrain_message(const msg::SetMeshFocus& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep);
void handle_terrain_message(const msg::BodyProbe& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep);
void handle_terrain_message(const msg::EnsureHeightProbes& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep);

// Hands the request to the context's octree mesher; a failure is logged "octree request
// failed: {}" and answered with the mesher's current (empty) mesh, when there is a mesher.
void handle_octree_request(const msg::RequestOctree& m, vulkan::VulkanContext& ctx,
                           const MessageHub& hub, vulkan::MeshVariantStore* keep);
// OctreeMeshReady with the mesher's own buffers, no counts and counts_valid false; nothing
// without a mesher.
void publish_octree_mesh(const MessageHub& hub, const vulkan::VulkanContext& ctx,
                         std::uint64_t object_id);

// Announces what a pump finished to the main thread: OctreeMeshReady per mesh,
// HeightProbeResult per probe.
void send_mesh_job_results(const MessageHub& hub, vulkan::MeshJobResults results);

}  // namespace core::engine
