#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/shared_bytes.h"
#include "vulkan/command_pool.h"
#include "vulkan/command_recorder.h"
#include "vulkan/heightprobe_gpu.h"
#include "vulkan/mesh_job_queue.h"
#include "vulkan/octree_gpu_mesher.h"
#include "vulkan/queue.h"
#include "vulkan/records/height_probe_request.h"
#include "vulkan/surfacenet_slots.h"
#include "vulkan/sync.h"

namespace core::vulkan {

// The registered hermite and density variants by key. It lives beside the context, not in it:
// a context made after Init registers the variants again when its surface net is made, so
// meshing does not stall for want of a variant.
struct MeshVariantStore {
    std::map<std::uint64_t, util::SharedBytes> hermite;
    std::map<std::uint64_t, util::SharedBytes> density;
};

// A command buffer of the compute pool submitted with its own fence; both released with it.
class SubmittedCompute {
  public:
    SubmittedCompute(Fence fence, VkCommandPool pool, VkCommandBuffer cmd)
        : fence_(std::move(fence)), pool_(pool), cmd_(cmd) {}
    // An unsignalled fence and a buffer from `pool` begun for one submission.
    static util::Result<SubmittedCompute> begin(const CommandPool& pool);
    ~SubmittedCompute();
    SubmittedCompute(SubmittedCompute&& other) noexcept;
    SubmittedCompute& operator=(SubmittedCompute&& other) noexcept;
    SubmittedCompute(const SubmittedCompute&) = delete;

    // Whether the fence has signalled (anything but VK_SUCCESS counts as not yet).
    bool finished() const;
    VkFence fence() const { return fence_.handle(); }
    // Waits with no time limit. When that fails and the end stays unseen (submission_settled),
    // the buffer is left allocated and the fence goes to `pool`, so neither is released under
    // work that may still run.
    util::Result<void> wait(const CommandPool& pool);

    CommandRecorder recorder() const { return CommandRecorder(fence_.device(), cmd_); }
    // Ends the buffer and submits it to `queue` with the fence, without waiting.
    util::Result<void> submit(Queue queue) const;

  private:
    void release();

    Fence fence_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer cmd_ = VK_NULL_HANDLE;
};

struct InFlightMeshJob {
    SubmittedCompute submission;
    std::uint64_t object_id = 0;
    std::uint64_t slot = 0;  // 0 to 7 in the surface net, 100 to 102 in the object net
};

struct InFlightHeightProbe {
    SubmittedCompute submission;
    std::uint64_t request_id = 0;
    std::size_t probe_index = 0;
};

// A mesh read back from a finished job, or, with no counts, the slot's own buffers for a job
// that made no triangles.
struct ReadyMesh {
    std::shared_ptr<Buffer> vertex_buffer;
    std::shared_ptr<Buffer> index_buffer;
    std::uint64_t object_id = 0;
    std::int32_t vertex_count = 0;
    std::int32_t index_count = 0;
    bool counts_valid = false;
};

struct ProbeHeights {
    util::SharedFloats heights;  // 1,024 values
    std::uint64_t request_id = 0;
};

// What one pump finished, for the render thread to announce to the main thread.
struct MeshJobResults {
    std::vector<ReadyMesh> meshes;
    std::vector<ProbeHeights> probes;
};

// The context's surface-net jobs, nets, variant names and height probes (render thread only).
struct MeshJobsState {
    MeshJobQueue queue;
    std::vector<InFlightMeshJob> in_flight;
    std::optional<SurfaceNet> surface_net;
    std::optional<SurfaceNet> object_net;
    std::map<std::uint64_t, std::string> hermite_variants;
    std::map<std::uint64_t, std::string> density_variants;
    std::deque<HeightProbeRequest> probe_requests;
    std::vector<std::shared_ptr<HeightProbe>> probes;
    std::vector<std::size_t> idle_probes;
    std::vector<InFlightHeightProbe> probes_in_flight;
    bool limits_warned = false;
    // Made by the first octree request; last, so that it goes first.
    std::optional<OctreeMesher> octree_mesher;
};

}  // namespace core::vulkan
