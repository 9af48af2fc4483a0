/*
 * Carries out the terrain meshing messages on the Vulkan context and sends finished meshes and
 * height probes to the main thread. Handlers that depend on a surface net or object net ask the
 * context for it first and then do the message's own work. A variant store owned by the caller
 * receives each registration the context accepted. Meshes leave through one sending function,
 * whether they come from the caller's pump or from the reply to a failed octree request.
 */
#include "engine/render_terrain_messages.h"

#include "util/log.h"
#include "vulkan/vulkan_context.h"

namespace core::engine {
namespace {

constexpr const char* kTarget = "core::engine::render_thread";

// Turns a result into a plain success flag and logs the error under the given operation name, so
// handlers can chain steps with && and || and stop at the first failure.
bool logged(const util::Result<void>& result, const char* operation) {
    if (!result.ok()) {
        KLOG_ERROR(kTarget, "{} failed: {}", operation, result.error());
        return false;
    }
    return true;
}

}  // namespace

void handle_terrain_message(const msg::RegisterHermiteVariant& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep) {
    if (!logged(ctx.prepare_surface_net(true, keep), "RegisterHermiteVariant")) {
        return;
    }
    if (logged(ctx.register_hermite_variant(m.key, m.spirv), "RegisterHermiteVariant") &&
        keep != nullptr) {
        // Stored only after the context accepted the variant, so a rejected one is not kept. A
        // repeated key replaces the earlier SPIR-V.
        keep->hermite[m.key] = m.spirv;
    }
}

void handle_terrain_message(const msg::RegisterDensityVariant& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep) {
    // The || stops at the first failure: if the surface net cannot be prepared, the object net is
    // not tried, and nothing is registered or kept.
    if (!logged(ctx.prepare_surface_net(true, keep), "RegisterDensityVariant") ||
        !logged(ctx.ensure_object_net(keep), "RegisterDensityVariant")) {
        return;
    }
    if (logged(ctx.register_density_variant(m.key, m.spirv), "register_density_variant") &&
        keep != nullptr) {
        keep->density[m.key] = m.spirv;
    }
}

void handle_terrain_message(const msg::DispatchSurfaceNet& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep) {
    // If preparation fails, this job is dropped: the error is logged and nothing is queued.
    if (!logged(ctx.prepare_surface_net(false, keep), "DispatchSurfaceNet")) {
        return;
    }
    // Queued before the dispatch call, so that call already finds this job.
    ctx.queue_surface_net_job(m.object_id, m.variant_key, m.params, m.priority);
    ctx.dispatch_surfacenet();
}

void handle_terrain_message(const msg::UploadObjectParams& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep) {
    logged(ctx.ensure_object_net(keep), "ensure_object_net");
    // A failure above is only logged, and the upload is still tried. With null params the message
    // does no more than ask for the object net.
    if (m.params) {
        logged(ctx.upload_object_params(*m.params, m.word_offset), "UploadObjectParams");
    }
}

void handle_terrain_message(const msg::UploadTerrainEdits& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore*) {
    ctx.upload_terrain_edits(m.chunk_indices);
}

void handle_terrain_message(const msg::CancelMeshJobs& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore*) {
    ctx.cancel_mesh_jobs(m.object_ids);
}

void handle_terrain_message(const msg::SetMeshFocus& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore*) {
    ctx.set_mesh_focus({m.x, m.y, m.z});
}

void handle_terrain_message(const msg::EnsureHeightProbes& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore*) {
    logged(ctx.ensure_height_probes(m.request), "ensure_height_probes");
}

void handle_terrain_message(const msg::BodyProbe& m, vulkan::VulkanContext& ctx,
                            vulkan::MeshVariantStore* keep) {
    if (auto probed = ctx.probe_body(m.spirv, m.points, m.output_path, m.flags, keep);
        !probed.ok()) {
        KLOG_ERROR(kTarget, "BodyProbe failed: {}", probed.error().description());
    }
}

void handle_octree_request(const msg::RequestOctree& m, vulkan::VulkanContext& ctx,
                           const MessageHub& hub, vulkan::MeshVariantStore* keep) {
    if (auto requested =
            ctx.request_octree_mesh(m.object_id, m.request, m.vertex_spirv, m.ring_spirv, keep);
        !requested.ok()) {
        KLOG_ERROR(kTarget, "octree request failed: {}", requested.error());
        publish_octree_mesh(hub, ctx, m.object_id);
    }
}

void publish_octree_mesh(const MessageHub& hub, const vulkan::VulkanContext& ctx,
                         std::uint64_t object_id) {
    // Wrapped as a result with a single mesh, so it takes the same path as pumped meshes.
    if (std::optional<vulkan::ReadyMesh> mesh = ctx.octree_current_mesh(object_id)) {
        vulkan::MeshJobResults results;
        results.meshes.push_back(std::move(*mesh));
        send_mesh_job_results(hub, std::move(results));
    }
}

// Takes the results by value because buffers and heights are moved into the messages. Meshes go
// out before probes, and empty lists send nothing.
void send_mesh_job_results(const MessageHub& hub, vulkan::MeshJobResults results) {
    for (vulkan::ReadyMesh& mesh : results.meshes) {
        hub.send(MessageTarget::Main,
                 msg::OctreeMeshReady{std::move(mesh.vertex_buffer), std::move(mesh.index_buffer),
                                      mesh.object_id, mesh.vertex_count, mesh.index_count,
                                      mesh.counts_valid});
    }
    for (vulkan::ProbeHeights& probe : results.probes) {
        hub.send(MessageTarget::Main,
                 msg::HeightProbeResult{std::move(probe.heights), probe.request_id});
    }
}

}  // namespace core::engine
